#include "tests/ui/support/scripted_ui_services.h"

#include <QObject>

#include "ui/template_dialog.h"

namespace tavrel {

void ScriptedUiServices::ShowMessage(QWidget*, const std::string& text, const std::string& caption,
                                     MessageIcon icon) {
  messages.push_back({text, caption, icon});
}

bool ScriptedUiServices::Ask(QWidget*, const std::string& text, const std::string&) {
  questions.push_back(text);
  if (whileAsking) whileAsking();
  if (answers.empty()) return false;
  const bool yes = answers.front();
  answers.pop_front();
  return yes;
}

std::optional<std::string> ScriptedUiServices::FileDialog(QWidget*, const FileDialogRequest& request) {
  fileRequests.push_back(request);
  if (fileAnswers.empty()) return std::nullopt;
  std::optional<std::string> answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

int ScriptedUiServices::RunModal(TemplateDialog& dialog) {
  modalDialogs.push_back(dialog.objectName().toStdString());
  std::optional<int> result;
  const QMetaObject::Connection ended =
      QObject::connect(&dialog, &QDialog::finished, [&result](int code) { result = code; });
  if (!modalSteps.empty()) {
    const ModalStep step = modalSteps.front();
    modalSteps.pop_front();
    step(dialog);
  }
  QObject::disconnect(ended);
  return result.value_or(QDialog::Rejected);
}

}  // namespace tavrel
