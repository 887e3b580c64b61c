#include "ui/tavrel_app.h"

#include <QCoreApplication>
#include <utility>

#include "ui/main_window.h"

namespace tavrel {

TavrelApp::TavrelApp(ReaderContext context, std::vector<std::string> extraPorts, WindowHook prepareWindow)
    : context_(std::move(context)), extraPorts_(std::move(extraPorts)), prepareWindow_(std::move(prepareWindow)) {}

bool TavrelApp::InitInstance() {
  // The settings location is named, though the tool keeps no settings there.
  QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));

  MainWindow window(context_, extraPorts_);
  if (prepareWindow_) prepareWindow_(window);
  window.DoModal();
  return false;
}

}  // namespace tavrel
