// Running one command on every reader named: each reader on a thread of its
// own with its own connection, so that several readers take the time of one;
// each reader's lines come out in the order the readers were named, and one
// reader's failure never stops the others.
#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "ctl/command_context.h"
#include "reader/reader_connection.h"

namespace tavrel {

// Where one reader's lines go: kept until the readers named before it are
// done (Buffered), or written at once between whole lines of the others
// (Streamed, for monitor).
class ReaderOutput {
 public:
  virtual ~ReaderOutput() = default;
  virtual void Write(bool error, const std::string& text) = 0;
};

// One reader's turn: its open connection and its report lines.
class ReaderRun {
 public:
  ReaderRun(CtlContext& context, const ReaderTarget& target, ReaderConnection& link, ReaderOutput& output)
      : context_(context), target_(target), link_(link), output_(output) {}

  const ReaderTarget& Target() const { return target_; }
  ReaderConnection& Link() { return link_; }
  CtlContext& Context() { return context_; }

  // "LABEL: text" on the output; logged.
  void Result(const std::string& text);
  // "LABEL: text" on the error stream; logged; the reader counts as failed.
  void Fail(const std::string& text);
  // "LABEL: text" on the error stream; logged; not a failure.
  void Note(const std::string& text);
  // Whether a signal has asked the command to stop (see StopSignals). If so,
  // "LABEL: interrupted" is on the error stream, with ": " and `done` when
  // given (what the reader was left with); logged; the reader is not done.
  // Called before and after each exchange: none is cut short, none begun.
  bool StopIfAsked(const std::string& done = {});
  // Text as it is on the output (several lines at once), not logged.
  void Show(const std::string& text) { output_.Write(false, text); }
  bool Failed() const { return failed_; }

 private:
  CtlContext& context_;
  const ReaderTarget& target_;
  ReaderConnection& link_;
  ReaderOutput& output_;
  bool failed_ = false;
};

// What StopIfAsked tells of a reader stopped once its record was written and
// before the record read back was compared with it.
inline constexpr const char* kWrittenNotVerified = "the record was written but not verified";

using ReaderAction = std::function<void(ReaderRun&)>;
// What becomes of a reader that cannot be opened, given why.
using OpenFailureAction = std::function<void(ReaderRun&, const std::string& failure)>;

enum class OutputOrder { Buffered, Streamed };

// Runs `action` on every reader of the context at once, each with its link
// open. A reader that cannot be opened is reported as "LABEL: open failed:
// REASON", or given to `openFailed` when that is set. Returns 0 when every
// reader succeeded, else 1.
int ForEachReader(CtlContext& context, const ReaderAction& action, OutputOrder order = OutputOrder::Buffered,
                  const OpenFailureAction& openFailed = {});

}  // namespace tavrel
