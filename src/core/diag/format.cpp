#include "diag/format.h"

#include <cstdio>

void AppendFormattedV(std::string& text, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[256];
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  if (needed > 0 && static_cast<size_t>(needed) < sizeof small) {
    text.append(small, static_cast<size_t>(needed));
  } else if (needed > 0) {
    const size_t at = text.size();
    text.resize(at + static_cast<size_t>(needed) + 1);
    std::vsnprintf(&text[at], static_cast<size_t>(needed) + 1, format, again);
    text.resize(at + static_cast<size_t>(needed));
  }
  va_end(again);
}

std::string FormatText(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  AppendFormattedV(text, format, args);
  va_end(args);
  return text;
}
