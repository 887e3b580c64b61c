#include "ui/ui_services.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <filesystem>

#include "resources/dialog_ids.h"
#include "ui/file_filter.h"
#include "ui/template_dialog.h"
#include "diag/format.h"
#include "ui/text.h"

namespace tavrel {

namespace {
QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// The services that show real windows and wait for the operator.
class QtUiServices final : public UiServices {
 public:
  int MessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                 MessageIcon icon) override {
    const QString title = caption.empty() ? QCoreApplication::applicationName() : ToQString(caption);
    QMessageBox box(ToQtIcon(icon), title, ToQString(text), QMessageBox::Ok, parent);
    box.exec();
    return IDOK;
  }

  bool Ask(QWidget* parent, const std::string& text, const std::string& caption) override {
    const QString title = caption.empty() ? QCoreApplication::applicationName() : ToQString(caption);
    QMessageBox box(QMessageBox::Question, title, ToQString(text), QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  }

  std::optional<std::string> FileDialog(QWidget* parent, const FileDialogRequest& request) override {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.open);
    const std::string filter = ToQtFileFilter(request.filter);
    if (!filter.empty()) dialog.setNameFilters(ToQString(filter).split(QStringLiteral(";;")));
    if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(ToQString(request.defaultExtension));
    if (!request.defaultName.empty()) dialog.selectFile(ToQString(request.defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return ToStdString(dialog.selectedFiles().constFirst());
  }

  int RunModal(TemplateDialog& dialog) override { return dialog.exec(); }
};

UiServices* installed = nullptr;
}  // namespace

UiServices& Services() {
  static QtUiServices qtServices;
  return installed ? *installed : qtServices;
}

void SetUiServices(UiServices* services) { installed = services; }

std::optional<std::string> AskSavePath(QWidget* parent, const FileDialogRequest& request) {
  for (;;) {
    std::optional<std::string> path = Services().FileDialog(parent, request);
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error)) return path;
    const std::string question = FormatText("%s already exists.\nDo you want to replace it?", path->c_str());
    if (Services().Ask(parent, question, "")) return path;
  }
}

}  // namespace tavrel
