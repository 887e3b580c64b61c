#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "card/swipe_text.h"

namespace tavrel {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(SwipeText, SerialBytesAsTextAndHex) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* text;
    const char* hex;
    const char* whole = nullptr;  // with every zero byte shown; the text when the same
  };
  const Case cases[] = {
      {"seven characters and CR LF", Of("ABC1234\r\n"), "ABC1234[CR][LF]\r\n", "41424331323334" "0D0A\r\n"},
      {"a first byte LF gets no break", Of("\n;12?"), "[LF];12?", "0A3B31323F"},
      {"LF without CR", Of("A\n\rB"), "A[LF][CR]B", "410A0D42"},
      {"a zero byte ends the text only", Bytes{'%', 'B', 0x00, 'C', 0x0D, 0x0A}, "%B", "2542004" "30D0A\r\n",
       "%B[NUL]C[CR][LF]\r\n"},
      {"a zero byte first", Bytes{0x00, 'A'}, "", "0041", "[NUL]A"},
      {"0x10 is BLE, 0x1F US", Bytes{0x10, 0x1F, 0x7F}, "[BLE][US]\x7F", "101F7F"},
      {"high bytes pass through", Bytes{0xE9, 0x20}, "\xE9 ", "E920"},
      {"nothing", Bytes{}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SwipeAsText(c.bytes), c.text);
    EXPECT_EQ(SwipeAsHex(c.bytes), c.hex);
    EXPECT_EQ(SwipeAsText(c.bytes, ZeroByte::Shown), c.whole != nullptr ? c.whole : c.text);
  }
}

CardData Card(uint32_t encodeType, uint32_t status) {
  CardData card{};
  card.CardEncodeType = encodeType;
  card.CardStatus = status;
  return card;
}

void SetTrack(CardData& card, int track, const std::string& text, uint32_t decodeStatus = 0) {
  std::memcpy(card.TrackData[track], text.data(), text.size());
  card.TrackLength[track] = static_cast<uint32_t>(text.size());
  card.TrackDecodeStatus[track] = decodeStatus;
}

TEST(SwipeText, HidCardSummaryShowsTypeDirectionAndTracks) {
  CardData card = Card(1, 0);
  SetTrack(card, 0, "%B6011000990911111^DOE/JOHN^2512?");
  SetTrack(card, 1, ";garbage?", 3);
  EXPECT_EQ(HidCardSummary(card),
            "Card Encode Type = AAMVA,  Swipe Direction = Withdrawal\r\n\r\n"
            "Track 1 = %B6011000990911111^DOE/JOHN^2512?\r\n\r\n"
            "Track 2 = Error\r\n\r\n"
            "Track 3 = \r\n\r\n");
}

TEST(SwipeText, EncodeTypesAndDirections) {
  EXPECT_STREQ(CardEncodeTypeName(0), "ISO");
  EXPECT_STREQ(CardEncodeTypeName(6), "NONE");
  EXPECT_STREQ(CardEncodeTypeName(7), "");
  EXPECT_STREQ(CardEncodeTypeName(0xFFFFFFFF), "");
  EXPECT_STREQ(SwipeDirectionName(0), "Withdrawal");
  EXPECT_STREQ(SwipeDirectionName(1), "Insert");
  EXPECT_STREQ(SwipeDirectionName(255), "Insert");
}

TEST(SwipeText, LongTracksWrapAfter106Characters) {
  const std::string track(106, 'x');
  CardData card = Card(0, 1);
  SetTrack(card, 2, track + "Y");
  const std::string summary = HidCardSummary(card);
  EXPECT_NE(summary.find("Track 3 = " + track + "\r\n\r\n          Y\r\n\r\n"), std::string::npos) << summary;

  // The break follows the reported length, not the text: a short line whose
  // length says more gets the break and the spaces at its end.
  CardData shortText = Card(0, 1);
  SetTrack(shortText, 0, "abc");
  shortText.TrackLength[0] = 120;
  EXPECT_NE(HidCardSummary(shortText).find("Track 1 = abc\r\n\r\n\r\n\r\n          Track 2 = "), std::string::npos);

  // A track that fills its whole array is shown without reading past it.
  CardData full = Card(0, 1);
  std::memset(full.TrackData[1], 'z', kTrackDataCapacity);
  full.TrackLength[1] = kTrackDataCapacity;
  const std::string text = HidCardSummary(full);
  EXPECT_NE(text.find(std::string(106, 'z') + "\r\n\r\n          " + std::string(22, 'z') + "\r\n\r\n"), std::string::npos);
}

}  // namespace

}  // namespace tavrel
