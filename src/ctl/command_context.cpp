#include "ctl/command_context.h"

namespace tavrel {

void ReportProblem(CtlContext& context, const std::string& message) {
  context.err << "tavrelctl: " << message << '\n' << std::flush;
  context.Log().Print("tavrelctl: %s\n", message.c_str());
}

}  // namespace tavrel
