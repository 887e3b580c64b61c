// The command language of the tavrel-sim program: one command a line, driving a
// simulated reader on a pseudo terminal.
#pragma once

#include <ostream>
#include <string_view>

#include "sim/pty_reader.h"

namespace tavrel {

// The commands, for --help and the `help` command.
extern const char* const kConsoleHelp;

// Carries out one line. Answers go to `out`, complaints about the line to
// `err`. False when the line asks to quit.
bool RunConsoleLine(std::string_view line, PtyReader& reader, std::ostream& out, std::ostream& err);

}  // namespace tavrel
