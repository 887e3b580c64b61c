// Masking card and licence numbers for display, saving and export. The masked
// form has the length of the original, each hidden character replaced by '*'.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

inline constexpr char kMaskChar = '*';

// A card number: the first six and last four digits stay for a number of 13
// or more, the last four alone for 5 to 12, nothing for 4 or fewer.
std::string MaskPan(std::string_view pan);

// A licence number: its last four characters stay when it has more than four.
std::string MaskLicence(std::string_view licence);

// A card number whose digits are set apart (by spaces, say): its digits
// masked as MaskPan masks them, whatever stands between them kept.
std::string MaskSpacedPan(std::string_view text);

// A text whose format is not known, or names no number: every run of 12 or
// more digits is masked as a card number, the rest kept.
std::string MaskDigitRuns(std::string_view text);

}  // namespace tavrel
