// A static text of one line that is too long for its place shows its start
// and its end with "…" between them, so that neither a long path's beginning
// nor what follows it (a version after a port name) is lost, and gives its
// whole text as its tooltip, before the tooltip its owner set. Its text()
// stays the whole text.
#pragma once

#include <QLabel>

namespace tavrel {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr) : QLabel(parent) {}

  // What is drawn: the text, or its start and end around "…".
  QString ShownText() const;
  // What its tooltip shows: the whole text when it is shortened, then the tooltip set.
  QString ToolTipText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavrel
