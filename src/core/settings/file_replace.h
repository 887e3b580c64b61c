// Writing a file whole or not at all. The bytes go to a new file beside the
// target that replaces it only once complete and flushed to disk, so a failed
// write leaves the earlier file as it was and no partial file behind. A link
// at the path is followed, through a chain of links, to the file it names,
// which is replaced in its own folder while the link stays (a link to nothing
// writes where it points; links in a circle fail with ELOOP). A file replaced
// keeps its permissions; a new one gets mode 0666 less the umask. A device or
// pipe at the path (/dev/full, say) is written in place, never replaced, and
// so is a file in a folder that the user may not write (no new file can be
// made there): such a write that fails may leave the file short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

#include "diag/write_all.h"

namespace tavrel {

struct FileReplacement {
  enum class Outcome {
    Stored,      // every byte is in the file
    NotCreated,  // no file could be made or put in the target's place; nothing was written
    Incomplete,  // not every byte could be stored
  };
  Outcome outcome;
  // The bytes that went in: all of them when Stored; when Incomplete, as many
  // as were written before the failure, none when the flush or close failed.
  size_t written;
  // Why it failed (errno); 0 when the system gave no reason, as for a write
  // that took nothing without an error.
  int error;
};

// Stores `bytes` as the file at `path`, through `write` (null: the system call).
[[nodiscard]] FileReplacement ReplaceFile(const std::string& path, std::span<const uint8_t> bytes,
                                          FileWriteFunction write = nullptr);

}  // namespace tavrel
