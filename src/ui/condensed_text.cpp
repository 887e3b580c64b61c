#include "ui/condensed_text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace tavrel {

int TextRoom(const QAbstractButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  QStyle::SubElement contents = QStyle::SE_PushButtonContents;
  if (qobject_cast<const QCheckBox*>(&button)) contents = QStyle::SE_CheckBoxContents;
  if (qobject_cast<const QRadioButton*>(&button)) contents = QStyle::SE_RadioButtonContents;
  if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
    if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
  }
  return button.style()->subElementRect(contents, &option, &button).width();
}

void CondenseToFit(QAbstractButton& button) {
  const int room = TextRoom(button);
  const QString text = button.text();
  QFont font = button.font();
  const bool condensedBefore = font.stretch() != QFont::AnyStretch && font.stretch() != QFont::Unstretched;
  font.setStretch(QFont::Unstretched);
  const int width = QFontMetrics(font).horizontalAdvance(text);
  int stretch = QFont::Unstretched;
  if (width > room && room > 0) {
    // Each stretch is a face of its own to load: the one the widths call for
    // is tried first, and a narrower one only while the text's rounding of
    // its advances still leaves it too wide.
    stretch = std::max(kNarrowestStretch, QFont::Unstretched * room / width);
    font.setStretch(stretch);
    while (stretch > kNarrowestStretch && QFontMetrics(font).horizontalAdvance(text) > room) {
      font.setStretch(--stretch);
    }
  }
  if (condensedBefore || stretch != QFont::Unstretched) button.setFont(font);
}

}  // namespace tavrel
