#include <gtest/gtest.h>

#include <string>

#include "diag/format.h"

namespace tavrel {

namespace {

TEST(FormatText, FillsFormatsOfAnyLength) {
  EXPECT_EQ(FormatText("Status: %s-%d has opened! ", "ttyUSB0", 9600), "Status: ttyUSB0-9600 has opened! ");
  EXPECT_EQ(FormatText("Received %03d Byte!", 7), "Received 007 Byte!");
  EXPECT_EQ(FormatText("%s", ""), "");
  // Longer than the small buffer that short texts are formatted in.
  const std::string path(1000, 'p');
  EXPECT_EQ(FormatText("[%s]", path.c_str()), "[" + path + "]");
}

}  // namespace

}  // namespace tavrel
