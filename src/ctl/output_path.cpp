#include "ctl/output_path.h"

#include <map>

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
  std::map<std::string, const std::string*> savedBy;  // each file name, and the first reader saved to it
  for (const ReaderTarget& reader : readers) {
    const std::string path = OutputPathFor(pattern, reader.label);
    const auto [first, added] = savedBy.emplace(path, &reader.label);
    if (added) continue;
    return "with several readers, each needs a file of its own: " + EscapeBytes(*first->second) + " and " +
           EscapeBytes(reader.label) + " would both be saved to " + EscapeBytes(path);
  }
  return {};
}

}  // namespace tavrel
