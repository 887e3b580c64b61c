// Configuration files read strictly: a file that does not hold a whole record
// is refused, never replaced by the default record, so that a script cannot
// send or compare a record it did not mean.
#pragma once

#include <string>

#include "settings/work_param.h"

// Reads the file's first 124 bytes into `record` (bytes beyond them are
// ignored, as the window's loader does). False, with `failure` saying why in
// words for the operator, when the file cannot be read or is shorter; the
// record is then left as it was.
bool ReadRecordFile(const std::string& path, WorkParam& record, std::string& failure);

// Saves the record with SaveWorkParamFile. False, with `failure` set, when
// the file could not be written whole: what failed, and the system's reason.
bool WriteRecordFile(const std::string& path, const WorkParam& record, std::string& failure);
