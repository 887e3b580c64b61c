// printf-style formatting into a std::string, of any length.
#pragma once

#include <cstdarg>
#include <string>

namespace tavrel {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// ": " and the system's words for `error` (an errno), to end a message that
// says what failed; empty when the system gave no reason (0).
std::string ErrnoReason(int error);
// Appends `format` filled from `args` to `text`; `args` is consumed.
void AppendFormattedV(std::string& text, const char* format, va_list args);

}  // namespace tavrel
