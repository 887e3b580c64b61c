#include "ui/combo_box.h"

#include "ui/text.h"

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) { setEditable(false); }

void ComboBox::ResetContent() {
  clear();
  setCurrentIndex(-1);
}

int ComboBox::AddString(std::string_view text) {
  const int selected = currentIndex();
  addItem(ToQString(text));
  // Qt selects the first item added to an empty list; a Windows list does not.
  if (currentIndex() != selected) setCurrentIndex(selected);
  return count() - 1;
}

int ComboBox::SetCurSel(int index) {
  if (index < 0 || index >= count()) {
    setCurrentIndex(-1);
    return -1;
  }
  setCurrentIndex(index);
  return index;
}

std::string ComboBox::GetLBText(int index) const {
  if (index < 0 || index >= count()) return {};
  return ToStdString(itemText(index));
}
