#include "ui/ui_startup.h"

#include <QCoreApplication>

#include "protocol/message_pump.h"

void InitUiResources() {
  static const bool initialised = [] {
    Q_INIT_RESOURCE(tavrel);
    return true;
  }();
  (void)initialised;
}

void StartUiFramework() {
  InitUiResources();
  SetMessagePump([] { QCoreApplication::processEvents(); });
}
