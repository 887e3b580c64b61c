// The file that read and defaults save each reader's record to with -o.
#pragma once

#include <string>
#include <vector>

#include "ctl/command_context.h"

namespace tavrel {

// The file name for one reader: "{reader}" in `pattern` stands for the
// reader's name, made safe for a file name (characters other than letters,
// digits, '-', '_' and '.' become '_').
[[nodiscard]] std::string OutputPathFor(const std::string& pattern, const std::string& label);

// Empty when each reader's record goes to a file of its own; otherwise why
// not: two readers whose names are made into one file name ("a:1" and "a_1"),
// so that one record would be saved over the other.
[[nodiscard]] std::string SharedOutputPath(const std::string& pattern, const std::vector<ReaderTarget>& readers);

}  // namespace tavrel
