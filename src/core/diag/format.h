// printf-style formatting into a std::string, of any length.
#pragma once

#include <cstdarg>
#include <string>

namespace tavrel {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends `format` filled from `args` to `text`; `args` is consumed.
void AppendFormattedV(std::string& text, const char* format, va_list args);

}  // namespace tavrel
