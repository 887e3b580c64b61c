#include "card/decoded_swipe.h"

#include <algorithm>

namespace tavrel {

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Warning:
      return "warning";
    case Verdict::Error:
      return "error";
    case Verdict::Ok:
      break;
  }
  return "ok";
}

const char* TrackFormatName(TrackFormat format) {
  switch (format) {
    case TrackFormat::Iso7813:
      return "iso7813";
    case TrackFormat::Iso4909:
      return "iso4909";
    case TrackFormat::Aamva:
      return "aamva";
    case TrackFormat::Raw:
      break;
  }
  return "raw";
}

Verdict DecodedTrack::Overall() const {
  Verdict worst = Verdict::Ok;
  for (const TrackCheck& check : checks) worst = std::max(worst, check.verdict);
  return worst;
}

const TrackField* DecodedTrack::Field(std::string_view name) const {
  const auto it = std::find_if(fields.begin(), fields.end(), [&](const TrackField& f) { return f.name == name; });
  return it == fields.end() ? nullptr : &*it;
}

}  // namespace tavrel
