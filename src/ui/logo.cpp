#include "ui/logo.h"

#include <QPainter>
#include <QPoint>

#include "resources/dialog_ids.h"
#include "ui/ui_startup.h"

namespace tavrel {

QString ImageResourcePath(int resourceId) {
  switch (resourceId) {
    case IDR_MAINFRAME:
      return QStringLiteral(":/tavrel/icon.png");
    case IDB_LOGO:
      return QStringLiteral(":/tavrel/logo.png");
    default:
      return {};
  }
}

QImage DecodePremultiplied(const QString& path) {
  InitUiResources();
  QImage image;
  if (path.isEmpty() || !image.load(path)) return {};
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const QImage& LoadLogo() {
  static const QImage logo = DecodePremultiplied(ImageResourcePath(IDB_LOGO));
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
  return QIcon(ImageResourcePath(IDR_MAINFRAME));
}

}  // namespace tavrel
