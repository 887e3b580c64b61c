// tavrel: the configuration and test window for the Q350 card reader.
#include <QApplication>
#include <QThreadPool>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/demo_reader.h"
#include "apps/ending_signals.h"
#include "apps/system_context.h"
#include "diag/log.h"
#include "diag/text_escape.h"
#include "link/port_release.h"
#include "resources/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/main_window.h"
#include "ui/qt_ui_services.h"
#include "ui/tavrel_app.h"
#include "ui/ui_startup.h"

using namespace tavrel;

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: tavrel [--simulate [--screenshot FILE | --card-screenshot FILE]] [PORT...]\n"
               "Configures and tests a Q350 magnetic-stripe card reader.\n"
               "  PORT               a serial port that discovery does not list, by name (ttyUSB0)\n"
               "                     or by path (/dev/pts/3); added to the port selector\n"
               "  --simulate         serve a simulated reader: its serial end is added to the\n"
               "                     port selector and \"USB-HID\" opens its USB side; the\n"
               "                     \"Swipe sample card\" button or F5 swipes a card on both\n"
               "  --screenshot FILE  with --simulate: open the simulated serial reader, save a\n"
               "                     picture of the window to FILE (PNG) and quit\n"
               "  --card-screenshot FILE\n"
               "                     the same on the MSR Test tab, with the sample card swiped\n"
               "                     and shown in the decoded view\n"
               "  --help             this text\n");
}

struct Arguments {
  bool simulate = false;
  std::optional<std::string> screenshot;
  bool cardScreenshot = false;  // the screenshot is of the MSR Test tab
  std::vector<std::string> ports;
};

// nullopt, with the complaint printed, when the arguments are wrong.
std::optional<Arguments> ParseArguments(int argc, char** argv) {
  Arguments parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--simulate") {
      parsed.simulate = true;
    } else if (arg == "--screenshot" || arg == "--card-screenshot") {
      if (i + 1 == argc) {
        std::fprintf(stderr, "tavrel: %s needs a file\n", argv[i]);
        Usage(stderr);
        return std::nullopt;
      }
      if (parsed.screenshot) {
        std::fprintf(stderr, "tavrel: only one screenshot at a time\n");
        return std::nullopt;
      }
      parsed.screenshot = argv[++i];
      parsed.cardScreenshot = arg == "--card-screenshot";
    } else if (arg.starts_with("-")) {
      std::fprintf(stderr, "tavrel: unknown option %s\n", EscapeBytes(arg).c_str());
      Usage(stderr);
      return std::nullopt;
    } else {
      parsed.ports.emplace_back(arg);
    }
  }
  if (parsed.screenshot && !parsed.simulate) {
    std::fprintf(stderr, "tavrel: %s needs --simulate\n", parsed.cardScreenshot ? "--card-screenshot" : "--screenshot");
    return std::nullopt;
  }
  return parsed;
}

// Runs the window, with the demo's simulated reader when asked for, logging
// in `log`; returns the program's exit status. Everything it made is gone
// when it returns.
int RunWindow(const Arguments& arguments, const DiagnosticLog& log) {
  std::vector<std::string> ports = arguments.ports;
  ReaderContext context = SystemReaderContext();
  context.Log = log;
  std::optional<DemoReader> demo;
  bool screenshotSaved = false;
  TavrelApp::WindowHook prepareWindow;
  if (arguments.simulate) {
    demo.emplace();
    if (!demo->Start()) {
      std::fprintf(stderr, "tavrel: cannot start the simulated reader (no pseudo terminal)\n");
      return 1;
    }
    ports.push_back(demo->SerialPath());
    context.Hid = &demo->Hid();
    prepareWindow = [&](MainWindow& window) {
      demo->AddControls(window);
      if (arguments.screenshot && arguments.cardScreenshot) {
        ScheduleCardScreenshot(window, *demo, *arguments.screenshot, screenshotSaved);
      } else if (arguments.screenshot) {
        ScheduleScreenshot(window, demo->SerialPath(), *arguments.screenshot, screenshotSaved);
      }
    };
  }

  QtUiServices services;
  TavrelApp app(std::move(context), services, std::move(ports), std::move(prepareWindow));
  app.Run();
  if (arguments.screenshot && !screenshotSaved) {
    std::fprintf(stderr, "tavrel: cannot save %s\n", arguments.screenshot->c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ReleasePortsOnEndingSignals();
  // --help works without a display, so it is answered before Qt starts.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
  }
  QApplication application(argc, argv);  // takes Qt's own options (-platform ...) out of argv
  // Qt's painting hands the rows of a large fill to its global thread pool,
  // which starts a thread per processor: for the window's few such fills
  // those threads cost more to start and wake than they save. One will do.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  // Qt's own widgets (message boxes, tool tips, a line edit until its font is
  // set) take the application's font. The window's face serves them: one face
  // is looked up, loaded and given its fallbacks, not two.
  QApplication::setFont(DialogFont(MainWindowTemplate.fontFace, MainWindowTemplate.pointSize));
  const std::optional<Arguments> arguments = ParseArguments(argc, argv);
  if (!arguments) return 2;
  // The log folder is chosen before anything logs, and before the window's
  // configuration page reads its start-up file from it.
  const DiagnosticLog log = ProgramLog();
  InitUiResources();

  // The demo keeps a folder with a link to its reader: a signal that ends the
  // program ends the window first, so that the folder goes with it.
  std::optional<EndingSignals> ending;
  if (arguments->simulate) ending.emplace();
  const int status = RunWindow(*arguments, log);
  if (ending) ending->EndAsSignalled();
  return status;
}
