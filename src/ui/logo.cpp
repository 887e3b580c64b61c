#include "ui/logo.h"

#include <QPainter>
#include <QPoint>

#include "ui/ui_startup.h"

namespace tavrel {

QImage DecodePremultiplied(const QString& path) {
  InitUiResources();
  QImage image;
  if (path.isEmpty() || !image.load(path)) return {};
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const QImage& LoadLogo() {
  static const QImage logo = DecodePremultiplied(QString::fromLatin1(kLogoPath));
  return logo;
}

bool DrawLogo(QPainter& painter, const QPoint& topLeft, const QImage& logo) {
  if (logo.isNull()) return false;
  const QPainter::CompositionMode mode = painter.compositionMode();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(topLeft, logo);
  painter.setCompositionMode(mode);
  return true;
}

QIcon AppIcon() {
  InitUiResources();
  return QIcon(QString::fromLatin1(kIconPath));
}

}  // namespace tavrel
