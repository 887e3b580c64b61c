#include <gtest/gtest.h>

#include <cstring>

#include "card/track_decoder.h"
#include "settings/work_param.h"
#include "sim/reader_model.h"
#include "sim/sim_card.h"
#include "tests/card/card_test_util.h"

namespace tavrel {

namespace {

constexpr CalendarDate kToday{2025, 6, 15};

constexpr const char* kIsoChecksOk = "length:ok characters:ok end_sentinel:ok luhn:ok expiry:ok service_code:ok";
constexpr const char* kFramingOk = "length:ok characters:ok end_sentinel:ok";

// A California licence: a city of the full 13 letters needs no separator.
const SwipeTracks kCalifornia = TracksOf("%CASAN FRANCISCODOE$JOHN$Q^123 MAIN ST^?", ";6360141234567=290719800615=?",
                                         "%!!"
                                         "95404      "  // postal code
                                         "C "           // class
                                         "          "   // restrictions
                                         "    "         // endorsements
                                         "M601150BRNBLU?");
// A Texas licence whose number runs on after the birth date, expiring on the
// birthday of 2030.
const SwipeTracks kTexas = TracksOf("%TXAUSTIN^SMITH$JANE^456 ELM ST^?", ";6360151234567890123=30991975123145=?");

struct Case {
  const char* name;
  SwipeTracks tracks;
  int track;
  TrackFormat format;
  const char* fields;
  const char* verdicts;
  const char* check = nullptr;  // a check whose text is looked at too
  const char* checkText = nullptr;
};

TEST(TrackDecoder, PublicFormatsGiveTheirFieldsAndVerdicts) {
  const Case cases[] = {
      {"track 1 format B", TracksOf("%B4111111111111111^DOE/JOHN^2912101000000000?"), 1, TrackFormat::Iso7813,
       "pan=4111111111111111|name=DOE/JOHN|expiry=2029-12|service_code=101", kIsoChecksOk, "expiry",
       "valid through 2029-12"},
      {"track 2", TracksOf("", ";4111111111111111=29121010000000000000?"), 2, TrackFormat::Iso7813,
       "pan=4111111111111111|expiry=2029-12|service_code=101", kIsoChecksOk, "length",
       "40 of 40 characters, sentinels and LRC included"},
      {"a track as a HID report gives it, without sentinels", TracksOf("B4111111111111111^DOE/JOHN^2912101"), 1,
       TrackFormat::Iso7813, "pan=4111111111111111|name=DOE/JOHN|expiry=2029-12|service_code=101",
       "length:ok characters:ok luhn:ok expiry:ok service_code:ok"},
      {"15-digit PAN, tracks agreeing", TracksOf("%B378282246310005^AMEX/TEST^2808101?", ";378282246310005=2808101?"),
       2, TrackFormat::Iso7813, "pan=378282246310005|expiry=2028-08|service_code=101",
       "length:ok characters:ok end_sentinel:ok luhn:ok expiry:ok service_code:ok tracks_agree:ok"},
      {"19-digit PAN, chip card", TracksOf("", ";6221260000000000126=2712201?"), 2, TrackFormat::Iso7813,
       "pan=6221260000000000126|expiry=2027-12|service_code=201", kIsoChecksOk, "service_code",
       "2: international with chip, 0: normal, 1: no restrictions"},
      {"track 2 without expiry and service code", TracksOf("", ";4111111111111111===123?"), 2, TrackFormat::Iso7813,
       "pan=4111111111111111", kIsoChecksOk, "expiry", "not on the card"},
      {"track 1 without expiry", TracksOf("%B4111111111111111^DOE/JOHN^^101?"), 1, TrackFormat::Iso7813,
       "pan=4111111111111111|name=DOE/JOHN|service_code=101", kIsoChecksOk},
      {"reserved service code digits", TracksOf("", ";4111111111111111=2912381?"), 2, TrackFormat::Iso7813,
       "pan=4111111111111111|expiry=2029-12|service_code=381",
       "length:ok characters:ok end_sentinel:ok luhn:ok expiry:ok service_code:warning", "service_code",
       "3: reserved, 8: reserved, 1: no restrictions"},
      {"Luhn failure", TracksOf("", ";4111111111111112=2912101?"), 2, TrackFormat::Iso7813,
       "pan=4111111111111112|expiry=2029-12|service_code=101",
       "length:ok characters:ok end_sentinel:ok luhn:warning expiry:ok service_code:ok"},
      {"month 13", TracksOf("", ";4111111111111111=2913101?"), 2, TrackFormat::Iso7813,
       "pan=4111111111111111|service_code=101",
       "length:ok characters:ok end_sentinel:ok luhn:ok expiry:error service_code:ok", "expiry",
       "month 13 is not 01 to 12"},
      {"expired", TracksOf("", ";4111111111111111=2505101?"), 2, TrackFormat::Iso7813,
       "pan=4111111111111111|expiry=2025-05|service_code=101",
       "length:ok characters:ok end_sentinel:ok luhn:ok expiry:warning service_code:ok", "expiry",
       "expired at the end of 2025-05"},
      {"valid through the current month", TracksOf("", ";4111111111111111=2506101?"), 2, TrackFormat::Iso7813,
       "pan=4111111111111111|expiry=2025-06|service_code=101", kIsoChecksOk},
      {"name with '~'", TracksOf("%B4111111111111111^DOE~JOHN^2912101?"), 1, TrackFormat::Iso7813,
       "pan=4111111111111111|name=DOE~JOHN|expiry=2029-12|service_code=101",
       "length:ok characters:error end_sentinel:ok luhn:ok expiry:ok service_code:ok", "characters",
       "'~' cannot be on track 1, which holds only capitals, digits and punctuation: a keyboard layout may be "
       "changing the data"},
      {"lowercase name on track 1", TracksOf("%B4111111111111111^Doe/John^2912101?"), 1, TrackFormat::Iso7813,
       "pan=4111111111111111|name=Doe/John|expiry=2029-12|service_code=101",
       "length:ok characters:error end_sentinel:ok luhn:ok expiry:ok service_code:ok", "characters",
       "'o', 'e', 'h', 'n' cannot be on track 1, which holds only capitals, digits and punctuation: a keyboard "
       "layout may be changing the data"},
      {"lowercase track 1 is no format B", TracksOf("%b4111111111111111^doe/john^2912101?"), 1, TrackFormat::Raw, "",
       "length:ok characters:error end_sentinel:ok"},
      {"track 2 mangled by a keyboard layout", TracksOf("", ";4111111111111111&2912101?"), 2, TrackFormat::Raw, "",
       "length:ok characters:error end_sentinel:ok", "characters",
       "'&' cannot be on track 2, which holds only digits and '=': a keyboard layout may be changing the data"},
      {"missing end sentinel", TracksOf("", ";4111111111111111=2912101"), 2, TrackFormat::Iso7813,
       "pan=4111111111111111|expiry=2029-12|service_code=101",
       "length:ok characters:ok end_sentinel:error luhn:ok expiry:ok service_code:ok", "end_sentinel",
       "missing: the read stopped early (partial read)"},
      {"read cut inside the PAN", TracksOf("%B41111111"), 1, TrackFormat::Iso7813, "pan=41111111",
       "length:ok characters:ok end_sentinel:error structure:error", "structure",
       "no field separator '^' after the PAN"},
      {"tracks disagreeing on the PAN", TracksOf("%B4111111111111111^DOE/JOHN^2912101?", ";5500000000000004=2912101?"),
       2, TrackFormat::Iso7813, "pan=5500000000000004|expiry=2029-12|service_code=101",
       "length:ok characters:ok end_sentinel:ok luhn:ok "
       "expiry:ok service_code:ok tracks_agree:error",
       "tracks_agree", "PAN differs from track 1"},
      {"tracks disagreeing on the expiry",
       TracksOf("%B4111111111111111^DOE/JOHN^2912101?", ";4111111111111111=2812101?"), 2, TrackFormat::Iso7813,
       "pan=4111111111111111|expiry=2028-12|service_code=101",
       "length:ok characters:ok end_sentinel:ok luhn:ok "
       "expiry:ok service_code:ok tracks_agree:error",
       "tracks_agree", "expiry differs from track 1"},
      {"track 1 cut short in its PAN, track 2 whole", TracksOf("%B41111111", ";4111111111111111=2912101?"), 2,
       TrackFormat::Iso7813, "pan=4111111111111111|expiry=2029-12|service_code=101", kIsoChecksOk},
      {"track 1 cut short in its name, track 2 whole",
       TracksOf("%B4111111111111111^DOE/JO", ";4111111111111111=2912101?"), 2, TrackFormat::Iso7813,
       "pan=4111111111111111|expiry=2029-12|service_code=101", kIsoChecksOk},
      {"failed track", TracksOf("%B4111111111111111^DOE/JOHN^2912101?", "!"), 2, TrackFormat::Raw, "", "read:error"},
      {"track 2 longer than 40 characters", TracksOf("", ";4111111111111111=291210100000000000000000000?"), 2,
       TrackFormat::Iso7813, "pan=4111111111111111|expiry=2029-12|service_code=101",
       "length:error characters:ok end_sentinel:ok luhn:ok expiry:ok service_code:ok", "length",
       "47 characters, sentinels and LRC included: more than track 2 holds (40)"},
      {"track 3 with a PAN", TracksOf("", "", "+015500000000000004=7240000?"), 3, TrackFormat::Iso4909,
       "format_code=01|pan=5500000000000004", "length:ok characters:ok end_sentinel:ok format_code:ok luhn:ok"},
      {"track 3 with ';' and no PAN", TracksOf("", "", ";99=1234?"), 3, TrackFormat::Iso4909, "format_code=99",
       "length:ok characters:ok end_sentinel:ok format_code:ok", "format_code", "99: the issuer's own layout"},
      {"track 3 of no known format", TracksOf("", "", "+ABC?"), 3, TrackFormat::Raw, "", kFramingOk},
      {"California licence, track 1", kCalifornia, 1, TrackFormat::Aamva,
       "state=CA|city=SAN FRANCISCO|name=DOE$JOHN$Q|address=123 MAIN ST", kFramingOk},
      {"California licence, track 2", kCalifornia, 2, TrackFormat::Aamva,
       "iin=636014|licence=1234567|expiry=2029-07|birth_date=1980-06-15",
       "length:ok characters:ok end_sentinel:ok expiry:ok birth_date:ok"},
      {"California licence, track 3", kCalifornia, 3, TrackFormat::Aamva,
       "postal_code=95404|class=C|sex=M|height=601|weight=150|hair=BRN|eyes=BLU", kFramingOk},
      {"Texas licence, track 1", kTexas, 1, TrackFormat::Aamva,
       "state=TX|city=AUSTIN|name=SMITH$JANE|address=456 ELM ST", kFramingOk},
      {"Texas licence, track 2", kTexas, 2, TrackFormat::Aamva,
       "iin=636015|licence=123456789012345|expiry=2030-12|birth_date=1975-12-31",
       "length:ok characters:ok end_sentinel:ok expiry:ok birth_date:ok", "expiry", "valid through 2030-12-31"},
      {"expired licence with an impossible birth date", TracksOf("", ";6360141234567=240119801315=?"), 2,
       TrackFormat::Aamva, "iin=636014|licence=1234567|expiry=2024-01",
       "length:ok characters:ok end_sentinel:ok expiry:warning birth_date:error"},
      {"licence that never expires", TracksOf("", ";6360141234567=257719800615=?"), 2, TrackFormat::Aamva,
       "iin=636014|licence=1234567|birth_date=1980-06-15",
       "length:ok characters:ok end_sentinel:ok expiry:ok birth_date:ok", "expiry", "does not expire"},
      {"licence expiring at the end of the birth month", TracksOf("", ";6360141234567=248819800615=?"), 2,
       TrackFormat::Aamva, "iin=636014|licence=1234567|expiry=2024-06|birth_date=1980-06-15",
       "length:ok characters:ok end_sentinel:ok expiry:warning birth_date:ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedSwipe swipe = DecodeSwipe(c.tracks, kToday);
    const DecodedTrack& track = swipe.tracks[c.track - 1];
    EXPECT_EQ(track.number, c.track);
    EXPECT_EQ(TrackFormatName(track.format), std::string(TrackFormatName(c.format)));
    EXPECT_EQ(FieldsOf(track), c.fields);
    EXPECT_EQ(VerdictsOf(track), c.verdicts);
    if (c.check != nullptr) {
      EXPECT_EQ(CheckText(track, c.check), c.checkText);
    }
  }
}

TEST(TrackDecoder, TracksKeepTheirStatusAndText) {
  const DecodedSwipe swipe = DecodeSwipe(TracksOf("%E?", "!"), kToday);
  EXPECT_EQ(swipe.tracks[0].status, TrackStatus::Good);
  EXPECT_EQ(swipe.tracks[0].text, "%E?");
  EXPECT_EQ(swipe.tracks[1].status, TrackStatus::Failed);
  EXPECT_EQ(swipe.tracks[1].Overall(), Verdict::Error);
  EXPECT_EQ(swipe.tracks[2].status, TrackStatus::Absent);
  EXPECT_TRUE(swipe.tracks[2].checks.empty());
  EXPECT_EQ(swipe.tracks[2].Overall(), Verdict::Ok);
}

TEST(TrackDecoder, ReaderSentinelsOtherThanTheStandardOnes) {
  SwipeTracks tracks = TracksOf("", "#4111111111111111=2912101!");
  tracks[1].startSentinel = '#';
  tracks[1].endSentinel = '!';
  const DecodedTrack track = DecodeSwipe(tracks, kToday).tracks[1];
  EXPECT_EQ(FieldsOf(track), "pan=4111111111111111|expiry=2029-12|service_code=101");
  EXPECT_EQ(VerdictsOf(track), kIsoChecksOk);
}

TEST(TrackDecoder, RawTrackCharactersFollowTheReadersBitsPerCharacter) {
  SwipeTracks tracks = TracksOf("", "", "+A:1?");
  tracks[2].bitsPerChar = 5;
  EXPECT_EQ(CheckText(DecodeSwipe(tracks, kToday).tracks[2], "characters"),
            "'A' cannot be on track 3, which holds only digits and :;<=>?: a keyboard layout may be changing the data");
  tracks[2].bitsPerChar = 7;
  EXPECT_EQ(CheckText(DecodeSwipe(tracks, kToday).tracks[2], "characters"), "all fit track 3");
}

// The demos' sample card decodes without a warning on any track, as the
// simulated reader sends it; the flawed sample draws a verdict on each.
TEST(TrackDecoder, TheSampleCardsAsTheSimulatedReaderSendsThem) {
  const ReaderModel reader;
  const WorkParam record = DefaultWorkParam();
  const DecodedSwipe sample = DecodeSwipe(SplitSerialSwipe(reader.SwipeBytes(SampleCard()), record), kToday);
  const DecodedSwipe flawed = DecodeSwipe(SplitSerialSwipe(reader.SwipeBytes(FlawedSampleCard()), record), kToday);
  const TrackFormat formats[] = {TrackFormat::Iso7813, TrackFormat::Iso7813, TrackFormat::Iso4909};
  const Verdict flawedVerdicts[] = {Verdict::Warning, Verdict::Error, Verdict::Warning};
  for (size_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(testing::Message() << "track " << t + 1);
    EXPECT_EQ(sample.tracks[t].format, formats[t]);
    EXPECT_EQ(sample.tracks[t].Overall(), Verdict::Ok) << VerdictsOf(sample.tracks[t]);
    EXPECT_EQ(flawed.tracks[t].format, formats[t]);
    EXPECT_EQ(flawed.tracks[t].Overall(), flawedVerdicts[t]) << VerdictsOf(flawed.tracks[t]);
  }
}

// A reader set to send no end sentinel, or no start sentinel, sends whole
// tracks all the same: the sample card decodes as with the standard ones, and
// data that begin like a standard start sentinel stay data.
TEST(TrackDecoder, AReaderThatSendsNoSentinelSendsWholeTracks) {
  const auto decoded = [](const WorkParam& record, const SimCard& card) {
    ReaderModel reader;
    reader.SetRecord(record);
    return DecodeSwipe(SplitSerialSwipe(reader.SwipeBytes(card), record), kToday);
  };
  WorkParam noEnd = DefaultWorkParam();
  std::memset(noEnd.OutputES, 0, sizeof noEnd.OutputES);
  WorkParam noStart = DefaultWorkParam();
  std::memset(noStart.OutputSS, 0, sizeof noStart.OutputSS);
  for (const auto& [name, record] : {std::pair{"no end sentinel", noEnd}, std::pair{"no start sentinel", noStart}}) {
    SCOPED_TRACE(name);
    const DecodedSwipe sample = decoded(record, SampleCard());
    for (const DecodedTrack& track : sample.tracks) {
      EXPECT_EQ(track.Overall(), Verdict::Ok) << "track " << track.number << ": " << VerdictsOf(track);
    }
    EXPECT_EQ(FieldsOf(sample.tracks[1]), "pan=4111111111111111|expiry=2029-12|service_code=101");
  }

  SetOptionField(noStart, OptionField::TrackOrder, 3);
  SimCard plus;
  plus.tracks[2] = SimTrack::Text("+A1");
  EXPECT_EQ(CheckText(decoded(noStart, plus).tracks[2], "length"), "6 of 107 characters, sentinels and LRC included");
}

}  // namespace

}  // namespace tavrel
