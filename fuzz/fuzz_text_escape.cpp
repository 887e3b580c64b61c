// The text forms that settings and printed output carry bytes in, both ways,
// on arbitrary bytes: a record text escaped and read back, a JSON string
// literal parsed back, "0xHH" byte lists, and operator-typed text.
//
// Checks that every escaped form is printable ASCII and gives back exactly
// the bytes it was made of; that text read as escaped text, escaped again,
// reads back the same; and that a byte list read is written back as the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "diag/text_escape.h"
#include "settings/field_words.h"

using namespace tavrel;

namespace {

bool IsPrintableAscii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The code points of UTF-8 text that holds none above U+00FF, as bytes.
std::optional<std::string> Latin1Of(const std::string& utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      bytes.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

void CheckEscape(std::string_view bytes) {
  const std::string escaped = EscapeBytes(bytes);
  if (!IsPrintableAscii(escaped)) __builtin_trap();
  std::string why;
  const std::optional<std::string> back = UnescapeText(escaped, why);
  if (!back || *back != bytes) __builtin_trap();
  if (!IsPrintableAscii(QuotedBytes(bytes))) __builtin_trap();
}

void CheckJsonString(std::string_view bytes) {
  const std::string literal = JsonString(bytes);
  if (!IsPrintableAscii(literal)) __builtin_trap();
  const nlohmann::json parsed = nlohmann::json::parse(literal, nullptr, false);
  if (!parsed.is_string()) __builtin_trap();
  const std::optional<std::string> back = Latin1Of(parsed.get<std::string>());
  if (!back || *back != bytes) __builtin_trap();
}

void CheckTyped(std::string_view text) {
  std::string why;
  const std::optional<std::string> bytes = UnescapeText(text, why);
  if (!bytes) {
    if (why.empty()) __builtin_trap();
    return;
  }
  if (bytes->size() > text.size()) __builtin_trap();
  const std::optional<std::string> again = UnescapeText(EscapeBytes(*bytes), why);
  if (!again || *again != *bytes) __builtin_trap();
}

void CheckHexBytes(std::string_view text, size_t count) {
  const std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(text, count);
  if (!bytes) return;
  if (bytes->size() != count) __builtin_trap();
  const std::optional<std::vector<uint8_t>> again = ParseHexBytes(HexBytes(bytes->data(), count), count);
  if (!again || *again != *bytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckEscape(bytes);
  CheckJsonString(bytes);
  CheckTyped(bytes);
  for (const size_t count : {size_t{1}, size_t{4}, (size + 1) / 5}) CheckHexBytes(bytes, count);
  return 0;
}
