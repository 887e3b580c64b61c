#include "card/track_decoder.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "card/card_mask.h"
#include "card/track_parsers.h"
#include "diag/format.h"

namespace tavrel {

namespace {

// Characters each track holds, start and end sentinel and LRC included.
constexpr size_t kTrackCapacity[3] = {79, 40, 107};
constexpr size_t kFramingCharacters = 3;
constexpr size_t kListedCharacters = 4;

// A track's data between its sentinels.
struct Framed {
  std::string_view data;
  size_t offset = 0;  // where the data begin in the track's text
  std::optional<TrackCheck> endCheck;
};

bool IsStandardStart(char c) { return c == '%' || c == ';' || c == '+'; }

Framed Frame(const TrackRead& read) {
  const std::string_view text = read.text;
  const bool started = !text.empty() && (read.startSentinel != 0 ? text[0] == read.startSentinel
                                                                 : !read.sentinelsKnown && IsStandardStart(text[0]));
  if (read.sentinelsKnown && read.endSentinel == 0) {
    // A reader that sends no end sentinel: the data run to the end.
    const size_t offset = started ? 1 : 0;
    return {text.substr(offset), offset, std::nullopt};
  }
  if (!started && read.endSentinel == 0) {
    // Neither sentinel known nor seen: a last '?' is the end sentinel all the same.
    return {text.ends_with('?') ? text.substr(0, text.size() - 1) : text, 0, std::nullopt};
  }
  const size_t offset = started ? 1 : 0;
  const size_t end = text.find(read.endSentinel != 0 ? read.endSentinel : '?', offset);
  if (end == std::string_view::npos) {
    return {text.substr(offset), offset,
            TrackCheck{"end_sentinel", Verdict::Error, "missing: the read stopped early (partial read)"}};
  }
  const size_t trailing = text.size() - end - 1;
  TrackCheck check{"end_sentinel", Verdict::Ok, "present"};
  if (trailing > 0) check = {"end_sentinel", Verdict::Warning, FormatText("%zu characters follow it", trailing)};
  return {text.substr(offset, end - offset), offset, check};
}

enum class CharacterSet { Alphanumeric, SixBit, FiveBit, Numeric };

CharacterSet SetFor(int number, TrackFormat format, uint8_t bitsPerChar) {
  if (format == TrackFormat::Iso4909) return CharacterSet::Numeric;
  if (format == TrackFormat::Raw && bitsPerChar == 7) return CharacterSet::Alphanumeric;
  if (format == TrackFormat::Raw && bitsPerChar == 6) return CharacterSet::SixBit;
  if (format == TrackFormat::Raw && bitsPerChar == 5) return CharacterSet::FiveBit;
  return number == 2 ? CharacterSet::Numeric : CharacterSet::Alphanumeric;
}

bool Fits(CharacterSet set, char c) {
  const auto u = static_cast<unsigned char>(c);
  switch (set) {
    case CharacterSet::Alphanumeric:
      return u >= 0x20 && u <= 0x5F;
    case CharacterSet::SixBit:
      return u >= 0x20 && u <= 0x3F;
    case CharacterSet::FiveBit:
      return u >= 0x30 && u <= 0x3F;
    case CharacterSet::Numeric:
      break;
  }
  return IsDigit(c) || c == '=';
}

const char* SetText(CharacterSet set) {
  switch (set) {
    case CharacterSet::Alphanumeric:
      return "capitals, digits and punctuation";
    case CharacterSet::SixBit:
      return "digits, spaces and punctuation";
    case CharacterSet::FiveBit:
      return "digits and :;<=>?";
    case CharacterSet::Numeric:
      break;
  }
  return "digits and '='";
}

std::string Quoted(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7F ? FormatText("'%c'", c) : FormatText("\\x%02X", u);
}

TrackCheck CharacterCheck(int number, std::string_view data, CharacterSet set) {
  std::string seen;
  for (const char c : data) {
    if (!Fits(set, c) && seen.find(c) == std::string::npos) seen.push_back(c);
  }
  if (seen.empty()) return {"characters", Verdict::Ok, FormatText("all fit track %d", number)};
  std::string listed;
  for (size_t i = 0; i < seen.size() && i < kListedCharacters; ++i) listed += (i > 0 ? ", " : "") + Quoted(seen[i]);
  if (seen.size() > kListedCharacters) listed += " and more";
  return {"characters", Verdict::Error,
          FormatText("%s cannot be on track %d, which holds only %s: a keyboard layout may be changing the data",
                     listed.c_str(), number, SetText(set))};
}

TrackCheck LengthCheck(int number, std::string_view data) {
  const size_t count = data.size() + kFramingCharacters;
  const size_t capacity = kTrackCapacity[number - 1];
  if (count <= capacity) {
    return {"length", Verdict::Ok, FormatText("%zu of %zu characters, sentinels and LRC included", count, capacity)};
  }
  return {"length", Verdict::Error,
          FormatText("%zu characters, sentinels and LRC included: more than track %d holds (%zu)", count, number,
                     capacity)};
}

// A driver licence shows on track 2 by its issuer number, or, when track 2
// was not read, on track 1 by its state-and-city opening.
bool IsAamvaCard(const SwipeTracks& tracks) {
  if (tracks[1].status == TrackStatus::Good) return LooksLikeAamvaTrack2(Frame(tracks[1]).data);
  return tracks[0].status == TrackStatus::Good && LooksLikeAamvaTrack1(Frame(tracks[0]).data);
}

TrackParse ParseFormat(int number, std::string_view data, bool aamvaCard, const CalendarDate& today) {
  std::optional<TrackParse> parse;
  if (number == 1) {
    parse = ParseIsoTrack1(data, today);
    if (!parse && aamvaCard && LooksLikeAamvaTrack1(data)) parse = ParseAamvaTrack1(data);
  } else if (number == 2) {
    parse = LooksLikeAamvaTrack2(data) ? ParseAamvaTrack2(data, today) : ParseIsoTrack2(data, today);
  } else {
    parse = aamvaCard ? ParseAamvaTrack3(data) : ParseIso4909Track3(data);
  }
  return parse ? std::move(*parse) : TrackParse{};
}

// Masks in `shown` from `at` on what `masked` masks, keeping what is masked
// there already.
void HideAt(std::string& shown, size_t at, std::string_view masked) {
  for (size_t i = 0; i < masked.size() && at + i < shown.size(); ++i) {
    if (masked[i] == kMaskChar) shown[at + i] = kMaskChar;
  }
}

DecodedTrack DecodeTrack(int number, const TrackRead& read, bool aamvaCard, const CalendarDate& today) {
  DecodedTrack track;
  track.number = number;
  track.status = read.status;
  track.text = read.text;
  track.maskedText = MaskDigitRuns(read.text);
  if (read.status == TrackStatus::Absent) return track;
  if (read.status == TrackStatus::Failed) {
    track.checks.push_back({"read", Verdict::Error, "the reader reported this track as failed"});
    return track;
  }

  const Framed framed = Frame(read);
  TrackParse parse = ParseFormat(number, framed.data, aamvaCard, today);
  track.format = parse.format;
  track.fields = std::move(parse.fields);
  track.checks.push_back(LengthCheck(number, framed.data));
  track.checks.push_back(CharacterCheck(number, framed.data, SetFor(number, parse.format, read.bitsPerChar)));
  if (framed.endCheck) track.checks.push_back(*framed.endCheck);
  track.checks.insert(track.checks.end(), parse.checks.begin(), parse.checks.end());
  // A track whose layout names no number keeps the masking of a text of no
  // known format: every run of digits long enough for a card number hidden.
  if (!parse.secrets.empty()) {
    track.maskedText = read.text;
    for (const SecretSpan& secret : parse.secrets) HideAt(track.maskedText, framed.offset + secret.at, secret.masked);
  }
  return track;
}

// Whether the track's layout broke off, as in a read cut short: what it holds
// of its PAN and expiry is then no value to hold against the other track.
bool BreaksOff(const DecodedTrack& track) {
  return std::any_of(track.checks.begin(), track.checks.end(),
                     [](const TrackCheck& check) { return check.name == "structure"; });
}

// Tracks 1 and 2 of a financial card carry the same PAN and expiry date.
void CompareTracks(DecodedSwipe& swipe) {
  const DecodedTrack& one = swipe.tracks[0];
  DecodedTrack& two = swipe.tracks[1];
  if (one.format != TrackFormat::Iso7813 || two.format != TrackFormat::Iso7813) return;
  if (BreaksOff(one) || BreaksOff(two)) return;
  const auto value = [](const DecodedTrack& track, std::string_view name) {
    const TrackField* field = track.Field(name);
    return field != nullptr ? field->value : std::string();
  };
  const bool panDiffers = value(one, "pan") != value(two, "pan");
  const bool expiryDiffers = value(one, "expiry") != value(two, "expiry");
  if (!panDiffers && !expiryDiffers) {
    two.checks.push_back({"tracks_agree", Verdict::Ok, "PAN and expiry as on track 1"});
    return;
  }
  const char* what = panDiffers && expiryDiffers ? "PAN and expiry differ"
                     : panDiffers                ? "PAN differs"
                                                 : "expiry differs";
  two.checks.push_back({"tracks_agree", Verdict::Error, std::string(what) + " from track 1"});
}

}  // namespace

DecodedSwipe DecodeSwipe(const SwipeTracks& tracks, const CalendarDate& today) {
  const bool aamvaCard = IsAamvaCard(tracks);
  DecodedSwipe swipe;
  for (int number = 1; number <= 3; ++number) {
    swipe.tracks[number - 1] = DecodeTrack(number, tracks[number - 1], aamvaCard, today);
  }
  CompareTracks(swipe);
  if (!tracks.unrecognised.empty()) {
    swipe.unrecognised = UnrecognisedBytes{tracks.unrecognised, MaskDigitRuns(tracks.unrecognised)};
  }
  return swipe;
}

}  // namespace tavrel
