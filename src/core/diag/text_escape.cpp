#include "diag/text_escape.h"

#include <cstdio>

namespace tavrel {

namespace {

bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

void AppendHexEscape(std::string& to, const char* form, unsigned char c) {
  char code[8];
  std::snprintf(code, sizeof code, form, c);
  to += code;
}

}  // namespace

std::string EscapeBytes(std::string_view bytes, bool escapeQuote) {
  std::string text;
  text.reserve(bytes.size());
  for (const char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '"' && escapeQuote) {
      text += "\\\"";
    } else if (IsPrintableAscii(c)) {
      text.push_back(b);
    } else {
      AppendHexEscape(text, "\\x%02X", c);
    }
  }
  return text;
}

std::string QuotedBytes(std::string_view bytes) { return '"' + EscapeBytes(bytes, true) + '"'; }

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (const char b : text) {
    const auto c = static_cast<unsigned char>(b);
    if (c == '"' || c == '\\') {
      json.push_back('\\');
      json.push_back(b);
    } else if (IsPrintableAscii(c)) {
      json.push_back(b);
    } else {
      AppendHexEscape(json, "\\u%04X", c);
    }
  }
  json.push_back('"');
  return json;
}

}  // namespace tavrel
