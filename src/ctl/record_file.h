// Settings files read strictly: a file that does not hold a whole record is
// refused, never replaced by the default record, so that a script cannot
// send or compare a record it did not mean.
#pragma once

#include <string>
#include <vector>

#include "diag/log.h"
#include "reader/apply.h"
#include "settings/work_param.h"

namespace tavrel {

// Reads a settings file as show, diff and write take it: a configuration file
// (exactly the 124 bytes of a record) or JSON settings naming every field,
// told apart by content (settings/settings_file.h). Empty when the record
// was read; otherwise every failure as a line for the operator, the file
// named in each, and the record left as it was: the file cannot be read,
// holds neither, holds bad settings, or names only some fields. A record
// read is logged in `log` as the window logs a configuration file it loads.
std::vector<std::string> ReadRecordFile(const std::string& path, WorkParam& record, const DiagnosticLog& log);

// Reads the settings that apply and provision bring readers to: a whole
// record, taken as ReadRecordFile takes it, or JSON settings that name only
// some fields, a patch. Empty when they were read; otherwise every failure
// as ReadRecordFile gives it, and `wanted` left as it was.
std::vector<std::string> ReadWantedSettings(const std::string& path, WantedSettings& wanted, const DiagnosticLog& log);

// Saves the record with SaveWorkParamFile, logged in `log`. False, with
// `failure` set, when the file could not be written whole: what failed, and
// the system's reason.
bool WriteRecordFile(const std::string& path, const WorkParam& record, const DiagnosticLog& log, std::string& failure);

}  // namespace tavrel
