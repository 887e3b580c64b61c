/*
 * Shows messages, questions and file dialogs with Qt's own widgets, converting the program's
 * std::string texts and Windows-style filters on the way in and the chosen path on the way out.
 * Each call blocks in a nested event loop until the operator answers, so timers and other events
 * still run meanwhile.
 */
#include "ui/qt_ui_services.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/file_filter.h"
#include "ui/template_dialog.h"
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

QString Title(const std::string& caption) {
  // An empty caption falls back to the application's name.
  return caption.empty() ? QCoreApplication::applicationName() : ToQString(caption);
}
}  // namespace

void QtUiServices::ShowMessage(QWidget* parent, const std::string& text, const std::string& caption,
                               MessageIcon icon) {
  QMessageBox box(ToQtIcon(icon), Title(caption), ToQString(text), QMessageBox::Ok, parent);
  box.exec();
}

bool QtUiServices::Ask(QWidget* parent, const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Question, Title(caption), ToQString(text), QMessageBox::Yes | QMessageBox::No, parent);
  // Enter answers No unless the operator moves to Yes, and closing the box also counts as No.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtUiServices::FileDialog(QWidget* parent, const FileDialogRequest& request) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // When saving, the name of an existing file is accepted without a question from this dialog.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.open);
  const std::string filter = ToQtFileFilter(request.filter);
  if (!filter.empty()) dialog.setNameFilters(ToQString(filter).split(QStringLiteral(";;")));
  if (!request.defaultExtension.empty()) {
    dialog.setDefaultSuffix(ToQString(request.defaultExtension));
    // A name typed without an extension is of the file type chosen in the
    // dialog, not always of the first.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &request](const QString& chosen) {
      // With "cfg" as the default, choosing "JSON File(*.json)" turns a typed "a" into "a.json";
      // choosing a "*.*" filter yields no extension and brings "cfg" back. The captured references
      // stay valid because the dialog runs and ends within this function.
      const std::string extension = FilterExtension(ToStdString(chosen));
      dialog.setDefaultSuffix(ToQString(extension.empty() ? request.defaultExtension : extension));
    });
  }
  if (!request.defaultName.empty()) dialog.selectFile(ToQString(request.defaultName));
  // Cancelling gives nullopt, which callers can tell from a path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return ToStdString(dialog.selectedFiles().constFirst());
}

// QDialog's own event loop: the dialog's exec() builds its widgets and comes here.
int QtUiServices::RunModal(TemplateDialog& dialog) { return dialog.QDialog::exec(); }

}  // namespace tavrel
