// The track decoder's parts, shared by its format parsers: what a parser makes
// of a track's data (the characters between its sentinels), a cursor over that
// data, and the checks several formats share. Used only inside card/.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/calendar_date.h"
#include "card/decoded_swipe.h"

namespace tavrel {

// A number hidden in the track's data, or the data of a layout without one
// masked as a whole: the masked characters that replace the data from `at` on.
// Spans may overlap; what any of them masks stays masked.
struct SecretSpan {
  size_t at;
  std::string masked;
};

struct TrackParse {
  TrackFormat format = TrackFormat::Raw;
  std::vector<TrackField> fields;
  std::vector<TrackCheck> checks;
  std::vector<SecretSpan> secrets;

  void AddField(std::string name, std::string_view value);
  void AddCheck(std::string name, Verdict verdict, std::string text);
  // The card number at `at` in the data: the field "pan", masked, and its spot.
  void AddPan(std::string_view pan, size_t at);
};

// Reads a track's data from left to right; never past its end.
class FieldCursor {
 public:
  FieldCursor(std::string_view data, size_t at) : data_(data), at_(at < data.size() ? at : data.size()) {}

  size_t At() const { return at_; }
  bool AtEnd() const { return at_ == data_.size(); }
  // Consumes `c` when it comes next.
  bool Take(char c);
  // All the digits that come next (possibly none).
  std::string_view Digits();
  // Exactly `count` digits, or nullopt (and nothing consumed).
  std::optional<std::string_view> FixedDigits(size_t count);
  // The characters before the next `separator`, which is consumed; the rest of
  // the data when there is none.
  std::string_view Until(char separator);
  // Like Until, but a field of `max` characters needs no separator: when none
  // comes within them, exactly `max` characters are taken.
  std::string_view UntilOrMax(char separator, size_t max);
  // At most `count` characters.
  std::string_view Next(size_t count);

 private:
  std::string_view data_;
  size_t at_;
};

bool IsDigit(char c);
int DigitsValue(std::string_view digits);  // at most 9 digits
std::string_view TrimSpaces(std::string_view text);

// "luhn": ok when the check digit fits; a warning otherwise.
TrackCheck LuhnCheck(std::string_view pan);
// "expiry" of a card valid through the end of that month of that year: an
// error for a month outside 01 to 12, a warning once expired. The field
// "expiry" (YYYY-MM) is added when the month is valid.
void AddExpiry(TrackParse& parse, int year, int month, const CalendarDate& today);
// "service_code": each digit named; a warning when a digit is reserved.
TrackCheck ServiceCodeCheck(std::string_view code);
// "structure": an error where the track breaks its format.
void AddStructureError(TrackParse& parse, std::string text);

// ISO/IEC 7813 format B track 1, track 2 and ISO 4909 track 3; nullopt when
// the data do not begin the way the format does.
std::optional<TrackParse> ParseIsoTrack1(std::string_view data, const CalendarDate& today);
std::optional<TrackParse> ParseIsoTrack2(std::string_view data, const CalendarDate& today);
std::optional<TrackParse> ParseIso4909Track3(std::string_view data);

// AAMVA driver licence tracks.
bool LooksLikeAamvaTrack1(std::string_view data);
bool LooksLikeAamvaTrack2(std::string_view data);
TrackParse ParseAamvaTrack1(std::string_view data);
TrackParse ParseAamvaTrack2(std::string_view data, const CalendarDate& today);
TrackParse ParseAamvaTrack3(std::string_view data);

}  // namespace tavrel
