#include "ctl/command_line.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "diag/text_escape.h"

namespace tavrel {

namespace {

// Splits "--name=value" into its name and value.
struct Argument {
  std::string_view name;
  std::optional<std::string_view> value;
};

Argument SplitArgument(std::string_view arg) {
  const size_t equals = arg.find('=');
  if (!arg.starts_with("--") || equals == std::string_view::npos) return {arg, std::nullopt};
  return {arg.substr(0, equals), arg.substr(equals + 1)};
}

// Empty when `text` is a count from 1 to the largest unsigned number,
// otherwise what is wrong with it.
std::string ParseCount(std::string_view text, unsigned& count) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
    return "option --count is too large: the most is " + std::to_string(std::numeric_limits<unsigned>::max());
  }
  if (error != std::errc() || end != text.data() + text.size() || count == 0) {
    return "option --count needs a whole number above 0";
  }
  return {};
}

// The options that take no value.
bool IsFlag(std::string_view name) {
  for (const std::string_view flag : {"--simulate", "--json", "--hex", "--force", "--follow", "--decode", "--stats",
                                      "--reveal", "--check", "--help", "-h"}) {
    if (name == flag) return true;
  }
  return false;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
  bool optionsEnded = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const Argument option = SplitArgument(arg);
    const bool takesValue = option.name == "--port" || option.name == "--output" || option.name == "-o" ||
                            option.name == "--count" || option.name == "--report";
    if (!takesValue && !IsFlag(option.name)) {
      error = "unknown option " + EscapeBytes(arg);
      return false;
    }
    if (!takesValue && option.value) {
      error = "option " + EscapeBytes(option.name) + " takes no value";
      return false;
    }
    std::string value;
    if (takesValue) {
      if (option.value) {
        value = *option.value;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        error = "option " + std::string(option.name) + " needs a value";
        return false;
      }
    }

    if (option.name == "--port") {
      if (value.empty()) {
        error = "option --port needs a port name";
        return false;
      }
      line.ports.push_back(value);
    } else if (option.name == "--output" || option.name == "-o") {
      if (line.output || value.empty()) {
        error = line.output ? "option -o is given twice" : "option -o needs a file name";
        return false;
      }
      line.output = value;
    } else if (option.name == "--report") {
      if (line.report || value.empty()) {
        error = line.report ? "option --report is given twice" : "option --report needs a file name";
        return false;
      }
      line.report = value;
    } else if (option.name == "--count") {
      unsigned count = 0;
      error = line.count ? "option --count is given twice" : ParseCount(value, count);
      if (!error.empty()) return false;
      line.count = count;
    } else if (option.name == "--simulate") {
      line.simulate = true;
    } else if (option.name == "--json") {
      line.json = true;
    } else if (option.name == "--hex") {
      line.hex = true;
    } else if (option.name == "--force") {
      line.force = true;
    } else if (option.name == "--follow") {
      line.follow = true;
    } else if (option.name == "--decode") {
      line.decode = true;
    } else if (option.name == "--stats") {
      line.stats = true;
    } else if (option.name == "--reveal") {
      line.reveal = true;
    } else if (option.name == "--check") {
      line.check = true;
    } else if (option.name == "--help" || option.name == "-h") {
      line.help = true;
    }
  }
  if (!positional.empty()) {
    line.command = positional.front();
    line.operands.assign(positional.begin() + 1, positional.end());
  }
  return true;
}

unsigned OptionsGiven(const CommandLine& line) {
  unsigned given = 0;
  if (!line.ports.empty()) given |= kOptPort;
  if (line.simulate) given |= kOptSimulate;
  if (line.json) given |= kOptJson;
  if (line.hex) given |= kOptHex;
  if (line.count) given |= kOptCount;
  if (line.output) given |= kOptOutput;
  if (line.force) given |= kOptForce;
  if (line.follow) given |= kOptFollow;
  if (line.decode) given |= kOptDecode;
  if (line.stats) given |= kOptStats;
  if (line.reveal) given |= kOptReveal;
  if (line.check) given |= kOptCheck;
  if (line.report) given |= kOptReport;
  return given;
}

const char* OptionName(unsigned option) {
  switch (option) {
    case kOptPort:
      return "--port";
    case kOptSimulate:
      return "--simulate";
    case kOptJson:
      return "--json";
    case kOptHex:
      return "--hex";
    case kOptCount:
      return "--count";
    case kOptOutput:
      return "-o";
    case kOptForce:
      return "--force";
    case kOptFollow:
      return "--follow";
    case kOptDecode:
      return "--decode";
    case kOptStats:
      return "--stats";
    case kOptReveal:
      return "--reveal";
    case kOptCheck:
      return "--check";
    case kOptReport:
      return "--report";
    default:
      return "";
  }
}

}  // namespace tavrel
