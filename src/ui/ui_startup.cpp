#include "ui/ui_startup.h"

#include <QtGlobal>

// Qt's resource initialiser is declared at global scope, so it is called
// from there.
static void InitTavrelResources() { Q_INIT_RESOURCE(tavrel); }

namespace tavrel {

void InitUiResources() {
  static const bool initialised = [] {
    InitTavrelResources();
    return true;
  }();
  (void)initialised;
}

}  // namespace tavrel
