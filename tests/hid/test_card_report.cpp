// Reading a swiped card from the reader's input report into CardData.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "card/card_data.h"
#include "link/usb_hid.h"
#include "sim/sim_hid_backend.h"
#include "sim/sim_hid_report.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"

namespace {

// The twelve usages in the order they are read.
constexpr uint16_t kReadOrder[12] = {
    UID_SEQUENCE_COUNTER,      UID_CARD_ENCODE_TYPE, UID_CARD_STATUS, UID_TRACK_1_DECODE_STATUS,
    UID_TRACK_2_DECODE_STATUS, UID_TRACK_3_DECODE_STATUS, UID_TRACK_1_LEN, UID_TRACK_2_LEN,
    UID_TRACK_3_LEN,           UID_TRACK_1_DATA,     UID_TRACK_2_DATA, UID_TRACK_3_DATA,
};

// The bytes of field `index` (in read order) of a card record.
std::vector<uint8_t> FieldBytes(const CardData& card, size_t index) {
  const uint32_t* values[9] = {&card.SequenceCounter,      &card.CardEncodeType,       &card.CardStatus,
                               &card.TrackDecodeStatus[0], &card.TrackDecodeStatus[1], &card.TrackDecodeStatus[2],
                               &card.TrackLength[0],       &card.TrackLength[1],       &card.TrackLength[2]};
  const uint8_t* bytes = index < 9 ? reinterpret_cast<const uint8_t*>(values[index]) : card.TrackData[index - 9];
  return {bytes, bytes + (index < 9 ? sizeof(uint32_t) : kTrackDataCapacity)};
}

// A card report descriptor laid out as the reader's (report ID 2, nine 8-bit
// values, three 128-element arrays), with one usage swapped for an unknown one.
std::vector<uint8_t> CardDescriptorWithout(uint16_t missing) {
  std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, kCardReportId,
                            0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
  for (size_t i = 0; i < 12; ++i) {
    const uint8_t usage = static_cast<uint8_t>(kReadOrder[i] == missing ? kUsageUnassigned : kReadOrder[i]);
    d.insert(d.end(), {0x09, usage, 0x95, static_cast<uint8_t>(i < 9 ? 1 : kTrackDataElements), 0x81, 0x02});
  }
  d.push_back(0xC0);
  return d;
}

SimCard SampleCard() {
  SimCard card;
  card.tracks = {SimTrack::Text("%B4111111111111111^DOE/JOHN^2512?"), SimTrack::Text(";4111111111111111=2512?"),
                 SimTrack::Failure()};
  card.encodeType = 1;
  card.cardStatus = 0;
  return card;
}

class CardReportTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    SetHidOpenPause(NoPause);
  }

  SimHidBackend& OpenReader(SimHidFaults faults = {}) {
    sim_ = std::make_unique<SimHidBackend>();
    sim_->SetHidFaults(faults);
    SetHidBackend(sim_.get());
    EXPECT_EQ(OpenHidPort(), 0);
    return *sim_;
  }

  // Swipes the card and reads its report into `report`.
  void SwipeAndRead(SimHidBackend& sim, const SimCard& card, std::vector<uint8_t>& report) {
    report.assign(1024, 0);
    sim.Swipe(card);
    ASSERT_TRUE(mHIDPort.ReadInputReport(report));
  }

  // Uses a hand-made descriptor for the open port.
  static void UseDescriptor(const std::vector<uint8_t>& descriptor) {
    mHIDPort.PreparsedData = ParseReportDescriptor(descriptor);
    ASSERT_TRUE(mHIDPort.PreparsedData);
    mHIDPort.Caps = mHIDPort.PreparsedData->Caps();
  }

  std::unique_ptr<SimHidBackend> sim_;
};

TEST_F(CardReportTest, SwipedCardIsReadWhole) {
  SimHidBackend& sim = OpenReader();
  ASSERT_TRUE(mHIDPort.LookupTrackCaps());
  EXPECT_EQ(std::vector<uint16_t>(mHIDPort.TrackDataSize, mHIDPort.TrackDataSize + 3),
            (std::vector<uint16_t>{128, 128, 128}));

  std::vector<uint8_t> report;
  SwipeAndRead(sim, SampleCard(), report);
  ASSERT_TRUE(mHIDPort.ParseCardReport(report));
  const CardData& card = mHIDPort.CardData;
  EXPECT_EQ(card.SequenceCounter, report[1]);
  EXPECT_EQ(card.CardEncodeType, 1u);
  EXPECT_EQ(card.CardStatus, 0u);
  EXPECT_EQ(card.TrackDecodeStatus[0], 0u);
  EXPECT_EQ(card.TrackDecodeStatus[2], 1u);
  EXPECT_EQ(card.TrackLength[0], 33u);
  EXPECT_EQ(card.TrackLength[1], 23u);
  EXPECT_EQ(card.TrackLength[2], 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(card.TrackData[0]), "%B4111111111111111^DOE/JOHN^2512?");
  EXPECT_STREQ(reinterpret_cast<const char*>(card.TrackData[1]), ";4111111111111111=2512?");
  EXPECT_EQ(card.TrackData[2][0], 0);

  // The next card replaces the first one's values.
  SimCard second;
  second.tracks[1] = SimTrack::Text(";99?");
  SwipeAndRead(sim, second, report);
  ASSERT_TRUE(mHIDPort.ParseCardReport(report));
  EXPECT_EQ(card.CardStatus, 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(card.TrackData[0]), "");
  EXPECT_STREQ(reinterpret_cast<const char*>(card.TrackData[1]), ";99?");
}

TEST_F(CardReportTest, ReaderWithoutTrack2Data) {
  SimHidFaults faults;
  faults.withoutTrack2Data = true;
  SimHidBackend& sim = OpenReader(faults);
  EXPECT_FALSE(mHIDPort.LookupTrackCaps());
  EXPECT_EQ(mHIDPort.Message, "HidP_GetSpecificValueCaps Failed to find Track 2 data usage");
  EXPECT_EQ(std::vector<uint16_t>(mHIDPort.TrackDataSize, mHIDPort.TrackDataSize + 3),
            (std::vector<uint16_t>{128, 0, 0}));

  std::vector<uint8_t> report;
  SwipeAndRead(sim, SampleCard(), report);
  EXPECT_FALSE(mHIDPort.ParseCardReport(report));
  EXPECT_EQ(mHIDPort.Message, "HidP_GetUsageValueArray Failed on UID_TRACK_2_DATA");
  // Everything read before the failing usage holds the new card.
  EXPECT_EQ(mHIDPort.CardData.CardEncodeType, 1u);
  EXPECT_EQ(mHIDPort.CardData.TrackLength[1], 23u);
  EXPECT_STREQ(reinterpret_cast<const char*>(mHIDPort.CardData.TrackData[0]), "%B4111111111111111^DOE/JOHN^2512?");
  EXPECT_EQ(mHIDPort.CardData.TrackData[1][0], 0);
}

TEST_F(CardReportTest, LookupStopsAtTheFirstMissingTrack) {
  struct Case {
    uint16_t missing;
    const char* message;
    std::vector<uint16_t> sizes;
  };
  const Case cases[] = {
      {UID_TRACK_1_DATA, "HidP_GetSpecificValueCaps Failed to find Track 1 data usage", {0, 0, 0}},
      {UID_TRACK_3_DATA, "HidP_GetSpecificValueCaps Failed to find Track 3 data usage", {128, 128, 0}},
  };
  OpenReader();
  for (const Case& c : cases) {
    std::memset(mHIDPort.TrackDataSize, 0, sizeof mHIDPort.TrackDataSize);
    UseDescriptor(CardDescriptorWithout(c.missing));
    EXPECT_FALSE(mHIDPort.LookupTrackCaps());
    EXPECT_EQ(mHIDPort.Message, c.message);
    EXPECT_EQ(std::vector<uint16_t>(mHIDPort.TrackDataSize, mHIDPort.TrackDataSize + 3), c.sizes);
  }
  // Without a descriptor nothing is found.
  mHIDPort.PreparsedData.reset();
  EXPECT_FALSE(mHIDPort.LookupTrackCaps());
  EXPECT_EQ(mHIDPort.Message, "HidP_GetSpecificValueCaps Failed to find Track 1 data usage");
}

TEST_F(CardReportTest, ParseStopsAtTheFirstUsageThatCannotBeRead) {
  const char* const messages[12] = {
      "HidP_GetUsageValue Failed on UID_SEQUENCE_COUNTER",
      "HidP_GetUsageValue Failed on UID_CARD_ENCODE_TYPE",
      "HidP_GetUsageValue Failed on UID_CARD_STATUS",
      "HidP_GetUsageValue Failed on UID_TRACK_1_DECODE_STATUS",
      "HidP_GetUsageValue Failed on UID_TRACK_2_DECODE_STATUS",
      "HidP_GetUsageValue Failed on UID_TRACK_3_DECODE_STATUS",
      "HidP_GetUsageValue Failed on UID_TRACK_1_LEN",
      "HidP_GetUsageValue Failed on UID_TRACK_2_LEN",
      "HidP_GetUsageValue Failed on UID_TRACK_3_LEN",
      "HidP_GetUsageValueArray Failed on UID_TRACK_1_DATA",
      "HidP_GetUsageValueArray Failed on UID_TRACK_2_DATA",
      "HidP_GetUsageValueArray Failed on UID_TRACK_3_DATA",
  };
  SimCard card = SampleCard();
  card.tracks[2] = SimTrack::Text(";777?");
  const std::vector<uint8_t> report = BuildCardReport(card, 9);
  OpenReader();
  for (size_t missing = 0; missing < 12; ++missing) {
    SCOPED_TRACE(messages[missing]);
    UseDescriptor(CardDescriptorWithout(kReadOrder[missing]));
    for (uint16_t& size : mHIDPort.TrackDataSize) size = kTrackDataElements;
    std::memset(&mHIDPort.CardData, 0xAA, sizeof mHIDPort.CardData);
    const CardData before = mHIDPort.CardData;

    EXPECT_FALSE(mHIDPort.ParseCardReport(report));
    EXPECT_EQ(mHIDPort.Message, messages[missing]);
    for (size_t field = 0; field < 12; ++field) {
      const bool kept = FieldBytes(mHIDPort.CardData, field) == FieldBytes(before, field);
      EXPECT_EQ(kept, field >= missing) << "field " << field;
    }
  }
}

TEST_F(CardReportTest, ReportThatIsNotTheCardsLeavesTheCardAlone) {
  struct Case {
    const char* name;
    uint8_t reportID;
    size_t length;
  };
  const Case cases[] = {
      {"other report ID", 3, kCardReportLength},
      {"shorter than the input report", kCardReportId, kCardReportLength - 1},
  };
  SimHidBackend& sim = OpenReader();
  mHIDPort.LookupTrackCaps();
  std::vector<uint8_t> report;
  SwipeAndRead(sim, SampleCard(), report);
  ASSERT_TRUE(mHIDPort.ParseCardReport(report));
  const CardData before = mHIDPort.CardData;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> other = BuildCardReport(SimCard{}, 42);
    other[0] = c.reportID;
    other.resize(c.length);
    EXPECT_FALSE(mHIDPort.ParseCardReport(other));
    EXPECT_EQ(mHIDPort.Message, "HidP_GetUsageValue Failed on UID_SEQUENCE_COUNTER");
    EXPECT_EQ(std::memcmp(&mHIDPort.CardData, &before, sizeof before), 0);
  }
}

}  // namespace
