#include <gtest/gtest.h>

#include "card/decode_options.h"

namespace tavrel {

namespace {

TEST(DecodeOptions, SentinelTablesFollowTheBitsPerCharacter) {
  EXPECT_EQ(SentinelChars(5, SentinelKind::Som).size(), 8u);
  EXPECT_EQ(SentinelChars(4, SentinelKind::Eom).size(), 16u);
  EXPECT_EQ(SentinelChars(6, SentinelKind::Som).size(), 16u);
  EXPECT_EQ(SentinelChars(7, SentinelKind::Eom).size(), 32u);
  EXPECT_TRUE(SentinelChars(8, SentinelKind::Som).empty());
  EXPECT_TRUE(SentinelChars(3, SentinelKind::Eom).empty());

  // Each start table is the odd positions of the end table of its width.
  for (uint8_t bits : {5, 7}) {
    const auto som = SentinelChars(bits, SentinelKind::Som);
    const auto eom = SentinelChars(bits, SentinelKind::Eom);
    for (size_t i = 0; i < som.size(); ++i) EXPECT_EQ(som[i], eom[2 * i + 1]) << int(bits) << " " << i;
  }
  EXPECT_EQ(EOM_CHARS_7BIT[7], '`');
  EXPECT_EQ(EOM_CHARS_7BIT[14], '_');
  EXPECT_EQ(SOM_CHARS_7BIT[3], '`');

  // The defaults sit where the dialog selects them.
  EXPECT_EQ(SentinelChars(5, SentinelKind::Som).find(DefaultSentinel(5, SentinelKind::Som)), 5u);
  EXPECT_EQ(SentinelChars(7, SentinelKind::Som).find(DefaultSentinel(7, SentinelKind::Som)), 2u);
  EXPECT_EQ(SentinelChars(6, SentinelKind::Som).find(DefaultSentinel(6, SentinelKind::Som)), 2u);
  EXPECT_EQ(SentinelChars(5, SentinelKind::Eom).find(DefaultSentinel(5, SentinelKind::Eom)), 15u);
  EXPECT_EQ(SentinelChars(7, SentinelKind::Eom).find(DefaultSentinel(7, SentinelKind::Eom)), 31u);
}

}  // namespace

}  // namespace tavrel
