/*
 * Filters events for the whole application from construction to destruction, and swallows operator
 * input aimed at a held widget or anything inside it. Painting, timers and other event types pass
 * through, so the held widgets go on updating.
 */
#include "ui/input_hold.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace tavrel {

namespace {

bool IsOperatorInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

InputHold::InputHold(const std::vector<QWidget*>& held) : held_(held.begin(), held.end()) {
  QCoreApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold() { QCoreApplication::instance()->removeEventFilter(this); }

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
  // The application's filter sees events for every kind of QObject, so the widget check must come
  // before the cast below.
  if (!IsOperatorInput(event->type()) || !watched->isWidgetType()) return false;
  const auto* widget = static_cast<QWidget*>(watched);
  return std::any_of(held_.begin(), held_.end(), [widget](const QPointer<QWidget>& held) {
    // A QPointer turns null when its widget is destroyed, so a held widget may go first.
    // isAncestorOf stops at window borders: a dialog parented to a held widget still takes input.
    return held && (held == widget || held->isAncestorOf(widget));
  });
}

}  // namespace tavrel
