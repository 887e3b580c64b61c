// Saving the card page's session of swipes to a file the operator names: the
// file's extension chooses CSV or JSON.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "card/swipe_record.h"

namespace tavrel {

enum class SwipeFileFormat { Csv, Json };

// The format a file name asks for by its extension, ".csv" or ".json" in any
// case; nullopt for any other name.
std::optional<SwipeFileFormat> SwipeFileFormatOf(std::string_view path);

// What a save gave: empty when the file was written whole, else why not, in
// the system's words ("No such file or directory") or naming the extensions.
struct SwipeFileResult {
  std::string failure;
  bool Saved() const { return failure.empty(); }
};

// Writes the swipes to `path` in the format its extension asks for, replacing
// whatever the file held, whole or not at all (ReplaceFile): a save that fails
// leaves the earlier file as it was. Card and licence numbers masked unless
// `reveal`.
SwipeFileResult SaveSwipeFile(const std::string& path, std::span<const SwipeRecord> swipes, bool reveal);

}  // namespace tavrel
