// Saving a configuration onto a device instead of a file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "settings/config_file.h"
#include "settings/work_param.h"
#include "tests/support/core_fixture.h"

namespace tavrel {

namespace {

using StorageFaultTest = CoreFixture;

// /dev/full takes no byte, like a disk with no room left: the save does not
// count as done. /dev/null takes everything. Whoever runs the test, the device
// stays the device, and no file is left beside it.
TEST_F(StorageFaultTest, SavingOntoADevice) {
  struct Case {
    const char* path;
    int result;
    const char* entry;
  };
  const Case cases[] = {
      {"/dev/full", 0, "]Set WorkParam 0 Byte\n"},
      {"/dev/null", static_cast<int>(kWorkParamSize), "]Set WorkParam 124 Byte\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat before {};
    ASSERT_EQ(stat(c.path, &before), 0);
    ASSERT_TRUE(S_ISCHR(before.st_mode));
    const size_t logStart = ReadLog().size();

    EXPECT_EQ(static_cast<int>(SaveWorkParamFile(c.path, DefaultWorkParam(), Log())), c.result);
    EXPECT_NE(ReadLog().find(c.entry, logStart), std::string::npos);

    struct stat after {};
    ASSERT_EQ(stat(c.path, &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    struct stat leftover {};
    EXPECT_NE(stat((std::string(c.path) + ".tmp-" + std::to_string(getpid()) + "-0").c_str(), &leftover), 0);
  }
}

}  // namespace

}  // namespace tavrel
