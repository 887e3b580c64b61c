#include "diag/format.h"

#include <cstdio>
#include <cstring>

namespace tavrel {

void AppendFormattedV(std::string& text, const char* format, va_list args) {
  // Formats straight into room at the end of `text`; the rare text that does
  // not fit is formatted again into room of its size.
  constexpr size_t kFirstTry = 256;
  va_list again;
  va_copy(again, args);
  const size_t at = text.size();
  text.resize(at + kFirstTry);
  const int needed = std::vsnprintf(text.data() + at, kFirstTry, format, args);
  if (needed < 0) {
    text.resize(at);
  } else if (static_cast<size_t>(needed) < kFirstTry) {
    text.resize(at + static_cast<size_t>(needed));
  } else {
    text.resize(at + static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data() + at, static_cast<size_t>(needed) + 1, format, again);
    text.resize(at + static_cast<size_t>(needed));
  }
  va_end(again);
}

std::string ErrnoReason(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

std::string FormatText(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  AppendFormattedV(text, format, args);
  va_end(args);
  return text;
}

}  // namespace tavrel
