#include "card/decode_options.h"

namespace tavrel {

std::string_view SentinelChars(uint8_t bits, SentinelKind kind) {
  if (bits == 4 || bits == 5) return kind == SentinelKind::Som ? SOM_CHARS_5BIT : EOM_CHARS_5BIT;
  if (bits == 6 || bits == 7) return kind == SentinelKind::Som ? SOM_CHARS_7BIT : EOM_CHARS_7BIT;
  return {};
}

char DefaultSentinel(uint8_t bits, SentinelKind kind) {
  if (kind == SentinelKind::Eom) return '?';
  return bits == 5 ? ';' : '%';
}

}  // namespace tavrel
