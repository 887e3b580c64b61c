// The sentinel characters that the user decode options offer for a track, by
// its bits per character. A start sentinel always has an odd character value
// within its set, so each start table holds the odd positions of the end table
// of the same width.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel {

inline constexpr std::string_view SOM_CHARS_5BIT = "13579;=?";
inline constexpr std::string_view EOM_CHARS_5BIT = "0123456789:;<=>?";
// 0x20..0x3F with the apostrophe replaced by a grave accent and the full stop by
// an underscore.
inline constexpr std::string_view SOM_CHARS_7BIT = "!#%`)+-/13579;=?";
inline constexpr std::string_view EOM_CHARS_7BIT = " !\"#$%&`()*+,-_/0123456789:;<=>?";

enum class SentinelKind { Som, Eom };

// The characters offered for `bits` bits per character (4 and 5 share the 5-bit
// tables, 6 and 7 the 7-bit ones); empty for any other value.
std::string_view SentinelChars(uint8_t bits, SentinelKind kind);

// The entry selected when a track's bits per character change: ';' (5 bits) or
// '%' (6, 7 bits) as start sentinel, '?' as end sentinel.
char DefaultSentinel(uint8_t bits, SentinelKind kind);

}  // namespace tavrel
