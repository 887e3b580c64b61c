#include "ctl/reader_loop.h"

#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "diag/text_escape.h"

namespace tavrel {

namespace {

// One reader's lines, held until its turn comes.
class BufferedOutput : public ReaderOutput {
 public:
  void Write(bool error, const std::string& text) override { lines_.push_back({error, text}); }
  void FlushTo(std::ostream& out, std::ostream& err) const {
    for (const auto& [error, text] : lines_) (error ? err : out) << text << std::flush;
  }

 private:
  std::vector<std::pair<bool, std::string>> lines_;
};

// Lines of every reader written as they come, never two at once.
class StreamedOutput : public ReaderOutput {
 public:
  StreamedOutput(std::ostream& out, std::ostream& err, std::mutex& lock) : out_(out), err_(err), lock_(lock) {}
  void Write(bool error, const std::string& text) override {
    const std::lock_guard<std::mutex> hold(lock_);
    (error ? err_ : out_) << text << std::flush;
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::mutex& lock_;
};

std::string Line(const std::string& label, const std::string& text) { return EscapeBytes(label) + ": " + text; }

// One reader from open to close.
bool RunOne(CtlContext& context, const ReaderTarget& target, const ReaderAction& action,
            const OpenFailureAction& openFailed, ReaderOutput& output) {
  ReaderConnection link(context.reader);
  ReaderRun run(context, target, link, output);
  const OpenOutcome opened = link.Open(target.port);
  if (opened.Usable()) {
    action(run);
  } else if (openFailed) {
    openFailed(run, opened.Failure);
  } else {
    run.Fail("open failed: " + opened.Failure);
  }
  link.Close();
  return !run.Failed();
}

}  // namespace

void ReaderRun::Result(const std::string& text) {
  const std::string line = Line(target_.label, text);
  output_.Write(false, line + "\n");
  context_.Log().Print("%s\n", line.c_str());
}

void ReaderRun::Note(const std::string& text) {
  const std::string line = Line(target_.label, text);
  output_.Write(true, line + "\n");
  context_.Log().Print("%s\n", line.c_str());
}

void ReaderRun::Fail(const std::string& text) {
  failed_ = true;
  const std::string line = Line(target_.label, text);
  output_.Write(true, line + "\n");
  context_.Log().Print("%s\n", line.c_str());
}

bool ReaderRun::StopIfAsked(const std::string& done) {
  if (context_.StopSignal() == 0) return false;
  Fail(done.empty() ? "interrupted" : "interrupted: " + done);
  return true;
}

int ForEachReader(CtlContext& context, const ReaderAction& action, OutputOrder order,
                  const OpenFailureAction& openFailed) {
  const size_t count = context.readers.size();
  std::mutex streamLock;
  std::vector<std::unique_ptr<ReaderOutput>> outputs;
  for (size_t i = 0; i < count; ++i) {
    if (order == OutputOrder::Buffered) {
      outputs.push_back(std::make_unique<BufferedOutput>());
    } else {
      outputs.push_back(std::make_unique<StreamedOutput>(context.out, context.err, streamLock));
    }
  }
  std::vector<char> succeeded(count, 0);
  std::vector<std::thread> threads;
  // One reader needs no thread of its own.
  if (count == 1) {
    succeeded[0] = RunOne(context, context.readers[0], action, openFailed, *outputs[0]);
  } else {
    for (size_t i = 0; i < count; ++i) {
      threads.emplace_back(
          [&, i] { succeeded[i] = RunOne(context, context.readers[i], action, openFailed, *outputs[i]); });
    }
  }
  bool allSucceeded = true;
  for (size_t i = 0; i < count; ++i) {
    if (i < threads.size()) threads[i].join();
    if (order == OutputOrder::Buffered) static_cast<BufferedOutput&>(*outputs[i]).FlushTo(context.out, context.err);
    allSucceeded = allSucceeded && succeeded[i] != 0;
  }
  return allSucceeded ? 0 : 1;
}

}  // namespace tavrel
