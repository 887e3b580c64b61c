// What the code of a failed exchange means, in words an operator can act on.
// The window and tavrelctl both tell it in these words.
#pragma once

#include <string>
#include <string_view>

#include "protocol/exchange.h"

namespace tavrel {

// The meaning of a code as the configuration page shows it after ",Ret = ":
// an exchange code (negative), "no reply in time", or the reader's non-zero
// reply status (1 to 255), "the reader refused the command (status 5)".
// `garbled`: with ERR_TIMEOUT, a reply came that never formed a valid frame.
std::string ExchangeCodeWords(int code, bool garbled = false);

// The words with the code, for a text that does not show the code otherwise:
// "no reply in time (code -101)". A status reads as ExchangeCodeWords gives it.
std::string DescribeExchangeCode(int code, bool garbled = false);

}  // namespace tavrel
