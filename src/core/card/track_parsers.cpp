#include "card/track_parsers.h"

#include <algorithm>

#include "card/card_mask.h"
#include "diag/format.h"

namespace tavrel {

namespace {

constexpr const char* kInterchangeNames[10] = {nullptr, "international", "international with chip", nullptr,
                                               nullptr, "national",      "national with chip",      "private",
                                               nullptr, "test"};
constexpr const char* kAuthorisationNames[10] = {
    "normal", nullptr, "online by issuer", nullptr, "online by issuer unless agreed", nullptr, nullptr, nullptr,
    nullptr,  nullptr};
constexpr const char* kServiceNames[10] = {"no restrictions, PIN required",
                                           "no restrictions",
                                           "goods and services only",
                                           "ATM only, PIN required",
                                           "cash only",
                                           "goods and services only, PIN required",
                                           "no restrictions, PIN where feasible",
                                           "goods and services only, PIN where feasible",
                                           nullptr,
                                           nullptr};

}  // namespace

void TrackParse::AddField(std::string name, std::string_view value) {
  fields.push_back({std::move(name), std::string(value), std::string(value)});
}

void TrackParse::AddCheck(std::string name, Verdict verdict, std::string text) {
  checks.push_back({std::move(name), verdict, std::move(text)});
}

void TrackParse::AddPan(std::string_view pan, size_t at) {
  const std::string masked = MaskPan(pan);
  fields.push_back({"pan", std::string(pan), masked});
  secrets.push_back({at, masked});
}

bool FieldCursor::Take(char c) {
  if (AtEnd() || data_[at_] != c) return false;
  ++at_;
  return true;
}

std::string_view FieldCursor::Digits() {
  const size_t start = at_;
  while (!AtEnd() && IsDigit(data_[at_])) ++at_;
  return data_.substr(start, at_ - start);
}

std::optional<std::string_view> FieldCursor::FixedDigits(size_t count) {
  if (data_.size() - at_ < count) return std::nullopt;
  const std::string_view digits = data_.substr(at_, count);
  for (const char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
  }
  at_ += count;
  return digits;
}

std::string_view FieldCursor::Until(char separator) { return UntilOrMax(separator, data_.size()); }

std::string_view FieldCursor::UntilOrMax(char separator, size_t max) {
  const size_t room = std::min(max, data_.size() - at_);
  const std::string_view ahead = data_.substr(at_, room + 1);  // the separator may follow the full field
  const size_t found = ahead.find(separator);
  if (found != std::string_view::npos) {
    at_ += found + 1;
    return ahead.substr(0, found);
  }
  return Next(room);
}

std::string_view FieldCursor::Next(size_t count) {
  const std::string_view taken = data_.substr(at_, std::min(count, data_.size() - at_));
  at_ += taken.size();
  return taken;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitsValue(std::string_view digits) {
  int value = 0;
  for (const char c : digits.substr(0, 9)) value = value * 10 + (c - '0');
  return value;
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

TrackCheck LuhnCheck(std::string_view pan) {
  int sum = 0;
  bool doubled = false;
  for (auto it = pan.rbegin(); it != pan.rend(); ++it) {
    int digit = *it - '0';
    if (doubled) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
    doubled = !doubled;
  }
  if (!pan.empty() && sum % 10 == 0) return {"luhn", Verdict::Ok, "check digit fits"};
  return {"luhn", Verdict::Warning, "check digit does not fit (private-label cards fail this by design)"};
}

void AddExpiry(TrackParse& parse, int year, int month, const CalendarDate& today) {
  if (month < 1 || month > 12) {
    parse.AddCheck("expiry", Verdict::Error, FormatText("month %02d is not 01 to 12", month));
    return;
  }
  const std::string date = FormatText("%04d-%02d", year, month);
  parse.AddField("expiry", date);
  if (year * 12 + month < today.year * 12 + today.month) {
    parse.AddCheck("expiry", Verdict::Warning, "expired at the end of " + date);
  } else {
    parse.AddCheck("expiry", Verdict::Ok, "valid through " + date);
  }
}

TrackCheck ServiceCodeCheck(std::string_view code) {
  const char* const* tables[3] = {kInterchangeNames, kAuthorisationNames, kServiceNames};
  TrackCheck check{"service_code", Verdict::Ok, {}};
  for (size_t i = 0; i < 3 && i < code.size(); ++i) {
    const int digit = code[i] - '0';
    const char* name = digit >= 0 && digit <= 9 ? tables[i][digit] : nullptr;
    if (name == nullptr) check.verdict = Verdict::Warning;
    if (i > 0) check.text += ", ";
    check.text += FormatText("%c: %s", code[i], name != nullptr ? name : "reserved");
  }
  return check;
}

void AddStructureError(TrackParse& parse, std::string text) {
  parse.AddCheck("structure", Verdict::Error, std::move(text));
}

}  // namespace tavrel
