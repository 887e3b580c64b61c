#include <gtest/gtest.h>

#include "card/swipe_render.h"
#include "card/track_decoder.h"
#include "tests/card/card_test_util.h"

namespace tavrel {

namespace {

TEST(DecodedSwipeText, ShowsEachTrackFieldByFieldWithVerdicts) {
  const DecodedSwipe swipe = DecodeSwipe(TracksOf("", ";4111111111111112=2912101?", "+\x1B\\?"), {2025, 6, 15});
  EXPECT_EQ(DecodedSwipeText(swipe, false),
            "Track 1: absent\n"
            "Track 2 (iso7813): 1 warning\n"
            "  text           ;411111******1112=2912101?\n"
            "  pan            411111******1112\n"
            "  expiry         2029-12\n"
            "  service_code   101\n"
            "  ok      length         27 of 40 characters, sentinels and LRC included\n"
            "  ok      characters     all fit track 2\n"
            "  ok      end_sentinel   present\n"
            "  warning luhn           check digit does not fit (private-label cards fail this by design)\n"
            "  ok      expiry         valid through 2029-12\n"
            "  ok      service_code   1: international, 0: normal, 1: no restrictions\n"
            "Track 3 (raw): 1 error\n"
            "  text           +\\x1B\\\\?\n"
            "  ok      length         5 of 107 characters, sentinels and LRC included\n"
            "  error   characters     \\x1B cannot be on track 3, which holds only capitals, digits and punctuation: a "
            "keyboard layout may be changing the data\n"
            "  ok      end_sentinel   present\n");
  EXPECT_NE(DecodedSwipeText(swipe, true).find("  pan            4111111111111112\n"), std::string::npos);
  EXPECT_EQ(DecodedSwipeText(DecodeSwipe(TracksOf("", "!"), {}), false),
            "Track 1: absent\nTrack 2: failed\n  error   read           the reader reported this track as failed\n"
            "Track 3: absent\n");
}

TEST(DecodedSwipeText, ShowsBytesThatFitNoTrackAsOneRawEntry) {
  SwipeTracks tracks;
  tracks.unrecognised = "XYZ4111111111111111\r\n";
  const DecodedSwipe swipe = DecodeSwipe(tracks, {2025, 6, 15});
  EXPECT_EQ(DecodedSwipeText(swipe, false),
            "Unrecognised (raw): fits no track\n"
            "  text           XYZ411111******1111\\x0D\\x0A\n");
  EXPECT_EQ(DecodedSwipeText(swipe, true),
            "Unrecognised (raw): fits no track\n"
            "  text           XYZ4111111111111111\\x0D\\x0A\n");
}

}  // namespace

}  // namespace tavrel
