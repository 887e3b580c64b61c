#include <gtest/gtest.h>

#include "card/read_statistics.h"
#include "tests/card/card_test_util.h"

namespace tavrel {

namespace {

TEST(ReadStatistics, CountsEachTrackOverARunOfSwipesUntilCleared) {
  ReadStatistics statistics;
  EXPECT_EQ(statistics.Line(), "No swipes counted");
  for (int i = 0; i < 50; ++i) statistics.Count(TracksOf("%B1?", i == 17 ? "!" : ";1=1?", i % 10 == 0 ? "!" : ""));
  EXPECT_EQ(statistics.Swipes(), 50);
  EXPECT_EQ(statistics.Tallies()[1].good, 49);
  EXPECT_EQ(statistics.Tallies()[1].failed, 1);
  EXPECT_EQ(statistics.TrackLines()[1], "Track 2: 49 of 50 good, 1 failed");
  EXPECT_EQ(statistics.Line(),
            "Track 1: 50 of 50 good; Track 2: 49 of 50 good, 1 failed; Track 3: 0 of 50 good, 5 failed, 45 absent");

  statistics.Clear();
  EXPECT_EQ(statistics.Line(), "No swipes counted");
  statistics.Count(TracksOf("", ";1=1?"));
  EXPECT_EQ(statistics.Line(), "Track 1: 0 of 1 good, 1 absent; Track 2: 1 of 1 good; Track 3: 0 of 1 good, 1 absent");
}

// Bytes that fit no track count as unrecognised on every track, never as absent.
TEST(ReadStatistics, CountsASwipeThatFitsNoTrackAsUnrecognised) {
  ReadStatistics statistics;
  SwipeTracks unrecognised;
  unrecognised.unrecognised = "XYZ12\r\n";
  statistics.Count(unrecognised);
  statistics.Count(TracksOf("%B1?", ";1=1?"));
  EXPECT_EQ(statistics.Swipes(), 2);
  EXPECT_EQ(statistics.Tallies()[2].absent, 1);
  EXPECT_EQ(statistics.Tallies()[2].unrecognised, 1);
  EXPECT_EQ(statistics.Line(), "Track 1: 1 of 2 good, 1 unrecognised; Track 2: 1 of 2 good, 1 unrecognised; "
                               "Track 3: 0 of 2 good, 1 absent, 1 unrecognised");
}

}  // namespace

}  // namespace tavrel
