// The arguments of tavrelctl, split into the command, its operands and the
// options. Options may stand anywhere; "--" ends them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

struct CommandLine {
  std::string command;  // empty when none was given
  std::vector<std::string> operands;
  std::vector<std::string> ports;  // --port, in the order given
  bool simulate = false;
  bool json = false;
  bool hex = false;
  bool help = false;
  bool force = false;  // write: send a record even with fields outside their encodings
  bool follow = false;  // monitor: wait for a lost reader and go on when it returns
  bool decode = false;  // monitor: each swipe decoded, field by field with verdicts
  bool stats = false;   // monitor: per-track read statistics at the end
  bool reveal = false;  // card and licence numbers whole in decoded output
  bool check = false;   // apply: only tell what would change
  std::optional<std::string> output;  // -o / --output
  std::optional<unsigned> count;      // --count
  std::optional<std::string> report;  // provision: --report, a file of one JSON line per reader
};

// Options by bit, so that each command can list the ones it takes.
enum : unsigned {
  kOptPort = 1u << 0,
  kOptSimulate = 1u << 1,
  kOptJson = 1u << 2,
  kOptHex = 1u << 3,
  kOptCount = 1u << 4,
  kOptOutput = 1u << 5,
  kOptForce = 1u << 6,
  kOptFollow = 1u << 7,
  kOptDecode = 1u << 8,
  kOptStats = 1u << 9,
  kOptReveal = 1u << 10,
  kOptCheck = 1u << 11,
  kOptReport = 1u << 12,
};

// Parses the arguments that follow the program name. False, with `error` set,
// for an unknown option, a missing or malformed value, or an option given twice
// that can be given only once.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error);

// The options present in `line` as kOpt bits, and the name of one of them.
unsigned OptionsGiven(const CommandLine& line);
const char* OptionName(unsigned option);

}  // namespace tavrel
