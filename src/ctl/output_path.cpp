#include "ctl/output_path.h"

#include "diag/text_escape.h"

namespace tavrel {

std::string OutputPathFor(const std::string& pattern, const std::string& label) {
  std::string name;
  for (const char c : label) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    name.push_back(plain ? c : '_');
  }
  std::string path = pattern;
  const std::string placeholder = "{reader}";
  for (size_t at = path.find(placeholder); at != std::string::npos; at = path.find(placeholder, at + name.size())) {
    path.replace(at, placeholder.size(), name);
  }
  return path;
}

std::string SharedOutputPath(const std::string& pattern, const std::vector<ReaderTarget>& readers) {
  for (size_t later = 1; later < readers.size(); ++later) {
    const std::string path = OutputPathFor(pattern, readers[later].label);
    for (size_t earlier = 0; earlier < later; ++earlier) {
      if (OutputPathFor(pattern, readers[earlier].label) != path) continue;
      return "with several readers, each needs a file of its own: " + EscapeBytes(readers[earlier].label) + " and " +
             EscapeBytes(readers[later].label) + " would both be saved to " + EscapeBytes(path);
    }
  }
  return {};
}

}  // namespace tavrel
