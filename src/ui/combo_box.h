// A drop-down list that behaves as the Windows one: adding items never changes
// the selection, so a list can show "no selection" (index -1) until something
// selects an item, and selecting an index outside the list clears it.
// A chosen item too long for the closed list shows its start and end around
// "…", and whole as the list's tooltip (before the tooltip set); the open list
// is at least as wide as its longest item.
#pragma once

#include <QComboBox>
#include <string>
#include <string_view>

namespace tavrel {

class ComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ComboBox(QWidget* parent = nullptr);

  void ResetContent();                  // removes every item; no selection
  int AddString(std::string_view text);  // appends; returns the new item's index
  int SetCurSel(int index);              // the index, or -1 (selection cleared) when out of range
  int GetCurSel() const { return currentIndex(); }
  int GetCount() const { return count(); }
  std::string GetLBText(int index) const;  // empty when out of range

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
