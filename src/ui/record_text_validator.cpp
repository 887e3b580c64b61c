#include "ui/record_text_validator.h"

#include <QLineEdit>
#include <QTimer>
#include <string>

#include "ui/text.h"
#include "ui/ui_services.h"

namespace {
std::string RefusalText(char32_t refused) {
  return "The reader cannot hold \"" + ToStdString(QString::fromUcs4(&refused, 1)) +
         "\": its texts take only characters with codes up to 255 (Latin-1).";
}
}  // namespace

RecordTextValidator::RecordTextValidator(QLineEdit* edit) : QValidator(edit), edit_(edit) {
  edit->setValidator(this);
}

QValidator::State RecordTextValidator::validate(QString& text, int&) const {
  for (const char32_t c : text.toUcs4()) {
    if (c <= 0xFF) continue;
    // Not from inside the edit's own change: the message box runs an event loop.
    QLineEdit* edit = edit_;
    QTimer::singleShot(0, edit, [edit, c] { Services().MessageBox(edit, RefusalText(c), "", MessageIcon::Warning); });
    return Invalid;
  }
  return Acceptable;
}
