// A drop-down list that behaves as the Windows one: adding items never changes
// the selection, so a list can show "no selection" (index -1) until something
// selects an item, and selecting an index outside the list clears it.
#pragma once

#include <QComboBox>
#include <string>
#include <string_view>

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
};
