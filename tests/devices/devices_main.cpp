// The device tests' main: under umockdev's preload, whose testbeds the tests
// build (the programs under test, their children, inherit it).
#include <gtest/gtest.h>

#include "tests/devices/preload.h"

using namespace tavrel;

int main(int argc, char** argv) {
  RunUnderUmockdevPreload(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
