// The application object: runs the main window modally; when the window ends,
// the program ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "reader/reader_context.h"

namespace tavrel {

class MainWindow;
class UiServices;

class TavrelApp {
 public:
  // Runs on the main window object after it is constructed and before it is
  // shown (the demo adds its controls there).
  using WindowHook = std::function<void(MainWindow&)>;

  // context: what the window's reader connection is made from. services:
  // what the window shows its messages and dialogs through, and runs modally
  // through. extraPorts: port paths from the command line, for the port
  // selector.
  TavrelApp(ReaderContext context, UiServices& services, std::vector<std::string> extraPorts = {},
            WindowHook prepareWindow = {});

  // Runs the main window until it ends; its result (QDialog::Rejected when
  // the operator left it).
  int Run();

 private:
  ReaderContext context_;
  UiServices& services_;
  std::vector<std::string> extraPorts_;
  WindowHook prepareWindow_;
};

}  // namespace tavrel
