#include "tests/support/test_log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace tavrel {

namespace {

// A folder that cannot exist, as /dev/null is no folder: without a folder of
// its own, the log loses its entries as it would in any unwritable one.
constexpr const char* kNowhere = "/dev/null/";

std::string MadeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-log-XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr ? pattern + "/" : kNowhere;
}

}  // namespace

TestLog::TestLog() : folder_(MadeFolder()), log_(folder_) {}

TestLog::~TestLog() {
  if (folder_ == kNowhere) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TestLog::Text() const {
  // The day's files are named by their date, so their names sort by day.
  std::set<std::filesystem::path> days;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(folder_, error)) {
    const std::string name = file.path().filename().string();
    if (name.starts_with("DebugLog[") && name.ends_with("].log")) days.insert(file.path());
  }
  std::stringstream text;
  for (const std::filesystem::path& day : days) text << std::ifstream(day, std::ios::binary).rdbuf();
  return text.str();
}

std::string LogMark::Since() const {
  const std::string log = log_->Text();
  return start_ < log.size() ? log.substr(start_) : std::string();
}

}  // namespace tavrel
