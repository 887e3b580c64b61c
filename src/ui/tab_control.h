// A tab control as Windows has it: a row of tab items over a framed area in
// which the owner places its child pages itself. Selecting a tab only reports
// the change; showing and hiding the pages is the owner's business.
#pragma once

#include <QRect>
#include <QWidget>
#include <string_view>

class QFrame;
class QTabBar;

namespace tavrel {

class TabControl : public QWidget {
  Q_OBJECT
 public:
  explicit TabControl(QWidget* parent = nullptr);

  int InsertItem(int index, std::string_view text);  // returns the item's index
  int GetItemCount() const;
  int GetCurSel() const;  // -1 when there are no items
  // Selects an item without reporting SelChange; returns the previous
  // selection, or -1 when the index is out of range (nothing changes then).
  int SetCurSel(int index);
  // The item's rectangle in this control's coordinates; empty when out of range.
  QRect GetItemRect(int index) const;
  QTabBar* Bar() const { return bar_; }

 signals:
  void SelChange(int index);  // the operator selected another item

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();

  QTabBar* bar_;
  QFrame* pane_;
  bool quiet_ = false;  // set while the selection changes from code
};

}  // namespace tavrel
