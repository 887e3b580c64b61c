#include "tests/support/test_log_folder.h"

#include <cstdlib>
#include <filesystem>

namespace tavrel {

namespace {

// A folder that cannot exist, as /dev/null is no folder.
constexpr const char* kNowhere = "/dev/null/";

}  // namespace

TestLogFolder::TestLogFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-log-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  // Without a folder of its own, entries are lost as with any unwritable one.
  LogDirectory = folder_.empty() ? kNowhere : folder_ + "/";
}

TestLogFolder::~TestLogFolder() {
  // An empty folder would mean the current one: later entries go nowhere.
  LogDirectory = kNowhere;
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace tavrel
