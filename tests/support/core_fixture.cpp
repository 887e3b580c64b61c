#include "tests/support/core_fixture.h"

#include <cstdlib>
#include <filesystem>

namespace tavrel {

void CoreFixture::SetUp() {
  const std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-test-XXXXXX").string();
  std::string dir = pattern;
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  tempDir_ = dir;
}

void CoreFixture::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
}

}  // namespace tavrel
