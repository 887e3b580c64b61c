// The application object: runs the main window modally; when the window ends,
// the program ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "reader/reader_context.h"

namespace tavrel {

class MainWindow;

class TavrelApp {
 public:
  // Runs on the main window object after it is constructed and before it is
  // shown (the demo adds its controls there).
  using WindowHook = std::function<void(MainWindow&)>;

  // context: what the window's reader connection is made from. extraPorts:
  // port paths from the command line, for the port selector.
  explicit TavrelApp(ReaderContext context, std::vector<std::string> extraPorts = {}, WindowHook prepareWindow = {});

  // Runs the main window until it ends. False: the program then ends, with no
  // message loop of its own.
  bool InitInstance();

 private:
  ReaderContext context_;
  std::vector<std::string> extraPorts_;
  WindowHook prepareWindow_;
};

}  // namespace tavrel
