// A window's picture as the operator sees it, for saving: what the window has
// painted on screen, so that taking it costs no second rendering of every
// control.
#pragma once

#include <QImage>

class QWidget;

namespace tavrel {

// What `window` shows: its backing store, once the updates still waiting have
// been painted into it. A window that is not on screen (never shown, not
// exposed yet, or kept in a store that is no plain image of its size) is
// rendered for the picture instead, as QWidget::grab renders it.
QImage WindowPicture(QWidget& window);

}  // namespace tavrel
