// The main of every gtest program: its log in a temporary folder of its own.
#include <gtest/gtest.h>

#include "tests/support/test_log_folder.h"

using namespace tavrel;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const TestLogFolder log;
  return RUN_ALL_TESTS();
}
