#include "ui/elided_text.h"

#include <QHelpEvent>
#include <QToolTip>

namespace tavrel {

QString ElidedInTheMiddle(const QString& text, const QFontMetrics& metrics, int width) {
  // What is drawn counts, not the advance: a full-width colon at the end
  // ("MSR Data：") advances past its ink.
  const QRect ink = metrics.boundingRect(text);
  if (ink.x() + ink.width() <= width) return text;
  return metrics.elidedText(text, Qt::ElideMiddle, width);
}

QString ToolTipWithWholeText(const QString& whole, const QString& shown, const QString& ownToolTip) {
  if (shown == whole) return ownToolTip;
  return ownToolTip.isEmpty() ? whole : whole + QLatin1Char('\n') + ownToolTip;
}

void AnswerToolTip(QWidget* widget, QEvent* event, const QString& tip) {
  if (tip.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
    return;
  }
  QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, widget);
}

}  // namespace tavrel
