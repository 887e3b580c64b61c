#include "ctl/command_context.h"

namespace tavrel {

void ReportProblem(CtlContext& context, const std::string& message) { ReportProblem(context.err, context.Log(), message); }

void ReportProblem(std::ostream& err, const DiagnosticLog& log, const std::string& message) {
  err << "tavrelctl: " << message << '\n' << std::flush;
  log.Print("tavrelctl: %s\n", message.c_str());
}

}  // namespace tavrel
