/*
 * Moves values between a page's widgets and plain fields. The Load functions fill the widgets and
 * skip a null one. A FieldReader goes the other way: the caller makes one for each pass, reads the
 * fields in the order in which errors are to be reported, then asks Failed(). The first failed
 * check sets a flag that is not cleared again, so one pass shows at most one message.
 */
#include "ui/widget_fields.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>

#include "ui/record_text_validator.h"
#include "ui/template_dialog.h"
#include "ui/text.h"
#include "ui/ui_services.h"

namespace tavrel {

namespace {
// Decimal digits with optional blanks around them; nothing when the text is not
// such a number or does not fit in an unsigned int.
std::optional<unsigned> ParseUnsigned(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so value cannot wrap however long the text is: with a 32-bit
    // unsigned, "4294967296" is refused at its tenth digit.
    if (value > UINT_MAX) return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

std::string RangeMessage(const std::string& min, const std::string& max) {
  return "Enter an integer between " + min + " and " + max + ".";
}

// The text's length as the edit's typing limit counts it.
int LimitLength(const QLineEdit* edit, const QString& text) {
  const RecordTextValidator* record = RecordTextValidator::Of(edit);
  return record ? record->RecordLength(text) : static_cast<int>(text.size());
}
}  // namespace

void LoadNumber(QLineEdit* edit, uint8_t value) {
  if (edit) edit->setText(ToQString(std::to_string(value)));
}

void LoadRadio(QButtonGroup* group, int index) {
  if (!group) return;
  if (QAbstractButton* button = group->button(index)) {
    button->setChecked(true);
    return;
  }
  // An index outside the group clears every button, which an exclusive group refuses.
  group->setExclusive(false);
  for (QAbstractButton* button : group->buttons()) button->setChecked(false);
  group->setExclusive(true);
}

void LoadCheck(QAbstractButton* box, bool checked) {
  if (box) box->setChecked(checked);
}

void LoadText(QLineEdit* edit, const std::string& value, int count) {
  if (!edit) return;
  const QString text = ToQString(value);
  edit->setText(text);
  // With a count of 5, a value of 3 characters gives a limit of 5 and one of 8 gives 8.
  const int limit = std::max(count, LimitLength(edit, text));
  if (RecordTextValidator* record = RecordTextValidator::Of(edit)) {
    record->SetTypingLimit(limit);
  } else {
    edit->setMaxLength(limit);
  }
  if (edit->text() != text) edit->setText(text);  // cut by the limit it had before
}

FieldReader::FieldReader(TemplateDialog& page) : page_(page) {}

// The flag goes up before the message opens, so a read made while it is showing already does
// nothing.
void FieldReader::Fail(QWidget* widget, const std::string& message) {
  failed_ = true;
  page_.Services().ShowMessage(&page_, message, "", MessageIcon::Warning);
  if (widget) {
    widget->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
  }
}

// The field takes the text before the check, so it holds the longer text even on failure. For the
// same reason kept must be another string than value: passed the same one, the comparison would
// match whatever was typed.
void FieldReader::Text(QLineEdit* edit, std::string& value, int count, const std::string& kept) {
  if (failed_ || !edit) return;
  value = ToStdString(edit->text());
  if (LimitLength(edit, ToQString(value)) > count && value != kept) {
    Fail(edit, "Enter no more than " + std::to_string(count) + " characters.");
  }
}

// With a max of 100, "300", "-1" and an empty edit fail and leave value as it was, while "200" is
// stored first and then fails with the range 0 to 100.
void FieldReader::Number(QLineEdit* edit, uint8_t& value, int max) {
  if (failed_ || !edit) return;
  const std::optional<unsigned> number = ParseUnsigned(ToStdString(edit->text()));
  if (!number || *number > 255) {
    Fail(edit, RangeMessage("0", "255"));
    return;
  }
  value = static_cast<uint8_t>(*number);
  if (static_cast<int>(value) > max) Fail(edit, RangeMessage("0", std::to_string(max)));
}

void FieldReader::Radio(const QButtonGroup* group, int& index) {
  if (failed_ || !group) return;
  index = group->checkedId();  // -1 none
}

void FieldReader::Check(const QAbstractButton* box, bool& checked) {
  if (failed_ || !box) return;
  checked = box->isChecked();
}

void FieldReader::InRange(QWidget* widget, int value, int min, int max) {
  if (failed_) return;
  if (value < min || value > max) Fail(widget, RangeMessage(std::to_string(min), std::to_string(max)));
}

}  // namespace tavrel
