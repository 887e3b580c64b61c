#include "ctl/command_context.h"

#include "diag/log.h"

namespace tavrel {

void ReportProblem(CtlContext& context, const std::string& message) {
  context.err << "tavrelctl: " << message << '\n' << std::flush;
  LogPrint("tavrelctl: %s\n", message.c_str());
}

}  // namespace tavrel
