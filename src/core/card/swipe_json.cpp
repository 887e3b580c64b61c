#include "card/swipe_json.h"

#include "card/calendar_date.h"
#include "diag/format.h"
#include "diag/text_escape.h"

namespace tavrel {

namespace {

std::string FieldsJson(const DecodedTrack& track, bool reveal) {
  std::string json = "{";
  for (const TrackField& field : track.fields) {
    if (json.size() > 1) json += ",";
    json += JsonString(field.name) + ":" + JsonString(field.Shown(reveal));
  }
  return json + "}";
}

std::string ChecksJson(const DecodedTrack& track) {
  std::string json = "[";
  for (const TrackCheck& check : track.checks) {
    if (json.size() > 1) json += ",";
    json += "{\"name\":" + JsonString(check.name) + ",\"verdict\":\"" + VerdictName(check.verdict) +
            "\",\"text\":" + JsonString(check.text) + "}";
  }
  return json + "]";
}

std::string TrackJson(const DecodedTrack& track, bool reveal) {
  return FormatText("{\"track\":%d,\"status\":\"%s\",\"format\":\"%s\",\"verdict\":\"%s\",\"text\":", track.number,
                    TrackStatusName(track.status), TrackFormatName(track.format), VerdictName(track.Overall())) +
         JsonString(track.ShownText(reveal)) + ",\"fields\":" + FieldsJson(track, reveal) +
         ",\"checks\":" + ChecksJson(track) + "}";
}

}  // namespace

std::string SwipeJson(const SwipeRecord& record, bool reveal) {
  std::string tracks;
  for (const DecodedTrack& track : record.swipe.tracks) {
    if (track.status == TrackStatus::Absent) continue;
    if (!tracks.empty()) tracks += ",";
    tracks += TrackJson(track, reveal);
  }
  std::string unrecognised;
  if (record.swipe.unrecognised) {
    unrecognised = ",\"unrecognised\":" + JsonString(record.swipe.unrecognised->ShownText(reveal));
  }
  return "{\"time\":" + JsonString(UtcTimeText(record.time)) + ",\"reader\":" + JsonString(record.reader) +
         ",\"tracks\":[" + tracks + "]" + unrecognised + "}";
}

}  // namespace tavrel
