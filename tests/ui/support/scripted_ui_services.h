// Services for tests: message boxes and file dialogs are recorded and answered
// from a script, and a modal run performs a scripted step on the dialog instead
// of waiting for the operator. A test makes one and passes it to the windows
// and pages it makes.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_services.h"

namespace tavrel {

class ScriptedUiServices final : public UiServices {
 public:
  struct Message {
    std::string text;
    std::string caption;
    MessageIcon icon;
  };
  using ModalStep = std::function<void(TemplateDialog&)>;

  ScriptedUiServices() = default;
  ScriptedUiServices(const ScriptedUiServices&) = delete;
  ScriptedUiServices& operator=(const ScriptedUiServices&) = delete;

  void ShowMessage(QWidget* parent, const std::string& text, const std::string& caption,
                   MessageIcon icon) override;
  // Records the question and answers it from `answers`; "No" once they are used up.
  bool Ask(QWidget* parent, const std::string& text, const std::string& caption) override;
  std::optional<std::string> FileDialog(QWidget* parent, const FileDialogRequest& request) override;
  // Runs the next modal step on the dialog. The result is what the step gave
  // done(); a step that does not end the dialog, or no step at all, ends it
  // with QDialog::Rejected, as Escape would.
  int RunModal(TemplateDialog& dialog) override;

  // Answers for the file dialogs, in order: a path, or nullopt for Cancel. Cancel once used up.
  std::deque<std::optional<std::string>> fileAnswers;
  std::deque<ModalStep> modalSteps;
  // Answers to the questions, in order: true for "Yes".
  std::deque<bool> answers;
  // Runs while a question is open, before it is answered: the time an
  // operator takes to read it, say.
  std::function<void()> whileAsking;

  // What was asked, in order; the modal runs by the dialog's object name.
  std::vector<Message> messages;
  std::vector<std::string> questions;
  std::vector<FileDialogRequest> fileRequests;
  std::vector<std::string> modalDialogs;
};

}  // namespace tavrel
