#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "card/swipe_tracks.h"
#include "sim/reader_model.h"

namespace tavrel {

namespace {

using Expected = std::array<std::string, 3>;

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// "" for an absent track, "!" and its text for a failed one, the text alone
// for a good one.
Expected Shown(const SwipeTracks& tracks) {
  Expected shown;
  for (size_t t = 0; t < 3; ++t) {
    if (tracks[t].status == TrackStatus::Failed) shown[t] = "!" + tracks[t].text;
    if (tracks[t].status == TrackStatus::Good) shown[t] = tracks[t].text;
  }
  return shown;
}

void SetText(uint8_t* area, uint8_t& length, const std::string& text) {
  std::memcpy(area, text.data(), text.size());
  length = static_cast<uint8_t>(text.size());
}

void SetMark(uint8_t (&mark)[4], const std::string& bytes) {
  std::memset(mark, 0, 4);
  std::memcpy(mark, bytes.data(), bytes.size());
}

void NoSentinels(WorkParam& r) {
  std::memset(r.OutputSS, 0, 3);
  std::memset(r.OutputES, 0, 3);
}

const std::string kThreeTracks = "%B4111^DOE^25?\r\n;4111=25?\r\n+0123?\r\n";

TEST(SplitSerialSwipe, FollowsTheReadersRecord) {
  struct Case {
    const char* name;
    std::function<void(WorkParam&)> setUp;
    std::string bytes;
    Expected tracks;
  };
  const Case cases[] = {
      {"default record", [](WorkParam&) {}, kThreeTracks, {"%B4111^DOE^25?", ";4111=25?", "+0123?"}},
      {"a track not read", [](WorkParam&) {}, ";4111=25?\r\n+0123?\r\n", {"", ";4111=25?", "+0123?"}},
      {"tracks 3, 2, 1",
       [](WorkParam& r) { SetOptionField(r, OptionField::TrackOrder, 27); },
       "+0123?\r\n;4111=25?\r\n%B4111^DOE^25?\r\n",
       {"%B4111^DOE^25?", ";4111=25?", "+0123?"}},
      {"STX/ETX, prefix and suffix",
       [](WorkParam& r) {
         SetOptionField(r, OptionField::StxEtx, 1);
         SetText(r.Prefix, r.PrefixLength, ";;PRE");
         SetText(r.Suffix, r.SuffixLength, "?SUF");
       },
       "\x02;;PRE;4111=25?\r\n+0123?\r\n?SUF\x03",
       {"", ";4111=25?", "+0123?"}},
      {"start and end marks",
       [](WorkParam& r) {
         SetOptionField(r, OptionField::TrackOrder, 9);
         SetMark(r.StartMark[0], "\x1BS");
         SetMark(r.StartMark[1], "\x80");
         SetMark(r.EndMark[0], "\t");
         SetMark(r.EndMark[1], "\t");
       },
       "\x1BS%B4111^DOE^25?\t\x80;4111=25?\t",
       {"%B4111^DOE^25?", ";4111=25?", ""}},
      {"no sentinels", NoSentinels, "B4111^DOE^25\r\n4111=25\r\n0123\r\n", {"B4111^DOE^25", "4111=25", "0123"}},
      {"sentinels of the reader's own",
       [](WorkParam& r) {
         SetOptionField(r, OptionField::TrackOrder, 2);
         r.OutputSS[1] = '#';
         r.OutputES[1] = '!';
       },
       "#4111=25!\r\n",
       {"", "#4111=25!", ""}},
      {"a failed track sent as the error characters",
       [](WorkParam& r) { SetText(r.ErrorChars, r.ErrorCharLength, "ERR"); },
       "%A?\r\n;ERR?\r\n+C?\r\n",
       {"%A?", "!;ERR?", "+C?"}},
      {"a failed track with nothing between its sentinels",
       [](WorkParam&) {},
       "%?\r\n;4111=25?\r\n",
       {"!%?", ";4111=25?", ""}},
      {"a failed track with nothing before its end sentinel, no start sentinels",
       [](WorkParam& r) { std::memset(r.OutputSS, 0, 3); },
       "B4111^DOE^25?\r\n?\r\n0123?\r\n",
       {"B4111^DOE^25?", "!?", "0123?"}},
      {"partial read ended by its end mark",
       [](WorkParam&) {},
       "%B4111^DO\r\n;4111=25?\r\n",
       {"%B4111^DO", ";4111=25?", ""}},
      {"partial read of the last track", [](WorkParam&) {}, ";4111=25?\r\n+0123\r\n", {"", ";4111=25?", "+0123"}},
      {"nothing", [](WorkParam&) {}, "", {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkParam record = DefaultWorkParam();
    c.setUp(record);
    EXPECT_EQ(Shown(SplitSerialSwipe(BytesOf(c.bytes), record)), c.tracks);
  }
}

// Bytes in which no track is found are kept whole; framing alone is nothing.
TEST(SplitSerialSwipe, KeepsBytesInWhichNoTrackIsFound) {
  const auto framed = [](WorkParam& r) {
    SetOptionField(r, OptionField::StxEtx, 1);
    SetText(r.Prefix, r.PrefixLength, "PRE");
    SetText(r.Suffix, r.SuffixLength, "SUF");
  };
  struct Case {
    const char* name;
    std::function<void(WorkParam&)> setUp;  // nullptr: split without a record
    std::string bytes;
    std::string unrecognised;
  };
  const Case cases[] = {
      {"wrong sentinels, no record", nullptr, "XYZ12\r\n", "XYZ12\r\n"},
      {"wrong sentinels, the reader's record", [](WorkParam&) {}, "XYZ12\r\n", "XYZ12\r\n"},
      {"framing around them", framed, "\x02PREXYZ12SUF\x03", "\x02PREXYZ12SUF\x03"},
      {"a track found, no record", nullptr, "XYZ;4111=25?\r\n", ""},
      {"a track found, the reader's record", [](WorkParam&) {}, "XYZ;4111=25?\r\n", ""},
      {"a failed track found", nullptr, "%E?\r\n", ""},
      {"framing alone", framed, "\x02PRESUF\x03", ""},
      {"nothing", [](WorkParam&) {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkParam record = DefaultWorkParam();
    if (c.setUp) c.setUp(record);
    const SwipeTracks tracks =
        c.setUp ? SplitSerialSwipe(BytesOf(c.bytes), record) : SplitSerialSwipe(BytesOf(c.bytes));
    EXPECT_EQ(tracks.unrecognised, c.unrecognised);
    if (!c.unrecognised.empty()) {
      EXPECT_EQ(Shown(tracks), (Expected{"", "", ""}));
    }
  }
}

TEST(SplitSerialSwipe, TellsTheDecoderTheReadersSentinelsAndBits) {
  WorkParam record = DefaultWorkParam();
  record.OutputSS[1] = 0;
  const SwipeTracks tracks = SplitSerialSwipe(BytesOf(kThreeTracks), record);
  EXPECT_EQ(tracks[0].startSentinel, '%');
  EXPECT_EQ(tracks[0].endSentinel, '?');
  EXPECT_EQ(tracks[0].bitsPerChar, 7);
  EXPECT_EQ(tracks[1].startSentinel, 0);
  EXPECT_EQ(tracks[2].bitsPerChar, 5);
}

TEST(SplitSerialSwipe, WithoutARecordFindsTheStandardSentinels) {
  const std::pair<std::string, Expected> cases[] = {
      {"PRE%B4111^DOE^25?;4111=25?+0123?SUF", {"%B4111^DOE^25?", ";4111=25?", "+0123?"}},
      {"\x02%B1?\x03", {"%B1?", "", ""}},
      {"%E?\r\n;4111=25?\r\n", {"!%E?", ";4111=25?", ""}},
      {"%CAX^Y^?;636014=?%!!9?", {"%CAX^Y^?", ";636014=?", "%!!9?"}},
      {";4111=25?;0123?", {"", ";4111=25?", ";0123?"}},
      {"%B4111^DOE\r\n;4111=25?", {"%B4111^DOE", ";4111=25?", ""}},
      {";4111+0123?", {"", ";4111", "+0123?"}},
      {"%A?%B?%C?", {"%A?", "", "%B?"}},
      {"no track here", {"", "", ""}},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(Shown(SplitSerialSwipe(BytesOf(bytes))), expected);
  }
}

// Whatever the simulated reader sends for a card under a record, splitting
// with that record gives the card's tracks back.
TEST(SplitSerialSwipe, TakesApartWhatTheSimulatedReaderSends) {
  const std::function<void(WorkParam&)> records[] = {
      [](WorkParam&) {},
      [](WorkParam& r) {
        SetOptionField(r, OptionField::StxEtx, 1);
        SetText(r.Prefix, r.PrefixLength, "[SWIPE]");
        SetText(r.Suffix, r.SuffixLength, "\r\n");
      },
      [](WorkParam& r) {
        SetOptionField(r, OptionField::TrackOrder, 30);  // 2, 3, 1
        SetMark(r.StartMark[0], "\x11T1");
        SetMark(r.StartMark[1], "\x81");
        SetMark(r.StartMark[2], "\x1B");
        for (auto& mark : r.EndMark) SetMark(mark, "\t");
      },
      [](WorkParam& r) {
        NoSentinels(r);
        SetMark(r.StartMark[0], "\x80");
        SetMark(r.StartMark[1], "\x81");
        SetMark(r.StartMark[2], "\x82");
      },
      [](WorkParam& r) { SetOptionField(r, OptionField::SendOnError, 0); },
      // Track 2's start mark begins with track 1's start sentinel.
      [](WorkParam& r) { SetMark(r.StartMark[1], "%"); },
  };
  SimCard full;
  full.tracks = {SimTrack::Text("B4111111111111111^DOE/JOHN^2912101"), SimTrack::Text("4111111111111111=2912101"),
                 SimTrack::Text("015500000000000004=7240000")};
  SimCard gaps = full;
  gaps.tracks[0] = SimTrack{};
  gaps.tracks[1] = SimTrack::Failure();

  for (size_t r = 0; r < std::size(records); ++r) {
    WorkParam record = DefaultWorkParam();
    SetText(record.ErrorChars, record.ErrorCharLength, "E");
    records[r](record);
    ReaderModel reader;
    reader.SetRecord(record);
    const bool sendOnError = GetOptionField(record, OptionField::SendOnError) != 0;
    for (const SimCard& card : {full, gaps}) {
      SCOPED_TRACE(testing::Message() << "record " << r << ", card with track 1 " << (&card == &full ? "" : "not ")
                                      << "read");
      const SwipeTracks tracks = SplitSerialSwipe(reader.SwipeBytes(card), record);
      EXPECT_EQ(tracks.unrecognised, "");
      for (size_t t = 0; t < 3; ++t) {
        const SimTrack& sent = card.tracks[t];
        std::string framed;
        if (record.OutputSS[t] != 0) framed += static_cast<char>(record.OutputSS[t]);
        framed += sent.state == TrackState::Read ? sent.data : "E";
        if (record.OutputES[t] != 0) framed += static_cast<char>(record.OutputES[t]);
        switch (sent.state) {
          case TrackState::Read:
            EXPECT_EQ(tracks[t].status, TrackStatus::Good) << "track " << t + 1;
            EXPECT_EQ(tracks[t].text, framed) << "track " << t + 1;
            break;
          case TrackState::Failed:
            EXPECT_EQ(tracks[t].status, sendOnError ? TrackStatus::Failed : TrackStatus::Absent) << "track " << t + 1;
            break;
          case TrackState::NotRead:
            EXPECT_EQ(tracks[t].status, TrackStatus::Absent) << "track " << t + 1;
            break;
        }
      }
    }
  }
}

TEST(TracksFromCardData, TakesStatusAndDataOfEachTrack) {
  CardData card{};
  std::memcpy(card.TrackData[0], "%B4111^DOE?", 11);
  card.TrackDecodeStatus[1] = 2;
  std::memcpy(card.TrackData[1], "stale", 5);
  std::memset(card.TrackData[2], 'A', kTrackDataCapacity);  // no zero byte anywhere
  const SwipeTracks tracks = TracksFromCardData(card);
  EXPECT_EQ(tracks[0].status, TrackStatus::Good);
  EXPECT_EQ(tracks[0].text, "%B4111^DOE?");
  EXPECT_EQ(tracks[1].status, TrackStatus::Failed);
  EXPECT_EQ(tracks[1].text, "");
  EXPECT_EQ(tracks[2].text, std::string(kTrackDataCapacity, 'A'));

  card.TrackData[0][0] = 0;
  EXPECT_EQ(TracksFromCardData(card)[0].status, TrackStatus::Absent);
}

}  // namespace

}  // namespace tavrel
