// Dialog units to pixels, as Windows converts them: one horizontal unit is a
// quarter of the font's average character width, one vertical unit an eighth
// of its height, so a layout keeps its proportions with any font or density.
#pragma once

#include <QFont>
#include <QRect>

namespace tavrel {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int BaseX() const { return baseX_; }  // average character width in pixels
  int BaseY() const { return baseY_; }  // character height in pixels
  int ToPixelsX(int units) const;
  int ToPixelsY(int units) const;
  QRect ToPixels(int x, int y, int cx, int cy) const;

 private:
  int baseX_;
  int baseY_;
};

// The font of a dialog template. "MS Shell Dlg" and the other Windows dialog
// faces become the platform's default sans-serif font at the same point size.
QFont DialogFont(const char* face, int pointSize);

}  // namespace tavrel
