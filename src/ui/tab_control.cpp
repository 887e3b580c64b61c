#include "ui/tab_control.h"

#include <QFrame>
#include <QTabBar>
#include <algorithm>

#include "ui/text.h"

namespace tavrel {

namespace {
constexpr int kMargin = 2;  // two pixels left of and above the first tab, as Windows leaves
}

TabControl::TabControl(QWidget* parent)
    : QWidget(parent), bar_(new QTabBar(this)), pane_(new QFrame(this)) {
  pane_->setFrameShape(QFrame::StyledPanel);
  bar_->setDrawBase(false);
  bar_->setExpanding(false);
  pane_->lower();
  // The row shows the focus and takes the arrow keys: a focus given to the
  // control, by Tab or by its owner, is the row's.
  setFocusProxy(bar_);
  connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
    if (!quiet_) emit Activated(index);
  });
  Layout();
}

int TabControl::InsertTab(int index, std::string_view text) {
  quiet_ = true;  // the first tab becomes current by itself; that is not the operator's choice
  const int inserted = bar_->insertTab(index, ToQString(text));
  quiet_ = false;
  Layout();
  return inserted;
}

int TabControl::Count() const { return bar_->count(); }

int TabControl::CurrentIndex() const { return bar_->currentIndex(); }

int TabControl::SetCurrentIndex(int index) {
  if (index < 0 || index >= bar_->count()) return -1;
  const int previous = bar_->currentIndex();
  quiet_ = true;
  bar_->setCurrentIndex(index);
  quiet_ = false;
  return previous;
}

QRect TabControl::TabRect(int index) const {
  if (index < 0 || index >= bar_->count()) return {};
  return bar_->tabRect(index).translated(bar_->pos());
}

void TabControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void TabControl::Layout() {
  const int barHeight = bar_->sizeHint().height();
  bar_->setGeometry(kMargin, kMargin, std::max(0, width() - 2 * kMargin), barHeight);
  const int paneTop = kMargin + barHeight;
  pane_->setGeometry(0, paneTop, width(), std::max(0, height() - paneTop));
}

}  // namespace tavrel
