// The decoded swipe as text for the operator: per track a heading with its
// format and overall verdict, then its text, its fields and its checks, one a
// line ("\n"). Bytes in which no track was found take the tracks' place as
// one raw entry: "Unrecognised (raw): fits no track" and their text. Card and
// licence numbers are masked unless `reveal`; anything unprintable is escaped.
#pragma once

#include <string>

#include "card/decoded_swipe.h"

namespace tavrel {

std::string DecodedSwipeText(const DecodedSwipe& swipe, bool reveal);

}  // namespace tavrel
