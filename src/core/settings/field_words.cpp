#include "settings/field_words.h"

#include <algorithm>

#include "settings/track_format.h"

namespace tavrel {

namespace {

constexpr std::string_view kUnknownOpen = "unknown (";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One "0xH" or "0xHH" at the start of `text`: its value and length.
std::optional<std::pair<uint8_t, size_t>> LeadingHexByte(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  int value = HexDigit(text[2]);
  if (value < 0) return std::nullopt;
  size_t length = 3;
  if (text.size() > 3 && HexDigit(text[3]) >= 0) {
    value = value * 16 + HexDigit(text[3]);
    length = 4;
  }
  return std::pair{static_cast<uint8_t>(value), length};
}

}  // namespace

std::string UnknownWord(std::string_view what) { return std::string(kUnknownOpen) + std::string(what) + ")"; }

std::optional<std::string_view> UnknownInner(std::string_view word) {
  if (!word.starts_with(kUnknownOpen) || !word.ends_with(')')) return std::nullopt;
  return word.substr(kUnknownOpen.size(), word.size() - kUnknownOpen.size() - 1);
}

std::string HexByte(uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i == 0 ? "" : " ") + HexByte(bytes[i]);
  return text;
}

std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text, size_t count) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < count) {
    if (!bytes.empty()) {
      if (!text.starts_with(' ')) return std::nullopt;
      text.remove_prefix(1);
    }
    const auto byte = LeadingHexByte(text);
    if (!byte) return std::nullopt;
    bytes.push_back(byte->first);
    text.remove_prefix(byte->second);
  }
  if (!text.empty()) return std::nullopt;
  return bytes;
}

std::optional<unsigned> ParseDecimal(std::string_view text, unsigned max) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > max) return std::nullopt;
  return static_cast<unsigned>(value);
}

std::optional<std::string> UnescapeText(std::string_view text, std::string& why) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      why = "holds a character beyond ASCII: write each byte of it as \\xHH";
      return std::nullopt;
    }
    if (c != '\\') {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      bytes.push_back('\\');
      ++i;
      continue;
    }
    const int high = i + 3 < text.size() && text[i + 1] == 'x' ? HexDigit(text[i + 2]) : -1;
    const int low = high >= 0 ? HexDigit(text[i + 3]) : -1;
    if (low < 0) {
      why = "holds a backslash that begins neither \\\\ (a backslash) nor \\xHH (a byte by two hex digits)";
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 3;
  }
  return bytes;
}

std::string QuotedList(const std::vector<std::string>& words, const char* lastJoin) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? lastJoin : ", ";
    text += "\"" + words[i] + "\"";
  }
  return text;
}

StartMarkShown ShowStartMark(const WorkParam& record, int track) {
  const uint8_t(&mark)[4] = record.StartMark[track];
  const StartMarkInfo start = FindStartMark(track, record);
  if (start.keyIndex < 0) {
    if (mark[0] == 0 && mark[1] == 0 && mark[2] == 0 && mark[3] == 0) return {std::nullopt, {}, false};
    return {std::nullopt, {}, true};
  }
  WorkParam written = record;
  SetStartMark(track, start.keyIndex, start.text, written);
  const bool exact = std::equal(mark, mark + 4, written.StartMark[track]);
  return {start.keyIndex, exact ? start.text : std::string(), !exact};
}

}  // namespace tavrel
