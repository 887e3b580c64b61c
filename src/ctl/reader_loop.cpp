#include "ctl/reader_loop.h"

#include "ctl/text_escape.h"
#include "diag/log.h"

namespace {

void Emit(std::ostream& to, const std::string& label, const std::string& text) {
  const std::string line = EscapeBytes(label) + ": " + text;
  to << line << '\n' << std::flush;
  LogPrint("%s\n", line.c_str());
}

}  // namespace

void ReaderRun::Result(const std::string& text) { Emit(context_.out, target_.label, text); }

void ReaderRun::Fail(const std::string& text) {
  failed_ = true;
  Emit(context_.err, target_.label, text);
}

int ForEachReader(CtlContext& context, const ReaderAction& action) {
  bool allSucceeded = true;
  for (const ReaderTarget& target : context.readers) {
    if (context.interrupted) break;
    ReaderConnection link;
    ReaderRun run(context, target, link);
    std::string failure;
    if (link.Open(target.port, failure)) {
      action(run);
    } else {
      run.Fail("open failed: " + failure);
    }
    link.Close();
    allSucceeded = allSucceeded && !run.Failed();
  }
  return allSucceeded ? 0 : 1;
}
