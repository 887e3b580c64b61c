#include "resources/dialog_template.h"

namespace tavrel {

const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate* t :
       {&MainWindowTemplate, &ConfigPageTemplate, &CardTestPageTemplate, &DecodeOptionTemplate}) {
    if (t->id == id) return t;
  }
  return nullptr;
}

}  // namespace tavrel
