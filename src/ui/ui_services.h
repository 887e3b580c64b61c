// Everything that would stop and wait for the operator in a window of its own —
// message boxes, file dialogs, modal dialogs — goes through one object, which
// whoever makes a window passes to it: the program passes Qt's own widgets
// (QtUiServices), tests a scripted stand-in that never blocks on a window.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace tavrel {
class TemplateDialog;

enum class MessageIcon { None, Information, Warning, Error };

struct FileDialogRequest {
  bool open = true;  // false: a save dialog, which itself does not ask before replacing a file (AskSavePath does)
  // Filter in the Windows form: description|patterns|...||, patterns separated by ';',
  // e.g. "Config File(*.cfg)|*.cfg;||".
  std::string filter;
  std::string defaultName;       // file name offered at first, without extension
  // Added to a chosen name that has none, without the dot; once the operator
  // chooses a file type of one extension, that one instead.
  std::string defaultExtension;
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  // Shows text with an OK button and the icon, until the operator presses it;
  // an empty caption shows the application's name.
  virtual void ShowMessage(QWidget* parent, const std::string& text, const std::string& caption,
                           MessageIcon icon) = 0;

  // Asks a question with "Yes" and "No" buttons, "No" the default; true for
  // "Yes". An empty caption shows the application's name.
  virtual bool Ask(QWidget* parent, const std::string& text, const std::string& caption) = 0;

  // The chosen full path, or nothing when the operator cancels.
  virtual std::optional<std::string> FileDialog(QWidget* parent, const FileDialogRequest& request) = 0;

  // Runs a dialog whose widgets are built and set up until it ends, and
  // returns its result (the value given to done(): QDialog::Accepted or
  // QDialog::Rejected).
  virtual int RunModal(TemplateDialog& dialog) = 0;
};

// The save dialog of `services` that asks before an existing file is
// replaced: "No" shows the dialog again, so that another name can be chosen.
// The chosen path, or nothing when the operator cancels.
std::optional<std::string> AskSavePath(UiServices& services, QWidget* parent, const FileDialogRequest& request);

}  // namespace tavrel
