#include "card/card_data.h"

namespace tavrel {

const char* CardEncodeTypeName(uint32_t encodeType) {
  static const char* const kNames[] = {"ISO", "AAMVA", "CADL", "BLANK", "OTHER", "UNDETERMINED", "NONE"};
  return encodeType < sizeof kNames / sizeof kNames[0] ? kNames[encodeType] : "";
}

const char* SwipeDirectionName(uint32_t cardStatus) { return cardStatus == 0 ? "Withdrawal" : "Insert"; }

}  // namespace tavrel
