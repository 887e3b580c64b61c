#include "ui/data_exchange.h"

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
    if (value > UINT_MAX) return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

std::string RangeMessage(const std::string& min, const std::string& max) {
  return "Enter an integer between " + min + " and " + max + ".";
}
}  // namespace

DataExchange::DataExchange(TemplateDialog& dialog, bool saveAndValidate)
    : dialog_(dialog), save_(saveAndValidate) {}

bool DataExchange::Begin(int id) {
  if (failed_) return false;
  lastId_ = id;
  return true;
}

void DataExchange::Fail(const std::string& message) {
  failed_ = true;
  Services().MessageBox(&dialog_, message, "", MessageIcon::Warning);
  if (QWidget* control = dialog_.Control(lastId_)) {
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
  }
}

void DataExchange::Text(int id, std::string& value) {
  if (!Begin(id)) return;
  if (save_) {
    value = dialog_.ItemText(id);
  } else {
    dialog_.SetItemText(id, value);
  }
}

void DataExchange::Number(int id, uint8_t& value) {
  if (!Begin(id)) return;
  if (!save_) {
    dialog_.SetItemText(id, std::to_string(value));
    return;
  }
  const std::optional<unsigned> number = ParseUnsigned(dialog_.ItemText(id));
  if (!number || *number > 255) {
    Fail(RangeMessage("0", "255"));
    return;
  }
  value = static_cast<uint8_t>(*number);
}

void DataExchange::Radio(int firstId, int& index) {
  if (!Begin(firstId)) return;
  QButtonGroup* group = dialog_.RadioGroup(firstId);
  if (!group) return;
  if (save_) {
    index = group->checkedId();  // buttons are numbered from 0 in template order; -1 none
    return;
  }
  if (QAbstractButton* button = group->button(index)) {
    button->setChecked(true);
    return;
  }
  // An index outside the group clears every button, which an exclusive group refuses.
  group->setExclusive(false);
  for (QAbstractButton* button : group->buttons()) button->setChecked(false);
  group->setExclusive(true);
}

void DataExchange::Check(int id, bool& checked) {
  if (!Begin(id)) return;
  QAbstractButton* button = dialog_.Button(id);
  if (!button) return;
  if (save_) {
    checked = button->isChecked();
  } else {
    button->setChecked(checked);
  }
}

void DataExchange::MaxChars(const std::string& value, int count, const std::string& kept) {
  if (failed_) return;
  const QString text = ToQString(value);
  QLineEdit* edit = dialog_.Edit(lastId_);
  // An edit of the record's texts counts in the record's characters.
  RecordTextValidator* record = RecordTextValidator::Of(edit);
  const int length = record ? record->RecordLength(text) : static_cast<int>(text.size());
  if (!save_) {
    if (edit) {
      const int limit = std::max(count, length);
      if (record) {
        record->SetTypingLimit(limit);
      } else {
        edit->setMaxLength(limit);
      }
      if (edit->text() != text) edit->setText(text);  // cut by the limit it had before
    }
    return;
  }
  if (length > count && value != kept) {
    Fail("Enter no more than " + std::to_string(count) + " characters.");
  }
}

void DataExchange::MinMax(int value, int min, int max) {
  if (failed_ || !save_) return;
  if (value < min || value > max) Fail(RangeMessage(std::to_string(min), std::to_string(max)));
}

}  // namespace tavrel
