// What the tests of tavrelctl share: running the tool in-process with its
// output captured, simulated readers on both links, and record files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/tavrelctl.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"

namespace tavrel {

struct CtlResult {
  int status = -1;
  std::string out;
  std::string err;
};

class CtlTest : public CoreFixture {
 protected:
  // How long one run may take: a run still going then (a monitor that never
  // ends) is interrupted as Ctrl-C does, and the test fails.
  static constexpr std::chrono::seconds kRunLimit{20};

  CtlResult Run(const std::vector<std::string>& args, const CtlHooks& hooks = {});

  // A simulated reader on a pseudo terminal; its port is SlavePath().
  PtyReader& StartSerialReader();
  // The simulated HID reader, the backend of every run from now on.
  SimHidBackend& UseHidReader(SimHidOptions options = {});

  // A file of the record's 124 bytes (or of its first `size` bytes) in the
  // test's folder.
  std::string WriteRecord(const std::string& name, const WorkParam& record, size_t size = kWorkParamSize);

  std::vector<std::unique_ptr<PtyReader>> serialReaders_;
  std::unique_ptr<SimHidBackend> hidReader_;
};

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// A record that differs from the default record in every field shown.
WorkParam EveryFieldChanged();

}  // namespace tavrel
