// What the track decoder makes of a swipe: per track its format, its fields
// and the checks it passed or failed, each with a verdict and a short reason.
// Card and licence numbers are kept whole and masked side by side, so that
// every rendering chooses between them with one flag.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/swipe_tracks.h"

namespace tavrel {

enum class Verdict { Ok, Warning, Error };

// "ok", "warning", "error".
const char* VerdictName(Verdict verdict);

enum class TrackFormat { Iso7813, Iso4909, Aamva, Raw };

// "iso7813", "iso4909", "aamva", "raw".
const char* TrackFormatName(TrackFormat format);

struct TrackCheck {
  std::string name;  // "luhn", "expiry", ...
  Verdict verdict = Verdict::Ok;
  std::string text;  // the reason, never holding a card or licence number
};

struct TrackField {
  std::string name;    // "pan", "name", "expiry", ...
  std::string value;   // whole
  std::string masked;  // as shown unless revealed; the value itself for a field that hides nothing

  const std::string& Shown(bool reveal) const { return reveal ? value : masked; }
};

struct DecodedTrack {
  int number = 0;  // 1, 2 or 3
  TrackStatus status = TrackStatus::Absent;
  TrackFormat format = TrackFormat::Raw;
  std::string text;        // as the reader sent it
  // The same with its card or licence number masked; where its layout names
  // none, with every run of digits long enough for a card number masked.
  std::string maskedText;
  std::vector<TrackField> fields;
  std::vector<TrackCheck> checks;

  const std::string& ShownText(bool reveal) const { return reveal ? text : maskedText; }
  // The worst verdict of its checks; Ok without checks.
  Verdict Overall() const;
  // The field of that name, or nullptr.
  const TrackField* Field(std::string_view name) const;
};

// The bytes of a swipe in which no track was found, kept as a raw entry.
struct UnrecognisedBytes {
  std::string text;        // as the reader sent them
  std::string maskedText;  // the same with every run of digits long enough for a card number masked

  const std::string& ShownText(bool reveal) const { return reveal ? text : maskedText; }
};

struct DecodedSwipe {
  std::array<DecodedTrack, 3> tracks;  // tracks 1, 2, 3
  // Set when no track was found in what came; the tracks are then all absent.
  std::optional<UnrecognisedBytes> unrecognised;
};

}  // namespace tavrel
