// A row of tabs over a framed area in which the owner places its pages
// itself. Choosing a tab only reports the choice; showing and hiding the
// pages is the owner's business.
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

  int InsertTab(int index, std::string_view text);  // returns the tab's index
  int Count() const;
  int CurrentIndex() const;  // -1 when there are no tabs
  // Makes a tab current without reporting Activated; returns the previous
  // current tab, or -1 when the index is out of range (nothing changes then).
  int SetCurrentIndex(int index);
  // The tab's rectangle in this widget's coordinates; empty when out of range.
  QRect TabRect(int index) const;
  QTabBar* Bar() const { return bar_; }

 signals:
  void Activated(int index);  // the operator chose another tab

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();

  QTabBar* bar_;
  QFrame* pane_;
  bool quiet_ = false;  // set while the current tab changes from code
};

}  // namespace tavrel
