#include "card/session_export.h"

#include "card/calendar_date.h"
#include "card/swipe_json.h"
#include "diag/format.h"
#include "diag/text_escape.h"

namespace tavrel {

namespace {

std::string Cell(const std::string& text) {
  const std::string safe = EscapeBytes(text);
  if (safe.find_first_of(",\"") == std::string::npos) return safe;
  std::string quoted = "\"";
  for (const char c : safe) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string FieldsText(const DecodedTrack& track, bool reveal) {
  std::string text;
  for (const TrackField& field : track.fields) {
    if (!text.empty()) text += "; ";
    text += field.name + "=" + field.Shown(reveal);
  }
  return text;
}

std::string ChecksText(const DecodedTrack& track) {
  std::string text;
  for (const TrackCheck& check : track.checks) {
    if (!text.empty()) text += "; ";
    text += check.name + ": " + VerdictName(check.verdict) + " (" + check.text + ")";
  }
  return text;
}

std::string TrackCells(const DecodedSwipe& swipe, const DecodedTrack& track, bool reveal) {
  if (swipe.unrecognised) return ",unrecognised,,,,";
  if (track.status == TrackStatus::Absent) return ",absent,,,,";
  return std::string(",") + TrackStatusName(track.status) + "," + TrackFormatName(track.format) + "," +
         Cell(track.ShownText(reveal)) + "," + Cell(FieldsText(track, reveal)) + "," + Cell(ChecksText(track));
}

}  // namespace

std::string SessionCsv(std::span<const SwipeRecord> swipes, bool reveal) {
  std::string csv = "time,reader";
  for (int number = 1; number <= 3; ++number) {
    csv += FormatText(",track%d_status,track%d_format,track%d_text,track%d_fields,track%d_checks", number, number,
                      number, number, number);
  }
  csv += ",unrecognised\r\n";
  for (const SwipeRecord& record : swipes) {
    const DecodedSwipe& swipe = record.swipe;
    csv += UtcTimeText(record.time) + "," + Cell(record.reader);
    for (const DecodedTrack& track : swipe.tracks) csv += TrackCells(swipe, track, reveal);
    csv += "," + (swipe.unrecognised ? Cell(swipe.unrecognised->ShownText(reveal)) : std::string()) + "\r\n";
  }
  return csv;
}

std::string SessionJson(std::span<const SwipeRecord> swipes, bool reveal) {
  std::string json = "[";
  for (const SwipeRecord& record : swipes) {
    json += json.size() > 1 ? ",\n" : "\n";
    json += SwipeJson(record, reveal);
  }
  return json + "\n]\n";
}

}  // namespace tavrel
