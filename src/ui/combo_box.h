// A drop-down list that can show "no selection" (index -1): ReplaceItems
// leaves none chosen, and setCurrentIndex with an index outside the list
// clears the choice. A chosen item too long for the closed list shows its start and end around
// "…", and whole as the list's tooltip (before the tooltip set); the open list
// is at least as wide as its longest item.
#pragma once

#include <QComboBox>
#include <QStringList>

namespace tavrel {

class ComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ComboBox(QWidget* parent = nullptr);

  // Replaces every item with these, in order, and chooses none (where
  // addItem would choose the first item put into an empty list).
  void ReplaceItems(const QStringList& items);

  // What the closed list shows of its chosen item, and its tooltip.
  QString ShownText() const;
  QString ToolTipText() const;

  void showPopup() override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect TextRect() const;
};

}  // namespace tavrel
