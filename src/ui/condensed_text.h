// A button's text set condensed when it is wider than the room its control
// gives it: the templates' controls are sized for the template's face, and a
// wider one that stands in for it (when that face is missing) or a text a
// little too long for its control would otherwise lose its end to the
// control's edge. Condensed no narrower than kNarrowestStretch: past that a
// text would be no easier to read than cut.
#pragma once

class QAbstractButton;

namespace tavrel {

// A percentage of the face's normal width (QFont::setStretch).
inline constexpr int kNarrowestStretch = 70;

// Sets the button's text as wide as the face draws it when it fits, and else
// as little condensed as it takes to fit (or kNarrowestStretch).
void CondenseToFit(QAbstractButton& button);

// The width the button's style gives its text.
[[nodiscard]] int TextRoom(const QAbstractButton& button);

}  // namespace tavrel
