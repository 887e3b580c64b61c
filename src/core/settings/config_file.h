// Configuration files: exactly the 124 bytes of one WorkParam, nothing else.
// The start-up file is DeviceCfg.cfg in the log folder.
#pragma once

#include <string>

#include "diag/log.h"
#include "settings/file_replace.h"
#include "settings/work_param.h"

namespace tavrel {

// What a save gave; the numbers are those the log and callers know.
enum class SaveResult : int {
  Saved = 124,      // all 124 bytes stored
  Incomplete = 0,   // fewer bytes could be written (logged with the count written)
  OpenFailed = -10  // the file cannot be created (nothing logged)
};

// Reads the file's first 124 bytes into the record and returns how many were
// read (0 to 124). Bytes beyond the 124th are ignored. When fewer than 124 can
// be read (missing, unreadable, a folder, too short) the record becomes the
// default record. A full record is taken as it is, with no defaults and no
// range checks: a PrefixLength, SuffixLength or ErrorCharLength larger than
// its area stays as read (and is sent back so), and whoever shows the text
// takes it through RecordText, which clamps it to the area.
// Logs "Get WorkParam %d Byte" with the bytes read in `log`.
[[nodiscard]] int LoadWorkParamFile(const std::string& path, WorkParam& record, const DiagnosticLog& log);

// Stores the record's 124 bytes at the path, through `write` (null: the
// system call), whole or not at all as ReplaceFile does (file_replace.h): a
// failed save leaves the earlier file as it was and no partial file behind,
// a link is followed to the file it names, a file replaced keeps its
// permissions, and a device at the path is written in place.
// After a failed save, errno says why (0 when the system gave no reason, as
// for a write that took nothing without an error). The bytes stored, or as
// many as could be written, are logged in `log` as "Set WorkParam %d Byte".
[[nodiscard]] SaveResult SaveWorkParamFile(const std::string& path, const WorkParam& record, const DiagnosticLog& log,
                                           FileWriteFunction write = nullptr);

// DeviceCfg.cfg in the folder of `log`.
std::string StartupConfigPath(const DiagnosticLog& log);

}  // namespace tavrel
