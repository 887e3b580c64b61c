// Reading a swiped card from the reader's input report into CardData.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/card_data.h"
#include "card/card_report.h"
#include "link/usb_hid.h"
#include "reader/reader_connection.h"
#include "reader/swipe_reader.h"
#include "sim/sim_hid_backend.h"
#include "sim/sim_hid_report.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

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
  // Opens the simulated reader on a link of its own and takes its descriptor.
  SimHidBackend& OpenReader(SimHidFaults faults = {}) {
    link_.reset();
    sim_ = std::make_unique<SimHidBackend>();
    sim_->SetHidFaults(faults);
    link_ = std::make_unique<UsbHidLink>(*sim_, Log());
    link_->SetOpenPause(NoPause);
    EXPECT_EQ(link_->OpenHidPort().Result, HidOpenResult::Opened);
    UseModelOf(*link_);
    return *sim_;
  }

  // Takes the report model of the device `link` holds.
  void UseModelOf(const UsbHidLink& link) {
    descriptor_.reset();
    if (link.ReportModel() != nullptr) descriptor_ = *link.ReportModel();
  }

  // Swipes the card and reads its report into `report`.
  void SwipeAndRead(const SimCard& card, std::vector<uint8_t>& report) {
    report.assign(1024, 0);
    sim_->Swipe(card);
    ASSERT_TRUE(link_->ReadInputReport(report).Received());
  }

  void UseDescriptor(const std::vector<uint8_t>& descriptor) {
    descriptor_ = ParseReportDescriptor(descriptor);
    ASSERT_TRUE(descriptor_);
  }

  const HidReportModel* Descriptor() const { return descriptor_ ? &*descriptor_ : nullptr; }
  bool Lookup() { return Took(LookupTrackCaps(Descriptor(), caps_)); }
  bool Parse(std::span<const uint8_t> report) { return Took(ParseCardReport(Descriptor(), caps_, report, card_)); }
  bool Took(const CardReportResult& result) {
    message_ = result.Failure;
    return result.Ok();
  }
  std::vector<uint16_t> TrackSizes() const { return {caps_.TrackDataSize, caps_.TrackDataSize + 3}; }

  std::unique_ptr<SimHidBackend> sim_;
  std::unique_ptr<UsbHidLink> link_;
  std::optional<HidReportModel> descriptor_;
  TrackCaps caps_;
  CardData card_{};
  std::string message_;
};

// The way a swipe reaches the program: the connection opens the reader and
// looks up its tracks, and the swipe reader reads each report it takes into
// the reader's card.
TEST_F(CardReportTest, SwipedCardIsReadWhole) {
  OpenReader();  // the same reader's descriptor, on a link of the test's own
  ASSERT_TRUE(Lookup());
  EXPECT_EQ(TrackSizes(), (std::vector<uint16_t>{128, 128, 128}));

  SimHidBackend sim;
  ReaderConnection connection(TestReaderContext(Log(), &sim));
  ASSERT_TRUE(connection.OpenHid().Usable());
  SwipeReader swipes(connection);
  sim.Swipe(SampleCard());
  const TakenSwipe first = swipes.Take();
  ASSERT_EQ(first.Look, SwipeLook::Card) << first.Why;
  const CardData& card = first.Card;
  EXPECT_EQ(card.SequenceCounter, 1u);  // the reader counts its swipes from 1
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
  sim.Swipe(second);
  const TakenSwipe next = swipes.Take();
  ASSERT_EQ(next.Look, SwipeLook::Card) << next.Why;
  EXPECT_EQ(next.Card.SequenceCounter, 2u);
  EXPECT_EQ(next.Card.CardStatus, 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(next.Card.TrackData[0]), "");
  EXPECT_STREQ(reinterpret_cast<const char*>(next.Card.TrackData[1]), ";99?");
}

TEST_F(CardReportTest, ReaderWithoutTrack2Data) {
  SimHidFaults faults;
  faults.withoutTrack2Data = true;
  SimHidBackend sim;
  sim.SetHidFaults(faults);
  ReaderConnection connection(TestReaderContext(Log(), &sim));
  // The reader still opens, but is not usable: its swipes cannot be read.
  const OpenOutcome opened = connection.OpenHid();
  ASSERT_TRUE(opened.Opened());
  EXPECT_FALSE(opened.Usable());
  EXPECT_EQ(opened.Failure, "the reader's card reports cannot be read: "
                            "HidP_GetSpecificValueCaps Failed to find Track 2 data usage");
  sim.Swipe(SampleCard());
  const TakenSwipe taken = SwipeReader(connection).Take();
  EXPECT_EQ(taken.Look, SwipeLook::Unreadable);
  EXPECT_EQ(taken.Why, "HidP_GetUsageValueArray Failed on UID_TRACK_2_DATA");

  // The same reader on a link of the test's own: what is found, and what a
  // report gives.
  OpenReader(faults);
  EXPECT_FALSE(Lookup());
  EXPECT_EQ(message_, "HidP_GetSpecificValueCaps Failed to find Track 2 data usage");
  EXPECT_EQ(TrackSizes(), (std::vector<uint16_t>{128, 0, 0}));
  std::vector<uint8_t> report;
  SwipeAndRead(SampleCard(), report);
  EXPECT_FALSE(Parse(report));
  EXPECT_EQ(message_, "HidP_GetUsageValueArray Failed on UID_TRACK_2_DATA");
  // Everything read before the failing usage holds the new card.
  EXPECT_EQ(card_.CardEncodeType, 1u);
  EXPECT_EQ(card_.TrackLength[1], 23u);
  EXPECT_STREQ(reinterpret_cast<const char*>(card_.TrackData[0]), "%B4111111111111111^DOE/JOHN^2512?");
  EXPECT_EQ(card_.TrackData[1][0], 0);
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
  for (const Case& c : cases) {
    caps_ = TrackCaps{};
    UseDescriptor(CardDescriptorWithout(c.missing));
    EXPECT_FALSE(Lookup());
    EXPECT_EQ(message_, c.message);
    EXPECT_EQ(TrackSizes(), c.sizes);
  }
  // Without a descriptor nothing is found, and no report can be read.
  descriptor_.reset();
  EXPECT_FALSE(Lookup());
  EXPECT_EQ(message_, "HidP_GetSpecificValueCaps Failed to find Track 1 data usage");
  EXPECT_FALSE(Parse(BuildCardReport(SampleCard(), 1)));
  EXPECT_EQ(message_, "HidP_GetUsageValue Failed on UID_SEQUENCE_COUNTER");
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
  for (size_t missing = 0; missing < 12; ++missing) {
    SCOPED_TRACE(messages[missing]);
    UseDescriptor(CardDescriptorWithout(kReadOrder[missing]));
    for (uint16_t& size : caps_.TrackDataSize) size = kTrackDataElements;
    std::memset(&card_, 0xAA, sizeof card_);
    const CardData before = card_;

    EXPECT_FALSE(Parse(report));
    EXPECT_EQ(message_, messages[missing]);
    for (size_t field = 0; field < 12; ++field) {
      const bool kept = FieldBytes(card_, field) == FieldBytes(before, field);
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
  OpenReader();
  ASSERT_TRUE(Lookup());
  std::vector<uint8_t> report;
  SwipeAndRead(SampleCard(), report);
  ASSERT_TRUE(Parse(report));
  const CardData before = card_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> other = BuildCardReport(SimCard{}, 42);
    other[0] = c.reportID;
    other.resize(c.length);
    EXPECT_FALSE(Parse(other));
    EXPECT_EQ(message_, "HidP_GetUsageValue Failed on UID_SEQUENCE_COUNTER");
    EXPECT_EQ(std::memcmp(&card_, &before, sizeof before), 0);
  }
}

}  // namespace

}  // namespace tavrel
