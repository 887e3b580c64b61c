#include "ui/combo_box.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

#include "ui/elided_text.h"

namespace tavrel {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) { setEditable(false); }

void ComboBox::ReplaceItems(const QStringList& items) {
  clear();
  addItems(items);
  setCurrentIndex(-1);
}

QRect ComboBox::TextRect() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The style draws the text one pixel in from each side of its edit field.
  QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const QRect padded = field.adjusted(1, 0, -1, 0);
  if (ElidedInTheMiddle(currentText(), fontMetrics(), padded.width()) == currentText()) return padded;
  // A narrow list ("CR+LF" in a Windows-sized one) gives its text the padding
  // too, from its frame up to the arrow, before the text is shortened.
  field.setLeft(std::min(field.left(), style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth, &option, this)));
  return field;
}

QString ComboBox::ShownText() const { return ElidedInTheMiddle(currentText(), fontMetrics(), TextRect().width()); }

QString ComboBox::ToolTipText() const { return ToolTipWithWholeText(currentText(), ShownText(), toolTip()); }

void ComboBox::showPopup() {
  // Wide enough for the longest item and, while not every item fits, the scroll bar.
  QAbstractItemView* list = view();
  int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
  if (count() > maxVisibleItems()) width += list->verticalScrollBar()->sizeHint().width();
  list->setMinimumWidth(std::max(width, this->width()));
  QComboBox::showPopup();
}

bool ComboBox::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QComboBox::event(event);
  AnswerToolTip(this, event, ToolTipText());
  return true;
}

void ComboBox::paintEvent(QPaintEvent*) {
  // As QComboBox paints itself, with the chosen item's text in TextRect(),
  // shortened in the middle when even that is too narrow.
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect text = TextRect();
  painter.setClipRect(text);
  painter.drawItemText(text, QStyle::visualAlignment(layoutDirection(), option.textAlignment), palette(), isEnabled(),
                       ShownText());
}

}  // namespace tavrel
