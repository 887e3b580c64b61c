// Turning untrusted bytes (record texts, version texts, file names, card
// tracks) into text that is safe to print and to put in JSON.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// Printable ASCII stays as it is, a backslash becomes "\\", and every other
// byte (control and non-ASCII) becomes "\xHH". With `escapeQuote`, a double
// quote becomes "\"" so that the result can stand between double quotes.
std::string EscapeBytes(std::string_view bytes, bool escapeQuote = false);

// EscapeBytes' result in double quotes.
std::string QuotedBytes(std::string_view bytes);

// A JSON string literal, quotes included. Any byte that is not printable
// ASCII is written as \u00HH, so the result is plain ASCII and always valid.
std::string JsonString(std::string_view text);

}  // namespace tavrel
