// The services that show Qt's own message boxes, questions and file dialogs,
// and run dialogs modally in a nested event loop, waiting for the operator.
// The program makes one and passes it to its window.
#pragma once

#include "ui/ui_services.h"

namespace tavrel {

class QtUiServices final : public UiServices {
 public:
  void ShowMessage(QWidget* parent, const std::string& text, const std::string& caption,
                   MessageIcon icon) override;
  bool Ask(QWidget* parent, const std::string& text, const std::string& caption) override;
  std::optional<std::string> FileDialog(QWidget* parent, const FileDialogRequest& request) override;
  int RunModal(TemplateDialog& dialog) override;
};

}  // namespace tavrel
