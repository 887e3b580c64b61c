// Running one command on each reader in turn: open it, act, close it, and
// report per reader, so that one reader's failure never stops the others.
#pragma once

#include <functional>
#include <string>

#include "ctl/command_context.h"
#include "ctl/reader_link.h"

// One reader's turn: its open link and its report lines.
class ReaderRun {
 public:
  ReaderRun(CtlContext& context, const ReaderTarget& target, ReaderConnection& link)
      : context_(context), target_(target), link_(link) {}

  const ReaderTarget& Target() const { return target_; }
  ReaderConnection& Link() { return link_; }
  CtlContext& Context() { return context_; }

  // "LABEL: text" on the output; logged.
  void Result(const std::string& text);
  // "LABEL: text" on the error stream; logged; the reader counts as failed.
  void Fail(const std::string& text);
  bool Failed() const { return failed_; }

 private:
  CtlContext& context_;
  const ReaderTarget& target_;
  ReaderConnection& link_;
  bool failed_ = false;
};

using ReaderAction = std::function<void(ReaderRun&)>;

// Runs `action` on every reader of the context with its link open. A reader
// that cannot be opened is reported as "LABEL: open failed: REASON". Returns
// 0 when every reader succeeded, else 1.
int ForEachReader(CtlContext& context, const ReaderAction& action);
