#include "ui/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include "ui/elided_text.h"

namespace tavrel {

QString ElidedLabel::ShownText() const { return ElidedInTheMiddle(text(), fontMetrics(), contentsRect().width()); }

QString ElidedLabel::ToolTipText() const { return ToolTipWithWholeText(text(), ShownText(), toolTip()); }

bool ElidedLabel::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QLabel::event(event);
  AnswerToolTip(this, event, ToolTipText());
  return true;
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  const QString shown = ShownText();
  if (shown == text()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                        palette(), isEnabled(), shown, foregroundRole());
}

}  // namespace tavrel
