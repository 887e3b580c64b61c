// Ctrl-C while a command talks to its readers: the exchange under way
// finishes, no other begins, nothing is reported as done that was not, and
// the run ends with exit status 130.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "protocol/exchange.h"
#include "tests/ctl/ctl_test.h"

namespace tavrel {

namespace {

using CtlInterrupt = CtlTest;

// Sends SIGINT to this process once the reader has received `frames` command
// frames, i.e. while the command waits for the answer to the last of them.
// Gives up after five seconds: the command then runs to its end and the test
// fails on what it printed.
class InterruptAfterFrames {
 public:
  InterruptAfterFrames(PtyReader& reader, size_t frames)
      : thread_([&reader, frames] {
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          while (reader.ReceivedFrameCount() < frames) {
            if (std::chrono::steady_clock::now() > end) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          kill(getpid(), SIGINT);
        }) {}
  ~InterruptAfterFrames() { thread_.join(); }
  InterruptAfterFrames(const InterruptAfterFrames&) = delete;
  InterruptAfterFrames& operator=(const InterruptAfterFrames&) = delete;

 private:
  std::thread thread_;
};

WorkParam PrefixRecord() {
  WorkParam record = DefaultWorkParam();
  record.PrefixLength = 3;
  std::memcpy(record.Prefix, "ABC", 3);
  return record;
}

constexpr const char* kInterrupted =
    "tavrelctl: interrupted by SIGINT: no exchange was cut short, and no further one was begun\n";

TEST_F(CtlInterrupt, CtrlCStopsOnceTheExchangeUnderWayHasFinished) {
  const WorkParam written = EveryFieldChanged();
  const WorkParam before = PrefixRecord();
  const std::string file = WriteRecord("written.cfg", written);
  const std::string suffix = TempPath("suffix.json");
  std::ofstream(suffix) << R"({"Suffix": "\\x0D"})";
  WorkParam suffixed = before;
  suffixed.SuffixLength = 1;
  suffixed.Suffix[0] = '\r';
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the port follows
    size_t frames;                  // Ctrl-C while the answer to this frame is awaited
    uint32_t replyDelayMs;          // late, yet within the time the command waits
    std::string readerLine;         // after "PORT: "
    std::vector<uint8_t> commandsSent;
    WorkParam recordAfter;
    std::string out = {};  // after "PORT: ": the result told for an exchange that finished the work
  };
  const Case cases[] = {
      {"version", {"version"}, 1, 150, "interrupted", {CMD_GET_VERSION}, before},
      {"read", {"read"}, 1, 500, "interrupted", {CMD_READ_WORKPARAM}, before},
      {"defaults", {"defaults"}, 1, 500, "interrupted: the reader was reset to its defaults; its settings were not read back",
       {CMD_SET_DEFAULT}, DefaultWorkParam()},
      {"write", {"write", file, "--force"}, 1, 500, "interrupted: the record was written but not verified",
       {CMD_WRITE_WORKPARAM}, written},
      {"write, while verifying", {"write", file, "--force"}, 2, 500, "interrupted: the record was written but not verified",
       {CMD_WRITE_WORKPARAM, CMD_READ_WORKPARAM}, written},
      {"apply, while reading", {"apply", suffix}, 1, 500, "interrupted", {CMD_READ_WORKPARAM}, before},
      {"apply, while writing", {"apply", suffix}, 2, 500, "interrupted: the record was written but not verified",
       {CMD_READ_WORKPARAM, CMD_WRITE_WORKPARAM}, suffixed},
      // The record read back is still compared, and what that found told.
      {"apply, while reading back", {"apply", suffix}, 3, 500, "",
       {CMD_READ_WORKPARAM, CMD_WRITE_WORKPARAM, CMD_READ_WORKPARAM}, suffixed, R"(changed: Suffix: "" -> "\x0D")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyReader& reader = StartSerialReader();
    reader.SetRecord(before);
    reader.SetFaults(Made<ReaderFaults>([&](auto& f) { f.replyDelayMs = c.replyDelayMs; }));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--port", reader.SlavePath()});
    const size_t logStart = ReadLog().size();
    CtlResult result;
    {
      InterruptAfterFrames interrupt(reader, c.frames);
      result = Run(args);
    }
    EXPECT_EQ(result.status, 130);
    const std::string port = reader.SlavePath() + ": ";
    EXPECT_EQ(result.out, c.out.empty() ? "" : port + c.out + "\n") << "nothing is reported as done that was not";
    EXPECT_EQ(result.err, (c.readerLine.empty() ? "" : port + c.readerLine + "\n") + kInterrupted);
    std::vector<uint8_t> commands;
    for (const std::vector<uint8_t>& frame : reader.ReceivedFrames()) commands.push_back(frame[3]);
    EXPECT_EQ(commands, c.commandsSent);
    EXPECT_EQ(RecordBytes(reader.Record()), RecordBytes(c.recordAfter));
    // Every command sent had its answer taken: none was cut short.
    EXPECT_EQ(Occurrences(ReadLog().substr(logStart), "Receive "), c.commandsSent.size());
  }
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // the usual handling is back
}

}  // namespace

}  // namespace tavrel
