#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "card/card_mask.h"
#include "card/session_export.h"
#include "card/swipe_json.h"
#include "card/swipe_render.h"
#include "card/track_decoder.h"
#include "tests/card/card_test_util.h"

namespace tavrel {

namespace {

TEST(CardMask, NumbersKeepOnlyTheirEdges) {
  const std::pair<std::string, std::string> pans[] = {
      {"4111111111111111", "411111******1111"},
      {"378282246310005", "378282*****0005"},
      {"6221260000000000126", "622126*********0126"},
      {"123456789012", "********9012"},
      {"12345", "*2345"},
      {"1234", "****"},
      {"", ""},
  };
  for (const auto& [pan, masked] : pans) EXPECT_EQ(MaskPan(pan), masked) << pan;

  EXPECT_EQ(MaskLicence("A1234567"), "****4567");
  EXPECT_EQ(MaskLicence("123456789012345"), "***********2345");
  EXPECT_EQ(MaskLicence("1234"), "****");

  EXPECT_EQ(MaskSpacedPan("3782 822463 10005"), "3782 82**** *0005");
  EXPECT_EQ(MaskSpacedPan("4111-1111-1111-1111"), "4111-11**-****-1111");

  EXPECT_EQ(MaskDigitRuns(";4111111111111111&2912101?"), ";411111******1111&2912101?");
  EXPECT_EQ(MaskDigitRuns("12345678901=123456789012"), "12345678901=********9012");
  EXPECT_EQ(MaskDigitRuns("no digits"), "no digits");
}

// A bank card with its PAN on all three tracks, a licence whose number goes
// on after the birth date, and a mangled track 2 that no format fits.
std::vector<SwipeRecord> Session() {
  const CalendarDate today{2025, 6, 15};
  const auto time = std::chrono::system_clock::time_point{};
  return {
      {time, "/dev/ttyS0",
       DecodeSwipe(TracksOf("%B5500000000000004^DOE/JOHN^2912101?", ";5500000000000004=2912101?",
                            "+015500000000000004=7240000?"),
                   today)},
      {time, "USB-HID",
       DecodeSwipe(TracksOf("%TXAUSTIN^SMITH$JANE^456 ELM ST^?", ";6360151234567890123=30991975123145=?"), today)},
      {time, "/dev/ttyS0", DecodeSwipe(TracksOf("", ";4111111111111111&2912101?"), today)},
  };
}

using Rendering = std::pair<const char*, std::function<std::string(bool)>>;

// Every way a session leaves the decoder: the text view (as monitor --decode
// prints it), JSON lines, and the CSV and JSON exports.
std::vector<Rendering> Renderings(const std::vector<SwipeRecord>& session) {
  return {
      {"text",
       [&](bool reveal) {
         std::string all;
         for (const SwipeRecord& record : session) all += DecodedSwipeText(record.swipe, reveal);
         return all;
       }},
      {"JSON lines",
       [&](bool reveal) {
         std::string all;
         for (const SwipeRecord& record : session) all += SwipeJson(record, reveal) + "\n";
         return all;
       }},
      {"CSV export", [&](bool reveal) { return SessionCsv(session, reveal); }},
      {"JSON export", [&](bool reveal) { return SessionJson(session, reveal); }},
  };
}

TEST(CardMask, EveryRenderingMasksUnlessRevealed) {
  const std::vector<SwipeRecord> session = Session();
  const std::vector<Rendering> outputs = Renderings(session);
  const char* const secrets[] = {"5500000000000004", "123456789012345", "1234567890123", "4111111111111111"};
  for (const auto& [name, render] : outputs) {
    SCOPED_TRACE(name);
    const std::string masked = render(false);
    for (const char* secret : secrets) EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
    EXPECT_NE(masked.find("550000******0004"), std::string::npos);
    EXPECT_NE(masked.find("***********2345"), std::string::npos);
    EXPECT_NE(masked.find(";636015***********23=30991975123145=?"), std::string::npos);
    EXPECT_NE(masked.find(";411111******1111&2912101?"), std::string::npos);

    const std::string revealed = render(true);
    for (const char* secret : secrets) EXPECT_NE(revealed.find(secret), std::string::npos) << secret;
    EXPECT_EQ(revealed.find("******"), std::string::npos);
  }
}

// Every run of the number's digits one longer than the longest part its masked
// form keeps: each takes in a digit the mask hides.
std::vector<std::string> HiddenRuns(const std::string& number, const std::string& masked) {
  size_t kept = 0;
  for (size_t run = 0; const char c : masked) {
    run = c == kMaskChar ? 0 : run + 1;
    kept = std::max(kept, run);
  }
  std::vector<std::string> runs;
  for (size_t at = 0; at + kept < number.size(); ++at) runs.push_back(number.substr(at, kept + 1));
  return runs;
}

// A card or licence number shows in no rendering, whichever track holds it
// and whether or not the track's layout has a place for it.
TEST(CardMask, NoRenderingShowsANumberWhereverItSits) {
  const std::string kLicenceTrack1 = "%CASAN FRANCISCODOE$JOHN$Q^123 MAIN ST^?";
  const std::string kLicenceTrack2 = ";6360141234567=290719800615=?";
  SwipeTracks unrecognised;
  unrecognised.unrecognised = "\x02" "CARD 5413330089600010 END\x03";
  struct Case {
    const char* name;
    SwipeTracks tracks;
    std::string number;
    std::string masked;  // as a number, to tell which of its digits are hidden
  };
  const Case cases[] = {
      {"bank card, the PAN on all three tracks",
       TracksOf("%B5413330089600010^DOE/JOHN^2912101?", ";5413330089600010=2912101?", "+015413330089600010=1234?"),
       "5413330089600010", "541333******0010"},
      {"licence with track 3 in the bank card layout",
       TracksOf(kLicenceTrack1, ";6360141234567890=290719800615?", "+016360141234567890=1234?"), "6360141234567890",
       "636014******7890"},
      {"licence with its ID number on track 3",
       TracksOf(kLicenceTrack1, ";6360149876543210=290719800615?",
                "%!!"
                "95404      "      // postal code
                "C "               // class
                "              "   // restrictions, endorsements
                "M601150BRNBLU"    // sex, height, weight, hair, eyes
                "9876543210"       // ID number
                "                ?"),
       "9876543210", "******3210"},
      {"licence whose track 3 holds a card number across its fields",
       TracksOf(kLicenceTrack1, kLicenceTrack2, "%!!5413330089600010   C?"), "5413330089600010", "541333******0010"},
      {"licence whose track 1 holds a card number across city and name",
       TracksOf("%XY5413330089600010^1 MAIN ST^?", kLicenceTrack2), "5413330089600010", "541333******0010"},
      {"track 3 holding track 2's data, its first digits read as a format code",
       TracksOf("", "", "+5413330089600010=2912101?"), "5413330089600010", "541333******0010"},
      {"track 1 with spaces in its PAN", TracksOf("%B3782 822463 10005^DOE/JOHN^2912101?"), "378282246310005",
       "378282*****0005"},
      {"track 3 without a PAN, a number after it", TracksOf("", "", "+01=5413330089600010?"), "5413330089600010",
       "541333******0010"},
      {"track 2 of no known format", TracksOf("", ";5413330089600010&2912101?"), "5413330089600010",
       "541333******0010"},
      {"a failed track", [] {
         SwipeTracks tracks = TracksOf("", "!");
         tracks[1].text = "E5413330089600010";
         return tracks;
       }(),
       "5413330089600010", "541333******0010"},
      {"bytes in which no track was found", unrecognised, "5413330089600010", "541333******0010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SwipeRecord> session = {
        {std::chrono::system_clock::time_point{}, "/dev/ttyS0", DecodeSwipe(c.tracks, CalendarDate{2025, 6, 15})}};
    for (const auto& [name, render] : Renderings(session)) {
      SCOPED_TRACE(name);
      // A number whose digits are set apart by spaces shows as much as one
      // written whole.
      std::string masked = render(false);
      std::erase(masked, ' ');
      std::vector<std::string> shown;
      for (const std::string& run : HiddenRuns(c.number, c.masked)) {
        if (masked.find(run) != std::string::npos) shown.push_back(run);
      }
      EXPECT_EQ(shown, std::vector<std::string>{}) << masked;
      std::string revealed = render(true);
      std::erase(revealed, ' ');
      EXPECT_NE(revealed.find(c.number), std::string::npos) << "revealed whole";
    }
  }
}

}  // namespace

}  // namespace tavrel
