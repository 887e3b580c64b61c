// A swipe as one JSON object on one line (no line break), for
// `tavrelctl monitor --json` and the JSON export:
//   {"time":"2025-01-31T12:00:00.000Z","reader":"/dev/ttyUSB0","tracks":[
//     {"track":1,"status":"good","format":"iso7813","verdict":"ok","text":"%B...?",
//      "fields":{"pan":"411111******1111","name":"DOE/JOHN","expiry":"2029-12"},
//      "checks":[{"name":"luhn","verdict":"ok","text":"check digit fits"}]}]}
// Absent tracks are left out. Bytes in which no track was found come as
// "unrecognised":"TEXT" after "tracks" (left out when every byte fit). Card and licence numbers are masked unless
// `reveal`; every byte that is not printable ASCII is written as \u00HH.
#pragma once

#include <string>

#include "card/swipe_record.h"

namespace tavrel {

std::string SwipeJson(const SwipeRecord& record, bool reveal);

}  // namespace tavrel
