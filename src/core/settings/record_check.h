// Whether a record's fields hold values that their encodings allow: what a
// reader can be given as it is. A record read whole from a file or a reader is
// otherwise taken without range checks; this check names every field that
// lies outside its encoding, so that a tool can refuse the record or mark the
// field. Pure: no I/O.
#pragma once

#include <string>
#include <vector>

#include "settings/work_param.h"

namespace tavrel {

// The fields the check looks at. The others (the option bits that are on or
// off, the output characters, the texts, the AAMVA space count, Spare) take
// any value.
enum class RecordItem {
  TrackOrder,
  WarnMode,
  BitsPerChar,
  CharSet,
  StartSentinel,
  EndSentinel,
  HidMode,
  PrefixLength,
  SuffixLength,
  StartMark,
  EndMark,
  ErrorCharLength,
};

// One field outside its encoding.
struct RecordFault {
  RecordItem item;
  int track;           // 0 to 2 for a field of one track, -1 otherwise
  std::string field;   // its name for the operator: "Track 2 bits per char"
  std::string reason;  // what is wrong, value included: "4 is not 5, 6 or 7"
};

// Every field of the record that lies outside its encoding, in the order of
// the record's bytes; empty when the record is whole and sound:
// - the track order is one of the 13 offered orders, the warn mode 0 to 2;
// - per track, bits per character 5, 6 or 7, character set 0 to 3, and each
//   sentinel a character encoded for the track's bits per character (not
//   looked at while those are wrong). With ISO/AAMVA auto-detection on, the
//   reader picks each track's decoding itself, and these bytes may also be
//   unset (0xFF), as the configuration page sends them;
// - the HID mode is 0x21 or 0x22;
// - the prefix and suffix lengths are at most 31, the error character length
//   at most 10;
// - a start mark is a key's code, then characters, then zero bytes, and a
//   modifier key has a character behind it; an end mark is the bytes of one
//   of the end marks, then zero bytes.
std::vector<RecordFault> CheckRecordEncodings(const WorkParam& record);

}  // namespace tavrel
