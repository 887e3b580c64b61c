#include "ui/ui_startup.h"

#include <QtGlobal>

void InitUiResources() {
  static const bool initialised = [] {
    Q_INIT_RESOURCE(tavrel);
    return true;
  }();
  (void)initialised;
}
