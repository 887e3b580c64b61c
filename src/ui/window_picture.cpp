#include "ui/window_picture.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

namespace tavrel {

QImage WindowPicture(QWidget& window) {
  // A change since the last paint waits as a posted update (one asked for
  // while a paint ran comes as a later update first): painted now, the store
  // holds the window as it is.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);

  const QWindow* handle = window.isWindow() ? window.windowHandle() : nullptr;
  QBackingStore* store = handle != nullptr ? window.backingStore() : nullptr;
  QPaintDevice* device = store != nullptr ? store->paintDevice() : nullptr;
  if (handle != nullptr && handle->isExposed() && device != nullptr && device->devType() == QInternal::Image) {
    const QImage& shown = *static_cast<const QImage*>(device);
    if (shown.size() == window.size() * window.devicePixelRatio()) return shown;  // shares the store's pixels
  }
  return window.grab().toImage();
}

}  // namespace tavrel
