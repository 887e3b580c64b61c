// The words that the record's fields are shown in and read back from, and
// the raw forms that carry a code no word names ("unknown (code 13)",
// "unknown (0x41 0x0A 0x00 0x00)"). Shared by the two directions of
// record_fields.h; the tables of the reader's own vocabulary (track orders,
// keys, end marks, decode types, character sets) are in track_format.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/work_param.h"

namespace tavrel {

inline constexpr std::array<const char*, 3> kWarnModeWords{"never", "any track failed", "all tracks failed"};
inline constexpr std::array<const char*, 2> kHeadPositionWords{"tracks 1/2", "tracks 2/3"};
inline constexpr const char* kHidCompliantWord = "HID compliant";
inline constexpr const char* kKeyboardWord = "keyboard emulation";
inline constexpr const char* kUserDefinedWord = "user-defined";

// "unknown (WHAT)".
std::string UnknownWord(std::string_view what);
// WHAT of "unknown (WHAT)"; nullopt for any other text.
std::optional<std::string_view> UnknownInner(std::string_view word);

// "0x41".
std::string HexByte(uint8_t byte);
// "0x41 0x0A 0x00 0x00".
std::string HexBytes(const uint8_t* bytes, size_t count);
// The bytes of exactly `count` "0xHH" separated by single spaces (one or two
// hex digits each, either case); nullopt for any other text.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text, size_t count);
// A decimal number from 0 to `max` with nothing around it; nullopt otherwise.
[[nodiscard]] std::optional<unsigned> ParseDecimal(std::string_view text, unsigned max);

// The bytes of a text written as EscapeBytes writes it: printable ASCII as
// itself, "\\" for a backslash, "\xHH" for any byte. Control characters are
// taken as they are. Nullopt, with `why`, for a backslash that begins
// neither form, or a character beyond ASCII.
[[nodiscard]] std::optional<std::string> UnescapeText(std::string_view text, std::string& why);

// `words` as "a", "b" or "c", each in double quotes.
std::string QuotedList(const std::vector<std::string>& words, const char* lastJoin = " or ");

// A track's start mark as its fields show it: the key (nullopt: no start
// mark) and every character behind the key's code up to the zero byte that
// ends the mark. `raw` when those would not write the mark's four bytes as
// they are (bytes after the ending zero, say): the mark is then shown by its
// bytes.
struct StartMarkShown {
  std::optional<int> keyIndex;
  std::string text;
  bool raw;
};
StartMarkShown ShowStartMark(const WorkParam& record, int track);

}  // namespace tavrel
