// Financial card tracks: ISO/IEC 7813 track 1 (format B) and track 2, and the
// ISO 4909 track 3.
#include "card/card_mask.h"
#include "card/track_parsers.h"
#include "diag/format.h"

namespace tavrel {

namespace {

constexpr size_t kLongestPan = 19;
constexpr size_t kShortestName = 2;
constexpr size_t kLongestName = 26;

// The PAN that ends at the cursor's separator: its field, its Luhn check and,
// when the separator is missing, a structure error. False when parsing
// cannot go on.
bool ReadPan(FieldCursor& cursor, char separator, TrackParse& parse) {
  const size_t at = cursor.At();
  const std::string_view pan = cursor.Digits();
  parse.AddPan(pan, at);
  if (!cursor.Take(separator)) {
    // What runs on to the separator may be the rest of the number, its digits
    // set apart by spaces as some cards carry it on track 1: it is masked
    // with the digits before it as one number.
    const std::string_view rest = cursor.Until(separator);
    parse.secrets.push_back({at, MaskSpacedPan(std::string_view(pan.data(), rest.data() + rest.size() - pan.data()))});
    AddStructureError(parse, FormatText("no field separator '%c' after the PAN", separator));
    return false;
  }
  if (pan.size() > kLongestPan) {
    AddStructureError(parse, FormatText("the PAN has %zu digits, more than %zu", pan.size(), kLongestPan));
  }
  parse.checks.push_back(LuhnCheck(pan));
  return true;
}

// Expiry date (YYMM) and service code, each replaced by a field separator
// when the card does not carry it; the discretionary data follow.
void ReadExpiryAndServiceCode(FieldCursor& cursor, char separator, TrackParse& parse, const CalendarDate& today) {
  if (cursor.Take(separator)) {
    parse.AddCheck("expiry", Verdict::Ok, "not on the card");
  } else if (const auto yymm = cursor.FixedDigits(4)) {
    AddExpiry(parse, 2000 + DigitsValue(yymm->substr(0, 2)), DigitsValue(yymm->substr(2, 2)), today);
  } else {
    AddStructureError(parse, "the expiry date is not four digits");
    return;
  }
  if (cursor.Take(separator)) {
    parse.AddCheck("service_code", Verdict::Ok, "not on the card");
  } else if (const auto code = cursor.FixedDigits(3)) {
    parse.AddField("service_code", *code);
    parse.checks.push_back(ServiceCodeCheck(*code));
  } else {
    AddStructureError(parse, "the service code is not three digits");
  }
}

TrackCheck FormatCodeCheck(std::string_view code) {
  const int value = DigitsValue(code);
  const std::string shown(code);
  if (value == 1 || value == 2) return {"format_code", Verdict::Ok, shown + ": for international interchange"};
  if (value >= 90) return {"format_code", Verdict::Ok, shown + ": the issuer's own layout"};
  if (value == 0) return {"format_code", Verdict::Warning, shown + ": not for international interchange"};
  return {"format_code", Verdict::Warning, shown + ": reserved"};
}

}  // namespace

std::optional<TrackParse> ParseIsoTrack1(std::string_view data, const CalendarDate& today) {
  if (data.size() < 2 || data[0] != 'B' || !IsDigit(data[1])) return std::nullopt;
  TrackParse parse;
  parse.format = TrackFormat::Iso7813;
  FieldCursor cursor(data, 1);
  if (!ReadPan(cursor, '^', parse)) return parse;

  const bool nameClosed = data.find('^', cursor.At()) != std::string_view::npos;
  const std::string_view name = cursor.Until('^');
  parse.AddField("name", TrimSpaces(name));
  if (name.size() < kShortestName || name.size() > kLongestName) {
    parse.AddCheck("name", Verdict::Warning,
                   FormatText("%zu characters, where a name has %zu to %zu", name.size(), kShortestName, kLongestName));
  }
  if (!nameClosed) {
    AddStructureError(parse, "no field separator '^' after the name");
    return parse;
  }
  ReadExpiryAndServiceCode(cursor, '^', parse, today);
  return parse;
}

std::optional<TrackParse> ParseIsoTrack2(std::string_view data, const CalendarDate& today) {
  FieldCursor probe(data, 0);
  if (probe.Digits().empty() || !probe.Take('=')) return std::nullopt;
  TrackParse parse;
  parse.format = TrackFormat::Iso7813;
  FieldCursor cursor(data, 0);
  ReadPan(cursor, '=', parse);
  ReadExpiryAndServiceCode(cursor, '=', parse, today);
  return parse;
}

std::optional<TrackParse> ParseIso4909Track3(std::string_view data) {
  FieldCursor cursor(data, 0);
  const auto formatCode = cursor.FixedDigits(2);
  if (!formatCode) return std::nullopt;
  const size_t panAt = cursor.At();
  const std::string_view pan = cursor.Digits();
  if (pan.size() > kLongestPan || !cursor.Take('=')) return std::nullopt;

  TrackParse parse;
  parse.format = TrackFormat::Iso4909;
  parse.AddField("format_code", *formatCode);
  parse.checks.push_back(FormatCodeCheck(*formatCode));
  if (!pan.empty()) {
    parse.AddPan(pan, panAt);
    // The format code and the PAN are one run of digits, which is also what
    // track 2's data on track 3 look like, their PAN's first two digits taken
    // for a format code: the run is masked as a card number too, so that no
    // more of a number shows than its first six and last four digits.
    parse.secrets.push_back({0, MaskDigitRuns(data.substr(0, cursor.At() - 1))});
    parse.checks.push_back(LuhnCheck(pan));
  }
  return parse;
}

}  // namespace tavrel
