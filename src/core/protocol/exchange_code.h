// What the code of a failed exchange means, in words an operator can act on.
// The window and tavrelctl both tell it in these words.
#pragma once

#include <string>
#include <string_view>

#include "protocol/exchange.h"

// A reply came but never formed a valid frame (a wrong check byte, say), as
// opposed to no reply at all (ERR_TIMEOUT). The exchange does not tell the two
// apart yet; the words are ready for when it does.
inline constexpr int ERR_BAD_FRAME = -103;

// The meaning of a code as the configuration page shows it after ",Ret = ":
// an exchange code (negative), "no reply in time", or the reader's non-zero
// reply status (1 to 255), "the reader refused the command (status 5)".
std::string ExchangeCodeWords(int code);

// The words with the code, for a text that does not show the code otherwise:
// "no reply in time (code -101)". A status reads as ExchangeCodeWords gives it.
std::string DescribeExchangeCode(int code);
