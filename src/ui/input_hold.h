// Holds back what the operator does to some widgets and everything in them
// (keys, the mouse and its wheel, touch, shortcuts, context menus, drops)
// while it lives, without changing how they look: for a wait too short to be
// worth greying what may not be used meanwhile.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace tavrel {

class InputHold : public QObject {
 public:
  explicit InputHold(const std::vector<QWidget*>& held);
  ~InputHold() override;
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<QPointer<QWidget>> held_;
};

}  // namespace tavrel
