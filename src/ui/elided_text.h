// Shortening a text of one line in the middle for a place too narrow for it,
// and the tooltip that then gives it whole: shared by the labels and the lists.
#pragma once

#include <QFontMetrics>
#include <QString>

class QEvent;
class QWidget;

namespace tavrel {

// The text when what it draws fits `width` pixels, else its start and its end
// around "…".
QString ElidedInTheMiddle(const QString& text, const QFontMetrics& metrics, int width);

// The tooltip of a control showing `shown` of `whole`: the whole text when it
// was shortened, then the control's own tooltip on a line of its own.
QString ToolTipWithWholeText(const QString& whole, const QString& shown, const QString& ownToolTip);

// Answers a tooltip event of `widget` with `tip`, or with none when it is empty.
void AnswerToolTip(QWidget* widget, QEvent* event, const QString& tip);

}  // namespace tavrel
