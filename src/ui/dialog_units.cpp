#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>

namespace tavrel {

namespace {
// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}
}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = std::max(1, (alphabet / 26 + 1) / 2);
  baseY_ = std::max(1, metrics.height());
}

int DialogUnits::ToPixelsX(int units) const { return MulDiv(units, baseX_, 4); }

int DialogUnits::ToPixelsY(int units) const { return MulDiv(units, baseY_, 8); }

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
  return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
}

QFont DialogFont(const char* face, int pointSize) {
  static constexpr std::array<const char*, 4> kWindowsDialogFaces = {"MS Shell Dlg", "MS Shell Dlg 2",
                                                                     "MS Sans Serif", "Tahoma"};
  const QString name = QString::fromUtf8(face ? face : "");
  const bool windowsFace = std::any_of(kWindowsDialogFaces.begin(), kWindowsDialogFaces.end(),
                                       [&](const char* f) { return name == QLatin1String(f); });
  // The Windows dialog faces are set narrow; Liberation Sans has their widths
  // (Arial's metrics), so the templates' texts fit their controls. Without it
  // the system's sans-serif face stands in.
  QFont font;
  if (windowsFace || name.isEmpty()) {
    font.setFamilies(QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Sans Serif")});
  } else {
    font.setFamily(name);
  }
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(pointSize > 0 ? pointSize : 9);
  return font;
}

}  // namespace tavrel
