#include "ctl/tavrelctl.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "ctl/command_context.h"
#include "ctl/command_line.h"
#include "ctl/output_path.h"
#include "ctl/stop_signals.h"
#include "ctl/swipe_on_enter.h"
#include "diag/format.h"
#include "diag/text_escape.h"
#include "diag/log.h"
#include "reader/reader_connection.h"

namespace tavrel {

namespace {

// The port name of the simulated reader's serial end under --simulate.
constexpr const char* kSimulatedPortName = "sim";

struct CommandInfo {
  const char* name;
  const char* usage;    // after "tavrelctl "
  const char* summary;  // one line for the command list
  const char* details;  // the rest of the command's help
  size_t operands;      // exact number of operands
  unsigned options;     // kOpt bits it takes
  int (*run)(CtlContext&);
  bool readersOptional = false;  // --port narrows down what it serves rather than being needed
  // The rest of the help after the details, for a command whose readers,
  // signals and exit statuses are not those the others share; null: the
  // shared texts.
  const char* ending = nullptr;
};

// provision serves readers as they come and ends only when stopped: its
// lines come as each reader is done, a signal is its ordinary end, and it
// finishes every reader under way rather than each exchange.
constexpr const char* kProvisionEnding =
    "Readers:\n"
    "  --port NAME   a serial port (ttyUSB0, or a path such as /dev/ttyUSB0), USB-HID\n"
    "                (every Q350 reader on USB-HID) or USB-HID:/dev/hidrawN (that one).\n"
    "                Repeat it for several readers: they are served side by side, each\n"
    "                reader's line comes as soon as it is done, and a reader's failure\n"
    "                never stops the others.\n"
    "  --simulate    add a simulated reader inside tavrelctl: its serial end is the port\n"
    "                \"sim\" and USB-HID is its HID reader. With --simulate and no --port,\n"
    "                the reader is \"sim\".\n"
    "\n"
    "Ctrl-C (SIGINT), SIGTERM and SIGHUP never cut a reader's setup short, as that may\n"
    "leave it with half a record: no reader is taken up after the signal, and each one\n"
    "under way is set up, verified and reported to its end. The summary then ends the\n"
    "run with the exit status below; tavrelctl does not end by the signal. The station\n"
    "ends in the same way once standard output fails (a full disk, or a pipe whose\n"
    "reader has gone), and \"tavrelctl: cannot write standard output: WHY\" follows.\n"
    "\n"
    "Exits 0 when no reader failed; 1 when any did, when a line could not be written to\n"
    "the report file or to standard output, or when the simulated reader cannot start;\n"
    "2 for a usage error, and when SETTINGS or the report file cannot be taken. Never\n"
    "130, whichever signal ended it.\n";

constexpr unsigned kReaderOptions = kOptPort | kOptSimulate;

constexpr std::array<CommandInfo, 10> kCommands{{
    {"ports", "ports [--simulate]", "list the serial ports and every Q350 reader on USB-HID",
     "Lists every serial port, then every Q350 reader on USB-HID, one a line as\n"
     "NAME<TAB>DESCRIPTION, NAME being what --port takes (\"ttyUSB0\", \"/dev/pts/3\",\n"
     "\"USB-HID:/dev/hidraw2\"; DESCRIPTION is empty when the system gives none). A port\n"
     "this user may not open is listed too, with a third column \"no access: \" and what\n"
     "grants access (a group to join, or the udev rule for a hidraw node). With no Q350\n"
     "reader on USB-HID, the line \"USB-HID<TAB>no usable Q350 reader: WHY\" says why.\n"
     "Root is never needed to see the list.\n",
     0, kOptSimulate, RunPorts},
    {"version", "version --port NAME...", "show each reader's hardware and firmware version",
     "Prints one line per reader: \"NAME: Hardware: ... : Firmware: ...\".\n", 0, kReaderOptions, RunVersion},
    {"read", "read --port NAME... [-o FILE.cfg] [--json]", "read each reader's settings; show them or save them",
     "Reads the reader's settings record. With -o it is saved as a configuration file\n"
     "(exactly the 124 bytes of the record); with several readers the file name must hold\n"
     "{reader}, which stands for each reader's name. Without -o every field is shown, each\n"
     "line after \"NAME: \", or with --json one JSON object per reader and line:\n"
     "{\"reader\":NAME,\"record\":{...}}.\n",
     0, kReaderOptions | kOptOutput | kOptJson, RunRead},
    {"write", "write FILE --port NAME... [--force]", "write a settings file to each reader and verify it",
     "Writes the record of FILE to each reader, reads it back and compares. FILE is a\n"
     "configuration file (exactly the 124 bytes of a record) or JSON settings: the object\n"
     "that show --json prints, naming every field (\"DecodeType\", \"Raw\" and \"Invalid\"\n"
     "may be left out). Which of the two a file is, its content tells, not its name. Every\n"
     "field that the reader stored otherwise is reported as \"NAME: verify failed: FIELD:\n"
     "wrote ..., reader has ...\" and counts as a failure. A file that is neither, that names\n"
     "only some fields, or that gives a field a value it does not take (each such field is\n"
     "named with what it takes; broken JSON by line and column) is refused and nothing is\n"
     "sent. So is a record with fields outside their encodings (a track order, bits per\n"
     "character, character set, sentinel, mark, mode or text length that the reader does not\n"
     "know): each is named, as `show` marks it. --force sends such a record as it is.\n",
     1, kReaderOptions | kOptForce, RunWrite},
    {"apply", "apply SETTINGS --port NAME... [--check] [--json]",
     "bring each reader to a settings file's settings, saying what changed",
     "Reads each reader's settings and works out the wanted ones from SETTINGS, a\n"
     "configuration file or JSON settings (see write). JSON settings that name only some\n"
     "fields change only those; the reader keeps the rest as it holds them. A reader that\n"
     "holds the wanted settings already is left alone: \"NAME: unchanged\". Otherwise they\n"
     "are written and read back: \"NAME: changed: FIELD: OLD -> NEW, ...\", each field by its\n"
     "name in JSON settings and each value as show prints it. Settings that do not suit a\n"
     "reader's own (a sentinel that its bits per character cannot carry, a value outside\n"
     "its field's encoding) fail on that reader, and nothing is written to it.\n"
     "\n"
     "  --check   write nothing; say what would change: \"NAME: would change: ...\".\n"
     "  --json    one JSON object per reader and line instead: {\"reader\":NAME,\n"
     "            \"changed\":BOOL,\"fields\":{FIELD:{\"before\":OLD,\"after\":NEW},...},\n"
     "            \"error\":null or WHY}; \"changed\" is true when the settings were\n"
     "            written to the reader (with --check: when they would be).\n"
     "\n"
     "Exits 0 when every reader holds the settings, changed or not (with --check: when\n"
     "every reader could be read), 1 when any reader failed, and 2 when SETTINGS cannot be\n"
     "taken, in which case nothing is sent to any reader.\n",
     1, kReaderOptions | kOptCheck | kOptJson, RunApply},
    {"provision", "provision SETTINGS [--port NAME...] [--report FILE.jsonl]",
     "set up every reader that is plugged in, until Ctrl-C",
     "A station: sets up each reader that is plugged in, a serial port on USB (a\n"
     "USB-serial adapter) or a Q350 reader on USB-HID. The reader is opened, its version\n"
     "read, and SETTINGS applied and read back as apply does. One line per reader says\n"
     "how it went: \"PASS NAME: unchanged\" or \"PASS NAME: changed: FIELD: OLD -> NEW,\n"
     "...\", or on standard error \"FAIL NAME: WHY\", each followed by the reader's version\n"
     "and, where its link has one, its USB identity: \"(Hardware: ... : Firmware: ...; USB\n"
     "VENDOR:PRODUCT serial SERIAL at BUS-PATH)\". A reader is set up once for as long as it\n"
     "stays plugged in, and again when it is plugged in anew; one pulled out before it was\n"
     "verified has failed. With --port, only the readers named are served (USB-HID: every\n"
     "Q350 reader on USB-HID). Ctrl-C or SIGTERM ends it once the readers under way are\n"
     "done, with \"provision: P passed, F failed\".\n"
     "\n"
     "  --report FILE.jsonl  add one JSON object per reader and line to the file:\n"
     "            {\"time\":UTC TIME,\"reader\":NAME,\"result\":\"PASS\" or \"FAIL\",\n"
     "            \"changed\":BOOL,\"fields\":{...},\"error\":null or WHY,\"version\":\n"
     "            {\"hardware\":H,\"firmware\":F},\"usb\":{\"vendor\":V,\"product\":P,\n"
     "            \"serial\":S,\"bus_path\":B}}, version and usb null when not known.\n",
     1, kReaderOptions | kOptReport, RunProvision, true, kProvisionEnding},
    {"defaults", "defaults --port NAME... [-o FILE.cfg] [--json]",
     "reset each reader to its defaults and read the new settings back",
     "Resets the reader to its default settings, reads its record back and shows it or\n"
     "saves it, like read.\n",
     0, kReaderOptions | kOptOutput | kOptJson, RunDefaults},
    {"show", "show FILE [--json]", "show every setting of a settings file",
     "Shows every field of the record in FILE, a configuration file or JSON settings (see\n"
     "write), by its name and meaning, as \"Field: value\" lines or with --json as one JSON\n"
     "object, which write, diff and show take back. Texts are shown with \\xHH for control\n"
     "and non-ASCII bytes and \\\\ for a backslash; JSON strings carry the same form. A value\n"
     "that no word names is shown by its code: \"unknown (0x5A 0x00 0x00 0x00)\". In JSON,\n"
     "the member \"Raw\" carries the bytes that no field shows (behind a text's length, the\n"
     "unused bits of Options) when they are not those of the default record, so that the\n"
     "object gives back the record byte for byte. A field outside its encoding is marked\n"
     "\"[invalid: WHY]\"; in JSON, the member \"Invalid\" names each such field with why.\n"
     "Exits 1 when a field is marked so, as it does when the file cannot be read.\n",
     1, kOptJson, RunShow},
    {"diff", "diff A B [--json]", "list the settings that differ between two settings files",
     "Lists only the fields that differ between A and B, each a configuration file or JSON\n"
     "settings (see write), as \"Field: A-value -> B-value\", or with --json as\n"
     "{\"Field\":{\"a\":...,\"b\":...},...}. A value outside its encoding is marked as show\n"
     "marks it, \"[invalid: WHY]\" after the value; in JSON, a last member \"Invalid\" gives\n"
     "{\"Field\":{\"a\":WHY,\"b\":WHY}} for the sides that are. Bytes that no field shows\n"
     "(those \"Raw\" carries in show --json) follow the fields by their member, as\n"
     "\"Raw.Prefix: 0xHH ... -> 0xHH ...\". Exits 0 when the files hold the same settings,\n"
     "1 when they differ, 2 when a file cannot be read.\n",
     2, kOptJson, RunDiff},
    {"monitor", "monitor --port NAME... [--hex | --decode | --json] [--stats] [--reveal] [--follow] [--count N]",
     "print each swipe as it arrives, with a time stamp",
     "Prints each swipe with its local time and the reader's name. Serial data is shown as\n"
     "text with control characters named in brackets, or with --hex as hexadecimal; a\n"
     "USB-HID card as its encode type, swipe direction and tracks. A serial swipe is taken\n"
     "once no more bytes have come for 50 ms. Ends on Ctrl-C (the port is closed), or\n"
     "after N swipes on each reader with --count N. With --simulate, each Enter swipes a\n"
     "sample card on the simulated reader, and the end of standard input ends the run as\n"
     "Ctrl-C does, once the swipes it asked for have been shown. SIGTERM and SIGHUP end\n"
     "it as Ctrl-C does too (statistics included), and then end tavrelctl by that signal.\n"
     "\n"
     "  --decode   show each swipe decoded instead, after the line \"TIME NAME: swipe N\":\n"
     "             per track its format (iso7813, iso4909, aamva, raw) and verdict, its\n"
     "             text, its fields and its checks, each ok, warning or error with why.\n"
     "  --json     one JSON object per swipe and line instead: {\"time\":UTC TIME,\n"
     "             \"reader\":NAME,\"tracks\":[{\"track\":N,\"status\":...,\"format\":...,\n"
     "             \"verdict\":...,\"text\":...,\"fields\":{...},\"checks\":[{\"name\":...,\n"
     "             \"verdict\":...,\"text\":...}]}]} (absent tracks left out; bytes in which\n"
     "             no track is found follow as \"unrecognised\":TEXT, --decode shows them\n"
     "             as \"Unrecognised (raw): fits no track\").\n"
     "  --stats    when the reader is done, per track how many swipes were read good,\n"
     "             failed, not at all or unrecognised: \"NAME: Track 2: 49 of 50 good,\n"
     "             1 failed\"; with --json one line {\"reader\":NAME,\"swipes\":S,\"tracks\":\n"
     "             [{\"track\":N,\"good\":G,\"failed\":F,\"absent\":A,\"unrecognised\":U},...]}.\n"
     "  --reveal   show card and licence numbers whole; --decode and --json mask them\n"
     "             otherwise (the first six and last four digits of a card number, the\n"
     "             last four of a licence number stay).\n"
     "  --follow   a reader that goes away is not a failure: \"NAME: the reader was\n"
     "             removed; waiting for it to return\" on standard error, then \"NAME: the\n"
     "             reader is back\" once it is reopened, and its swipes are shown again.\n"
     "\n"
     "With --decode, --json or --stats, a serial reader's settings are read first, so that\n"
     "its swipes are split by its own prefix, suffix, marks and sentinels; when they\n"
     "cannot be read, a note says so and the standard sentinels are used.\n",
     0, kReaderOptions | kOptHex | kOptCount | kOptJson | kOptDecode | kOptStats | kOptReveal | kOptFollow,
     RunMonitor},
}};

constexpr const char* kReaderHelp =
    "Readers:\n"
    "  --port NAME   a serial port (ttyUSB0, or a path such as /dev/ttyUSB0), USB-HID (the\n"
    "                first Q350 reader on USB-HID) or USB-HID:/dev/hidrawN (that one).\n"
    "                Repeat it for several readers: the command runs on all of them at\n"
    "                once, and a reader's failure never stops the others. A command\n"
    "                with one result per reader prints them in the order given.\n"
    "  --simulate    add a simulated reader inside tavrelctl: its serial end is the port\n"
    "                \"sim\" and USB-HID is its HID reader. With --simulate and no --port,\n"
    "                the reader is \"sim\".\n";

constexpr const char* kSignalHelp =
    "Ctrl-C (SIGINT), SIGTERM and SIGHUP never cut an exchange with a reader short, as\n"
    "that may leave it with half a record: the exchange under way finishes and no other\n"
    "begins. Each reader not done then says \"NAME: interrupted\" (and what it was left\n"
    "with) on standard error, and \"tavrelctl: interrupted by SIGINT\" ends the run with\n"
    "exit status 130; after SIGTERM or SIGHUP, tavrelctl ends by that signal. monitor\n"
    "takes Ctrl-C as its ordinary end, and provision finishes the readers under way\n"
    "(see their help).\n";

constexpr const char* kExitHelp =
    "Exit status: 0 when everything succeeded, 1 when anything failed (each failure is\n"
    "printed on standard error with the reader's name), 2 for a usage error, 130 when\n"
    "Ctrl-C stopped a command on readers other than monitor and provision.\n";

const CommandInfo* FindCommand(std::string_view name) {
  for (const CommandInfo& info : kCommands) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

std::string ProgramHelp() {
  std::string text =
      "Usage: tavrelctl COMMAND [OPTIONS]\n"
      "Configures and tests Q350 card readers from the command line.\n\nCommands:\n";
  // Each summary in one column, two spaces after the longest name.
  size_t width = 0;
  for (const CommandInfo& info : kCommands) width = std::max(width, std::string_view(info.name).size() + 2);
  const auto entry = [width](std::string_view name, std::string_view summary) {
    return "  " + std::string(name) + std::string(width - name.size(), ' ') + std::string(summary) + "\n";
  };
  for (const CommandInfo& info : kCommands) text += entry(info.name, info.summary);
  text += entry("help", "this text, or a command's help: tavrelctl help COMMAND (or COMMAND --help)") + "\n";
  return text + kReaderHelp + "\n" + kSignalHelp + "\n" + kExitHelp;
}

constexpr const char* kHelpHelp =
    "Usage: tavrelctl help [COMMAND]\n"
    "Shows the commands, or with COMMAND how that command is used (as COMMAND --help does).\n";

std::string CommandHelp(const CommandInfo& info) {
  std::string text = "Usage: tavrelctl " + std::string(info.usage) + "\n" + info.summary + ".\n\n" + info.details;
  if (info.ending != nullptr) return text + "\n" + info.ending;
  if ((info.options & kOptPort) != 0) text += "\n" + std::string(kReaderHelp) + "\n" + kSignalHelp;
  return text + "\n" + kExitHelp;
}

int UsageError(std::ostream& err, const std::string& message) {
  err << "tavrelctl: " << message << "\nTry 'tavrelctl help' for more information.\n" << std::flush;
  return 2;
}

int RunHelp(const CommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.operands.empty()) {
    out << ProgramHelp();
    return 0;
  }
  if (line.operands.size() > 1) return UsageError(err, "usage: tavrelctl help [COMMAND]");
  if (line.operands.front() == "help") {
    out << kHelpHelp;
    return 0;
  }
  const CommandInfo* info = FindCommand(line.operands.front());
  if (info == nullptr) return UsageError(err, "no such command: " + EscapeBytes(line.operands.front()));
  out << CommandHelp(*info);
  return 0;
}

// The command's own rules for its operands and options; empty when all hold.
std::string CheckCommandLine(const CommandInfo& info, const CommandLine& line) {
  std::string usage = "usage: tavrelctl " + std::string(info.usage);
  if (line.operands.size() != info.operands) return usage;
  const unsigned extra = OptionsGiven(line) & ~info.options;
  if (extra != 0) {
    return std::string(info.name) + " takes no " + OptionName(extra & (~extra + 1)) + "; " + usage;
  }
  if ((info.options & kOptPort) != 0 && !info.readersOptional && line.ports.empty() && !line.simulate) {
    return std::string(info.name) + " needs a reader: give --port NAME (or --simulate); " + usage;
  }
  const unsigned given = OptionsGiven(line);
  for (const unsigned pair : {kOptHex | kOptDecode, kOptHex | kOptJson, kOptDecode | kOptJson}) {
    if ((given & pair) == pair) {
      return std::string(OptionName(pair & (~pair + 1))) + " and " + OptionName(pair & (pair - 1)) +
             " cannot be given together";
    }
  }
  if ((given & kOptReveal) != 0 && (given & (kOptDecode | kOptJson)) == 0) {
    return "--reveal goes with --decode or --json";
  }
  const size_t readers = line.ports.empty() ? 1 : line.ports.size();
  if (line.output && readers > 1 && line.output->find("{reader}") == std::string::npos) {
    return "with several readers, the -o file name must hold {reader}";
  }
  return {};
}

// Adds a reader to the run unless it is already there under this name or
// another (a link and its target): opened twice, the second open would find
// the port taken by the first.
void AddReader(CtlContext& context, const ReaderTarget& target) {
  // To provision, USB-HID is every reader there is or comes, not the first
  // one: it is no other name's twin (the station serves each device once).
  HidBackend* firstReaderOf = context.line.command == "provision" ? nullptr : context.reader.Hid;
  const std::string identity = ReaderIdentity(target.port, firstReaderOf);
  for (const ReaderTarget& earlier : context.readers) {
    if (ReaderIdentity(earlier.port, firstReaderOf) != identity) continue;
    ReportProblem(context, target.label == earlier.label
                               ? EscapeBytes(target.label) + " is named twice; it is used once"
                               : EscapeBytes(earlier.label) + " and " + EscapeBytes(target.label) +
                                     " are one reader named twice; it is used once");
    return;
  }
  context.readers.push_back(target);
}

// The commands' standard output: each write goes on at once to the stream the
// caller gave, and the first one that fails is kept with the errno it left,
// so that output lost to a full disk is reported once the command is done
// rather than ending in silence. Written one writer at a time, as the
// commands write their output; whether it has failed may be asked from any
// thread.
class CheckedOutput : public std::streambuf {
 public:
  CheckedOutput(std::ostream& target, std::function<bool()> closed) : target_(target), closed_(std::move(closed)) {}

  [[nodiscard]] bool Failed() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return failed_;
  }
  // The errno of the failed write; 0 when it left none.
  [[nodiscard]] int Error() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return error_;
  }
  // Whether the output has failed, or has lost its reader so that every write
  // to come would fail: that is kept as a failed write with EPIPE.
  [[nodiscard]] bool FailedOrClosed() {
    if (Failed()) return true;
    if (!closed_ || !closed_()) return false;
    Fail(EPIPE);
    return true;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return Passed([&] { target_.put(byte); }) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    return Passed([&] { target_.write(text, count); }) ? count : 0;
  }
  int sync() override { return Passed([&] { target_.flush(); }) ? 0 : -1; }

 private:
  // Once a write has failed, the stream over this buffer is bad and writes
  // no more; one may fail after the output was found closed, and the failure
  // kept is still the first.
  template <typename Write>
  bool Passed(const Write& write) {
    errno = 0;
    write();
    if (target_) return true;
    Fail(errno);
    return false;
  }
  // Keeps the first failure.
  void Fail(int error) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (failed_) return;
    failed_ = true;
    error_ = error;
  }

  std::ostream& target_;
  const std::function<bool()> closed_;
  mutable std::mutex lock_;
  bool failed_ = false;
  int error_ = 0;
};

// Runs the parsed command line; results go to `out`.
int RunCommandLine(const std::vector<std::string>& args, const CommandLine& line, std::ostream& out,
                   std::ostream& err, const CtlHooks& hooks, const std::function<bool()>& outputFailed) {
  if (line.command.empty() || line.command == "help") {
    if (line.command.empty() && !line.help) return UsageError(err, "no command given");
    return RunHelp(line, out, err);
  }
  const CommandInfo* info = FindCommand(line.command);
  if (info == nullptr) return UsageError(err, "unknown command " + EscapeBytes(line.command));
  if (line.help) {
    out << CommandHelp(*info);
    return 0;
  }
  const std::string error = CheckCommandLine(*info, line);
  if (!error.empty()) return UsageError(err, error);

  std::string joined;
  for (const std::string& arg : args) joined += " " + arg;
  hooks.reader.Log.Print("tavrelctl%s\n", EscapeBytes(joined).c_str());

  CtlContext context{line, out, err, hooks, {}, {}, hooks.reader};
  context.outputFailed = outputFailed;
  std::unique_ptr<SimulatedReader> simulated;
  if (line.simulate) {
    if (hooks.simulate) simulated = hooks.simulate();
    if (!simulated) {
      ReportProblem(context, "the simulated reader cannot start: no pseudo terminal");
      return 1;
    }
    context.simulatedSerialPath = simulated->SerialPath();
    context.reader.Hid = &simulated->Hid();
    if (line.ports.empty()) context.readers.push_back({kSimulatedPortName, simulated->SerialPath()});
  }
  for (const std::string& port : line.ports) {
    const bool simulatedPort = simulated && port == kSimulatedPortName;
    AddReader(context, {port, simulatedPort ? simulated->SerialPath() : port});
  }
  if (line.output) {
    const std::string shared = SharedOutputPath(*line.output, context.readers);
    if (!shared.empty()) return UsageError(err, shared);
  }
  std::optional<SwipeOnEnter> swipes;
  if (simulated && info->run == RunMonitor) {
    err << "tavrelctl: press Enter to swipe a sample card on the simulated reader; Ctrl-C ends\n" << std::flush;
    swipes.emplace([reader = simulated.get()] { reader->SwipeSampleCard(); }, hooks.swipeInput.value_or(STDIN_FILENO));
    context.swipeInput = &*swipes;
  }
  std::optional<StopSignals> stop;
  if ((info->options & kOptPort) != 0) {
    stop.emplace();
    context.stopSignals = &*stop;
  }
  const int status = info->run(context);
  const int signal = context.StopSignal();
  // A stop signal is the station's ordinary end, as Ctrl-C is monitor's.
  if (signal == 0 || info->run == RunProvision || (info->run == RunMonitor && signal == SIGINT)) return status;
  if (info->run != RunMonitor) {
    ReportProblem(context, std::string("interrupted by ") + StopSignalName(signal) +
                               ": no exchange was cut short, and no further one was begun");
  }
  return 128 + signal;
}

}  // namespace

int RunTavrelctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const CtlHooks& hooks) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(args, line, error)) return UsageError(err, error);
  CheckedOutput checked(out, hooks.outputClosed);
  std::ostream checkedOut(&checked);
  const int status =
      RunCommandLine(args, line, checkedOut, err, hooks, [&checked] { return checked.FailedOrClosed(); });
  checkedOut.flush();
  if (!checked.Failed()) return status;
  ReportProblem(err, hooks.reader.Log, "cannot write standard output" + ErrnoReason(checked.Error()));
  // A status that says more already stays. diff's 1 says that the files
  // differ: its own failures are 2, as for a file it cannot read.
  const CommandInfo* info = FindCommand(line.command);
  return std::max(status, info != nullptr && info->run == RunDiff ? 2 : 1);
}

}  // namespace tavrel
