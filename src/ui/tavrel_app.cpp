#include "ui/tavrel_app.h"

#include <QCoreApplication>
#include <utility>

#include "ui/main_window.h"

namespace tavrel {

TavrelApp::TavrelApp(ReaderContext context, UiServices& services, std::vector<std::string> extraPorts,
                     WindowHook prepareWindow)
    : context_(std::move(context)),
      services_(services),
      extraPorts_(std::move(extraPorts)),
      prepareWindow_(std::move(prepareWindow)) {}

int TavrelApp::Run() {
  // The settings location is named, though the tool keeps no settings there.
  QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));

  MainWindow window(context_, services_, extraPorts_);
  if (prepareWindow_) prepareWindow_(window);
  return window.exec();
}

}  // namespace tavrel
