// A program of the build placed in a test's folder. tavrel and tavrelctl keep
// their log beside themselves when they are not installed, so a test that
// runs the program from its own folder writes nothing outside that folder.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace tavrel {

// Places `program` in `folder` under its own name: a hard link, which costs
// nothing, or a copy where the folder is on another file system. The path
// to run; empty when neither could be made.
inline std::string ProgramIn(const std::string& folder, const std::string& program) {
  const std::filesystem::path placed = std::filesystem::path(folder) / std::filesystem::path(program).filename();
  std::error_code error;
  std::filesystem::create_hard_link(program, placed, error);
  if (error) std::filesystem::copy_file(program, placed, error);
  return error ? std::string() : placed.string();
}

}  // namespace tavrel
