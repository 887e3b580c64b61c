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
constexpr size_t kIdNumberAt = 42;
constexpr size_t kIdNumberWidth = 10;

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// The data of track 1 or 3, which have no place for a card number, as shown:
// every run of digits long enough for one is masked as one wherever it falls,
// and each field shows its own stretch of the masked data, so that a run
// split between fields stays hidden in each.
class ShownData {
 public:
  explicit ShownData(std::string_view data) : data_(data), shown_(MaskDigitRuns(data)) {}

  // `part` (a stretch of the data) hidden as a licence number, on top of
  // what is hidden already.
  void HideLicence(std::string_view part) {
    const std::string masked = MaskLicence(part);
    const size_t at = Offset(part);
    for (size_t i = 0; i < masked.size(); ++i) {
      if (masked[i] == kMaskChar) shown_[at + i] = kMaskChar;
    }
  }

  // The field `value` (a stretch of the data), spaces trimmed; none when blank.
  void AddField(TrackParse& parse, const char* name, std::string_view value) const {
    value = TrimSpaces(value);
    if (value.empty()) return;
    parse.fields.push_back({name, std::string(value), shown_.substr(Offset(value), value.size())});
  }

  // The masked data replace the data in the track's text, when anything in
  // them is masked.
  void AddSecret(TrackParse& parse) const {
    if (shown_ != data_) parse.secrets.push_back({0, shown_});
  }

 private:
  size_t Offset(std::string_view part) const { return static_cast<size_t>(part.data() - data_.data()); }

  std::string_view data_;
  std::string shown_;  // as long as the data
};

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
  const ShownData shown(data);
  FieldCursor cursor(data, 0);
  shown.AddField(parse, "state", cursor.Next(2));
  shown.AddField(parse, "city", cursor.UntilOrMax('^', kCityLength));
  shown.AddField(parse, "name", cursor.UntilOrMax('^', kNameLength));
  shown.AddField(parse, "address", cursor.Until('^'));
  shown.AddSecret(parse);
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
  ShownData shown(data);
  // The ID number is masked as the licence number it may well be.
  if (kIdNumberAt < data.size()) shown.HideLicence(TrimSpaces(data.substr(kIdNumberAt, kIdNumberWidth)));
  for (const FixedField& field : kTrack3Fields) {
    if (field.at >= data.size()) break;
    shown.AddField(parse, field.name, data.substr(field.at, field.width));
  }
  shown.AddSecret(parse);
  return parse;
}

}  // namespace tavrel
