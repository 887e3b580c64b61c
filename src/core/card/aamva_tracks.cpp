// Driver licence and identity card tracks in the AAMVA magnetic stripe layout.
#include <chrono>

#include "card/card_mask.h"
#include "card/track_parsers.h"
#include "diag/format.h"

namespace tavrel {

namespace {

constexpr size_t kIinLength = 6;
constexpr size_t kLicenceInTrack = 13;  // beyond that the licence goes on after the birth date
constexpr size_t kCityLength = 13;
constexpr size_t kNameLength = 35;

// Expiry months with a meaning of their own.
constexpr int kNeverExpires = 77;
constexpr int kEndOfBirthMonth = 88;
constexpr int kOnBirthday = 99;

// Track 3: fields at fixed places (offset, width); the template and security
// versions, the ID number and the reserved, error-correction and security
// areas are not shown.
struct FixedField {
  const char* name;
  size_t at;
  size_t width;
};
constexpr FixedField kTrack3Fields[] = {
    {"postal_code", 2, 11}, {"class", 13, 2},  {"restrictions", 15, 10}, {"endorsements", 25, 4}, {"sex", 29, 1},
    {"height", 30, 3},      {"weight", 33, 3}, {"hair", 36, 3},          {"eyes", 39, 3},
};

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

void AddTrimmed(TrackParse& parse, const char* name, std::string_view value) {
  value = TrimSpaces(value);
  if (!value.empty()) parse.AddField(name, value);
}

// The licence number: its part before the field separator and the overflow
// after the birth date, masked as one number.
void AddLicence(TrackParse& parse, std::string_view head, size_t headAt, std::string_view overflow, size_t overflowAt) {
  const std::string licence = std::string(head) + std::string(overflow);
  const std::string masked = MaskLicence(licence);
  parse.fields.push_back({"licence", licence, masked});
  parse.secrets.push_back({headAt, masked.substr(0, head.size())});
  if (!overflow.empty()) parse.secrets.push_back({overflowAt, masked.substr(head.size())});
}

std::optional<std::chrono::year_month_day> BirthDate(std::string_view digits) {
  const std::chrono::year_month_day date{std::chrono::year{DigitsValue(digits.substr(0, 4))},
                                         std::chrono::month{static_cast<unsigned>(DigitsValue(digits.substr(4, 2)))},
                                         std::chrono::day{static_cast<unsigned>(DigitsValue(digits.substr(6, 2)))}};
  if (!date.ok()) return std::nullopt;
  return date;
}

void AddBirthDate(TrackParse& parse, std::string_view digits, const std::optional<std::chrono::year_month_day>& date) {
  if (!date) {
    parse.AddCheck("birth_date", Verdict::Error, std::string(digits) + " is not a date (CCYYMMDD)");
    return;
  }
  parse.AddField("birth_date", FormatText("%04d-%02u-%02u", static_cast<int>(date->year()),
                                          static_cast<unsigned>(date->month()), static_cast<unsigned>(date->day())));
  parse.AddCheck("birth_date", Verdict::Ok, "a valid date");
}

// A licence valid through the birthday of the year given.
void AddBirthdayExpiry(TrackParse& parse, int year, const std::chrono::year_month_day& birth,
                       const CalendarDate& today) {
  const auto month = static_cast<int>(static_cast<unsigned>(birth.month()));
  const auto day = static_cast<int>(static_cast<unsigned>(birth.day()));
  parse.AddField("expiry", FormatText("%04d-%02d", year, month));
  const std::string date = FormatText("%04d-%02d-%02d", year, month, day);
  const bool expired = (year * 12 + month) * 32 + day < (today.year * 12 + today.month) * 32 + today.day;
  if (expired) {
    parse.AddCheck("expiry", Verdict::Warning, "expired on " + date);
  } else {
    parse.AddCheck("expiry", Verdict::Ok, "valid through " + date);
  }
}

void AddLicenceExpiry(TrackParse& parse, std::string_view yymm, const std::optional<std::chrono::year_month_day>& birth,
                      const CalendarDate& today) {
  const int year = 2000 + DigitsValue(yymm.substr(0, 2));
  const int month = DigitsValue(yymm.substr(2, 2));
  if (month == kNeverExpires) {
    parse.AddCheck("expiry", Verdict::Ok, "does not expire");
  } else if (month != kEndOfBirthMonth && month != kOnBirthday) {
    AddExpiry(parse, year, month, today);
  } else if (!birth) {
    parse.AddCheck("expiry", Verdict::Error, FormatText("month %d needs a valid birth date", month));
  } else if (month == kEndOfBirthMonth) {
    AddExpiry(parse, year, static_cast<int>(static_cast<unsigned>(birth->month())), today);
  } else {
    AddBirthdayExpiry(parse, year, *birth, today);
  }
}

}  // namespace

bool LooksLikeAamvaTrack1(std::string_view data) {
  return data.size() >= 3 && IsCapital(data[0]) && IsCapital(data[1]) && data.find('^') != std::string_view::npos;
}

bool LooksLikeAamvaTrack2(std::string_view data) {
  if (!data.starts_with("636") && !data.starts_with("6044")) return false;
  FieldCursor cursor(data, 0);
  return cursor.Digits().size() >= kIinLength && cursor.Take('=');
}

TrackParse ParseAamvaTrack1(std::string_view data) {
  TrackParse parse;
  parse.format = TrackFormat::Aamva;
  FieldCursor cursor(data, 0);
  AddTrimmed(parse, "state", cursor.Next(2));
  AddTrimmed(parse, "city", cursor.UntilOrMax('^', kCityLength));
  AddTrimmed(parse, "name", cursor.UntilOrMax('^', kNameLength));
  AddTrimmed(parse, "address", cursor.Until('^'));
  return parse;
}

TrackParse ParseAamvaTrack2(std::string_view data, const CalendarDate& today) {
  TrackParse parse;
  parse.format = TrackFormat::Aamva;
  FieldCursor cursor(data, 0);
  parse.AddField("iin", cursor.Next(kIinLength));
  const size_t licenceAt = cursor.At();
  const std::string_view licence = cursor.Digits();
  if (licence.size() > kLicenceInTrack) {
    AddStructureError(parse, FormatText("the licence number runs %zu digits before its field separator, more than %zu",
                                        licence.size(), kLicenceInTrack));
  }
  cursor.Take('=');
  const auto expiry = cursor.FixedDigits(4);
  const auto birthDigits = expiry ? cursor.FixedDigits(8) : std::nullopt;
  const size_t overflowAt = cursor.At();
  const std::string_view overflow = birthDigits ? cursor.Digits() : std::string_view{};
  AddLicence(parse, licence, licenceAt, overflow, overflowAt);
  if (!expiry) {
    AddStructureError(parse, "the expiry date is not four digits");
    return parse;
  }
  if (!birthDigits) AddStructureError(parse, "the birth date is not eight digits");
  const auto birth = birthDigits ? BirthDate(*birthDigits) : std::nullopt;
  AddLicenceExpiry(parse, *expiry, birth, today);
  if (birthDigits) AddBirthDate(parse, *birthDigits, birth);
  return parse;
}

TrackParse ParseAamvaTrack3(std::string_view data) {
  TrackParse parse;
  parse.format = TrackFormat::Aamva;
  for (const FixedField& field : kTrack3Fields) {
    if (field.at >= data.size()) break;
    AddTrimmed(parse, field.name, data.substr(field.at, field.width));
  }
  return parse;
}

}  // namespace tavrel
