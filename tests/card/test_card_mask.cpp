#include <gtest/gtest.h>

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

TEST(CardMask, EveryRenderingMasksUnlessRevealed) {
  const std::vector<SwipeRecord> session = Session();
  const std::pair<const char*, std::function<std::string(bool)>> outputs[] = {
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

}  // namespace

}  // namespace tavrel
