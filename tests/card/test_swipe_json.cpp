#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "card/calendar_date.h"
#include "card/session_export.h"
#include "card/swipe_json.h"
#include "card/track_decoder.h"
#include "tests/card/card_test_util.h"
#include "tests/ctl/json_reader.h"

namespace tavrel {

namespace {

using namespace std::chrono;

constexpr CalendarDate kToday{2025, 6, 15};
const system_clock::time_point kTime = sys_days{2025y / January / 31} + 12h + 34min + 56s + 789ms;

TEST(CalendarDate, UtcDateAndTimeText) {
  EXPECT_EQ(UtcTimeText(kTime), "2025-01-31T12:34:56.789Z");
  const CalendarDate leap = UtcDate(sys_days{2024y / February / 29} + 23h + 59min);
  EXPECT_EQ(leap.year, 2024);
  EXPECT_EQ(leap.month, 2);
  EXPECT_EQ(leap.day, 29);
}

TEST(SwipeJson, OneLineThatParsesBackToEveryPart) {
  const SwipeRecord record{kTime, "/dev/tty\"S0\\\n",
                           DecodeSwipe(TracksOf("%B4111111111111111^DOE/JOHN^2912101?", "!", "+AB\x01\xE9?"), kToday)};
  const std::string line = SwipeJson(record, false);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto json = JsonReader::Parse(line);
  ASSERT_TRUE(json) << line;
  const JsonReader::Flat expected = {
      {"time", "2025-01-31T12:34:56.789Z"},
      {"reader", "/dev/tty\"S0\\\n"},
      {"tracks.0.track", "1"},
      {"tracks.0.status", "good"},
      {"tracks.0.format", "iso7813"},
      {"tracks.0.verdict", "ok"},
      {"tracks.0.text", "%B411111******1111^DOE/JOHN^2912101?"},
      {"tracks.0.fields.pan", "411111******1111"},
      {"tracks.0.fields.name", "DOE/JOHN"},
      {"tracks.0.fields.expiry", "2029-12"},
      {"tracks.0.fields.service_code", "101"},
      {"tracks.0.checks.0.name", "length"},
      {"tracks.0.checks.0.verdict", "ok"},
      {"tracks.0.checks.0.text", "37 of 79 characters, sentinels and LRC included"},
      {"tracks.0.checks.1.name", "characters"},
      {"tracks.0.checks.1.verdict", "ok"},
      {"tracks.0.checks.1.text", "all fit track 1"},
      {"tracks.0.checks.2.name", "end_sentinel"},
      {"tracks.0.checks.2.verdict", "ok"},
      {"tracks.0.checks.2.text", "present"},
      {"tracks.0.checks.3.name", "luhn"},
      {"tracks.0.checks.3.verdict", "ok"},
      {"tracks.0.checks.3.text", "check digit fits"},
      {"tracks.0.checks.4.name", "expiry"},
      {"tracks.0.checks.4.verdict", "ok"},
      {"tracks.0.checks.4.text", "valid through 2029-12"},
      {"tracks.0.checks.5.name", "service_code"},
      {"tracks.0.checks.5.verdict", "ok"},
      {"tracks.0.checks.5.text", "1: international, 0: normal, 1: no restrictions"},
      {"tracks.1.track", "2"},
      {"tracks.1.status", "failed"},
      {"tracks.1.format", "raw"},
      {"tracks.1.verdict", "error"},
      {"tracks.1.text", ""},
      {"tracks.1.fields", "{}"},
      {"tracks.1.checks.0.name", "read"},
      {"tracks.1.checks.0.verdict", "error"},
      {"tracks.1.checks.0.text", "the reader reported this track as failed"},
      {"tracks.2.track", "3"},
      {"tracks.2.status", "good"},
      {"tracks.2.format", "raw"},
      {"tracks.2.verdict", "error"},
      {"tracks.2.text", "+AB\x01\xE9?"},
      {"tracks.2.fields", "{}"},
      {"tracks.2.checks.0.name", "length"},
      {"tracks.2.checks.0.verdict", "ok"},
      {"tracks.2.checks.0.text", "7 of 107 characters, sentinels and LRC included"},
      {"tracks.2.checks.1.name", "characters"},
      {"tracks.2.checks.1.verdict", "error"},
      {"tracks.2.checks.1.text",
       "\\x01, \\xE9 cannot be on track 3, which holds only capitals, digits and punctuation: a keyboard layout may "
       "be changing the data"},
      {"tracks.2.checks.2.name", "end_sentinel"},
      {"tracks.2.checks.2.verdict", "ok"},
      {"tracks.2.checks.2.text", "present"},
  };
  EXPECT_EQ(*json, expected);
}

TEST(SwipeJson, LeavesOutAbsentTracks) {
  const auto json =
      JsonReader::Parse(SwipeJson({kTime, "USB-HID", DecodeSwipe(TracksOf("", "", "+0123?"), kToday)}, true));
  ASSERT_TRUE(json);
  EXPECT_EQ(json->at("tracks.0.track"), "3");
  EXPECT_EQ(json->count("tracks.1.track"), 0u);
  const auto none = JsonReader::Parse(SwipeJson({kTime, "USB-HID", DecodeSwipe(TracksOf(""), kToday)}, true));
  EXPECT_EQ(none->at("tracks"), "[]");
  EXPECT_EQ(none->count("unrecognised"), 0u);
}

TEST(SessionExport, CsvQuotesWhereNeeded) {
  const std::vector<SwipeRecord> session = {
      {kTime, "reader, first", DecodeSwipe(TracksOf("%B4111111111111111^DOE\"JOHN^^^?", "", "!"), kToday)},
  };
  const std::string csv = SessionCsv(session, false);
  EXPECT_EQ(csv,
            "time,reader,track1_status,track1_format,track1_text,track1_fields,track1_checks,track2_status,"
            "track2_format,track2_text,track2_fields,track2_checks,track3_status,track3_format,track3_text,"
            "track3_fields,track3_checks,unrecognised\r\n"
            "2025-01-31T12:34:56.789Z,\"reader, first\",good,iso7813,\"%B411111******1111^DOE\"\"JOHN^^^?\","
            "\"pan=411111******1111; name=DOE\"\"JOHN\","
            "\"length: ok (32 of 79 characters, sentinels and LRC included); characters: ok (all fit track 1); "
            "end_sentinel: ok (present); luhn: ok (check digit fits); expiry: ok (not on the card); "
            "service_code: ok (not on the card)\","
            "absent,,,,,failed,raw,,,read: error (the reader reported this track as failed),\r\n");
}

// Bytes that fit no track: the JSON's "unrecognised" and the CSV's last column,
// every track's status unrecognised; masked as card numbers are.
TEST(SessionExport, BytesThatFitNoTrackAreKeptInBothForms) {
  SwipeTracks tracks;
  tracks.unrecognised = "XYZ4111111111111111,\r\n";
  const std::vector<SwipeRecord> session = {{kTime, "/dev/ttyS0", DecodeSwipe(tracks, kToday)}};

  const auto json = JsonReader::Parse(SwipeJson(session[0], false));
  ASSERT_TRUE(json);
  EXPECT_EQ(json->at("tracks"), "[]");
  EXPECT_EQ(json->at("unrecognised"), "XYZ411111******1111,\r\n");
  EXPECT_EQ(JsonReader::Parse(SwipeJson(session[0], true))->at("unrecognised"), "XYZ4111111111111111,\r\n");
  EXPECT_EQ(JsonReader::Parse(SessionJson(session, false))->at("0.unrecognised"), "XYZ411111******1111,\r\n");

  EXPECT_EQ(SessionCsv(session, false).substr(SessionCsv(session, false).find("\r\n") + 2),
            "2025-01-31T12:34:56.789Z,/dev/ttyS0,unrecognised,,,,,unrecognised,,,,,unrecognised,,,,,"
            "\"XYZ411111******1111,\\x0D\\x0A\"\r\n");
}

TEST(SessionExport, JsonIsAnArrayOfTheSwipes) {
  const std::vector<SwipeRecord> session = {
      {kTime, "/dev/ttyS0", DecodeSwipe(TracksOf("", ";4111111111111111=2912101?"), kToday)},
      {kTime + 1s, "USB-HID", DecodeSwipe(TracksOf("", "!"), kToday)},
  };
  const auto json = JsonReader::Parse(SessionJson(session, true));
  ASSERT_TRUE(json);
  EXPECT_EQ(json->at("0.reader"), "/dev/ttyS0");
  EXPECT_EQ(json->at("0.tracks.0.fields.pan"), "4111111111111111");
  EXPECT_EQ(json->at("1.time"), "2025-01-31T12:34:57.789Z");
  EXPECT_EQ(json->at("1.tracks.0.status"), "failed");
  EXPECT_EQ(JsonReader::Parse(SessionJson({}, false))->at(""), "[]");
}

}  // namespace

}  // namespace tavrel
