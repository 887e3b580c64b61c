#include "ui/ui_services.h"

#include <filesystem>

#include "diag/format.h"

namespace tavrel {

std::optional<std::string> AskSavePath(UiServices& services, QWidget* parent, const FileDialogRequest& request) {
  for (;;) {
    std::optional<std::string> path = services.FileDialog(parent, request);
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error)) return path;
    const std::string question = FormatText("%s already exists.\nDo you want to replace it?", path->c_str());
    if (services.Ask(parent, question, "")) return path;
  }
}

}  // namespace tavrel
