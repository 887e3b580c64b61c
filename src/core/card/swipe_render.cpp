#include "card/swipe_render.h"

#include "diag/format.h"
#include "diag/text_escape.h"

namespace tavrel {

namespace {

constexpr int kNameColumn = 14;

// "ok", "1 warning", "2 errors, 1 warning".
std::string Summary(const DecodedTrack& track) {
  int errors = 0;
  int warnings = 0;
  for (const TrackCheck& check : track.checks) {
    if (check.verdict == Verdict::Error) ++errors;
    if (check.verdict == Verdict::Warning) ++warnings;
  }
  if (errors == 0 && warnings == 0) return "ok";
  std::string text;
  if (errors > 0) text = FormatText("%d error%s", errors, errors == 1 ? "" : "s");
  if (errors > 0 && warnings > 0) text += ", ";
  if (warnings > 0) text += FormatText("%d warning%s", warnings, warnings == 1 ? "" : "s");
  return text;
}

void AppendLine(std::string& out, const std::string& label, const std::string& value) {
  out += FormatText("  %-*s %s\n", kNameColumn, label.c_str(), EscapeBytes(value).c_str());
}

void AppendTrack(std::string& out, const DecodedTrack& track, bool reveal) {
  if (track.status == TrackStatus::Absent) {
    out += FormatText("Track %d: absent\n", track.number);
    return;
  }
  if (track.status == TrackStatus::Failed) {
    out += FormatText("Track %d: failed\n", track.number);
  } else {
    out += FormatText("Track %d (%s): %s\n", track.number, TrackFormatName(track.format), Summary(track).c_str());
  }
  if (!track.text.empty()) AppendLine(out, "text", track.ShownText(reveal));
  for (const TrackField& field : track.fields) AppendLine(out, field.name, field.Shown(reveal));
  for (const TrackCheck& check : track.checks) {
    out +=
        FormatText("  %-7s %-*s %s\n", VerdictName(check.verdict), kNameColumn, check.name.c_str(), check.text.c_str());
  }
}

}  // namespace

std::string DecodedSwipeText(const DecodedSwipe& swipe, bool reveal) {
  std::string out;
  if (swipe.unrecognised) {
    // In place of the three tracks, none of which was found.
    out += "Unrecognised (raw): fits no track\n";
    AppendLine(out, "text", swipe.unrecognised->ShownText(reveal));
    return out;
  }
  for (const DecodedTrack& track : swipe.tracks) AppendTrack(out, track, reveal);
  return out;
}

}  // namespace tavrel
