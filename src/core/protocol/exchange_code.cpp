#include "protocol/exchange_code.h"

namespace tavrel {

std::string ExchangeCodeWords(int code, bool garbled) {
  if (code == ERR_TIMEOUT && garbled) return "a reply came but never formed a valid frame (a wrong check byte?)";
  if (code > 0) return "the reader refused the command (status " + std::to_string(code) + ")";
  switch (code) {
    case ERR_ABORTED:
      return "the wait was aborted";
    case ERR_PORT_NOT_OPEN:
      return "the port is not open (did the reader go away?)";
    case ERR_TIMEOUT:
      return "no reply in time";
    case ERR_SEND_FAILED:
      return "the command could not be sent";
    case ERR_REPLY_LENGTH:
      return "the reply has the wrong length";
    case ERR_NO_INTERFACE:
      return "no port is open";
    default:
      return "the exchange failed";
  }
}

std::string DescribeExchangeCode(int code, bool garbled) {
  if (code > 0) return ExchangeCodeWords(code);
  return ExchangeCodeWords(code, garbled) + " (code " + std::to_string(code) + ")";
}

}  // namespace tavrel
