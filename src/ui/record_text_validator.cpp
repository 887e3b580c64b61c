#include "ui/record_text_validator.h"

#include <QLineEdit>
#include <QTimer>
#include <string>

#include "ui/text.h"

namespace tavrel {

namespace {
std::string RefusalText(char32_t refused) {
  return "The reader cannot hold \"" + ToStdString(QString::fromUcs4(&refused, 1)) +
         "\": its texts take only characters with codes up to 255 (Latin-1).";
}

constexpr const char* kZeroByteRefusal = "The reader cannot hold \"\\x00\": a zero byte would end its text.";

// The longest escape ("\x0D") for one record character: room enough in the edit itself.
constexpr int kLongestEscape = 4;
}  // namespace

RecordTextValidator::RecordTextValidator(QLineEdit* edit, UiServices& services, TextForm form)
    : QValidator(edit), edit_(edit), services_(services), form_(form) {
  edit->setValidator(this);
}

RecordTextValidator* RecordTextValidator::Of(const QLineEdit* edit) {
  return edit ? qobject_cast<RecordTextValidator*>(const_cast<QValidator*>(edit->validator())) : nullptr;
}

int RecordTextValidator::RecordLength(const QString& text) const {
  return form_ == TextForm::Plain ? static_cast<int>(text.size())
                                  : static_cast<int>(RecordTextBytes(text, form_).size());
}

void RecordTextValidator::SetTypingLimit(int count) {
  limit_ = count;
  edit_->setMaxLength(form_ == TextForm::Plain ? count : count * kLongestEscape);
}

int RecordTextValidator::TypingLimit() const { return form_ == TextForm::Plain ? edit_->maxLength() : limit_; }

void RecordTextValidator::Refuse(std::string message) const {
  // Not from inside the edit's own change: the message box runs an event loop.
  QLineEdit* edit = edit_;
  UiServices& services = services_;
  QTimer::singleShot(0, edit, [edit, &services, message = std::move(message)] {
    services.ShowMessage(edit, message, "", MessageIcon::Warning);
  });
}

QValidator::State RecordTextValidator::validate(QString& text, int&) const {
  for (const char32_t c : text.toUcs4()) {
    if (c <= 0xFF) continue;
    Refuse(RefusalText(c));
    return Invalid;
  }
  // The record's texts end at their first zero byte: one typed as "\x00"
  // would cut off what follows it on the reader and in every later read.
  if (RecordTextBytes(text, form_).find('\0') != std::string::npos) {
    Refuse(kZeroByteRefusal);
    return Invalid;
  }
  if (form_ == TextForm::Plain || limit_ < 0) return Acceptable;
  const int length = RecordLength(text);
  if (length <= limit_) return Acceptable;
  const auto unfinished = static_cast<int>(UnfinishedEscapeLength(text));
  return unfinished > 0 && length - unfinished + 1 <= limit_ ? Intermediate : Invalid;
}

}  // namespace tavrel
