#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "sim/reader_model.h"
#include "tests/sim/sim_test_util.h"

namespace tavrel {

namespace {

SimCard Card(SimTrack t1, SimTrack t2, SimTrack t3) {
  SimCard card;
  card.tracks = {std::move(t1), std::move(t2), std::move(t3)};
  return card;
}

void SetText(uint8_t* area, uint8_t& length, const std::string& text) {
  std::memcpy(area, text.data(), text.size());
  length = static_cast<uint8_t>(text.size());
}

TEST(SwipeBytes, FollowTheWorkParameters) {
  const SimCard full = Card(SimTrack::Text("B4111^DOE^25"), SimTrack::Text("4111=25"), SimTrack::Text("0123"));
  struct Case {
    const char* name;
    std::function<void(WorkParam&)> setUp;
    SimCard card;
    std::string expected;
  };
  const Case cases[] = {
      {"default record", [](WorkParam&) {}, full, "%B4111^DOE^25?\r\n;4111=25?\r\n+0123?\r\n"},
      {"tracks 3, 2, 1", [](WorkParam& r) { SetOptionField(r, OptionField::TrackOrder, 27); }, full,
       "+0123?\r\n;4111=25?\r\n%B4111^DOE^25?\r\n"},
      {"track 2 alone", [](WorkParam& r) { SetOptionField(r, OptionField::TrackOrder, 2); }, full, ";4111=25?\r\n"},
      {"STX/ETX wrap with prefix and suffix",
       [](WorkParam& r) {
         SetOptionField(r, OptionField::StxEtx, 1);
         SetOptionField(r, OptionField::TrackOrder, 2);
         SetText(r.Prefix, r.PrefixLength, "PRE");
         SetText(r.Suffix, r.SuffixLength, "SUF");
       },
       full, "\x02PRE;4111=25?\r\nSUF\x03"},
      {"marks and no sentinels",
       [](WorkParam& r) {
         SetOptionField(r, OptionField::TrackOrder, 9);
         r.OutputSS[0] = 0;
         r.OutputES[0] = 0;
         const uint8_t start[4] = {0x1B, 'S', 0, 'X'};  // ends at its first zero
         std::memcpy(r.StartMark[1], start, 4);
         const uint8_t end[4] = {0x09, 0, 0, 0};
         std::memcpy(r.EndMark[0], end, 4);
       },
       full, "B4111^DOE^25\t\x1BS;4111=25?\r\n"},
      {"failed track sent with error characters",
       [](WorkParam& r) { SetText(r.ErrorChars, r.ErrorCharLength, "ERR"); },
       Card(SimTrack::Text("A"), SimTrack::Failure(), SimTrack::Text("C")), "%A?\r\n;ERR?\r\n+C?\r\n"},
      {"failed track left out without SendOnError",
       [](WorkParam& r) {
         SetOptionField(r, OptionField::SendOnError, 0);
         SetText(r.ErrorChars, r.ErrorCharLength, "ERR");
       },
       Card(SimTrack::Text("A"), SimTrack::Failure(), SimTrack::Text("C")), "%A?\r\n+C?\r\n"},
      {"track not read sends nothing", [](WorkParam&) {},
       Card(SimTrack{}, SimTrack::Text("77"), SimTrack{}), ";77?\r\n"},
      {"prefix length beyond its area is clamped",
       [](WorkParam& r) {
         std::memset(r.Prefix, 'p', kPrefixArea);
         r.PrefixLength = 200;
         SetOptionField(r, OptionField::TrackOrder, 2);
       },
       full, std::string(kPrefixArea, 'p') + ";4111=25?\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderModel model;
    WorkParam record = DefaultWorkParam();
    c.setUp(record);
    model.SetRecord(record);
    EXPECT_EQ(model.SwipeBytes(c.card), Bytes(c.expected));
  }
}

TEST(CardText, ParsesTheConsoleNotation) {
  const auto card = ParseCardText("%B1^X?||!");
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->tracks[0].state, TrackState::Read);
  EXPECT_EQ(card->tracks[0].data, "%B1^X?");
  EXPECT_EQ(card->tracks[1].state, TrackState::NotRead);
  EXPECT_EQ(card->tracks[2].state, TrackState::Failed);

  const auto one = ParseCardText("only");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->tracks[0].data, "only");
  EXPECT_EQ(one->tracks[1].state, TrackState::NotRead);
  EXPECT_EQ(one->tracks[2].state, TrackState::NotRead);

  EXPECT_FALSE(ParseCardText("a|b|c|d").has_value());
}

}  // namespace

}  // namespace tavrel
