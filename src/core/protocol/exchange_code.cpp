#include "protocol/exchange_code.h"

std::string ExchangeCodeWords(int code) {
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
    case ERR_BAD_FRAME:
      return "a reply came but was not a valid frame (a wrong check byte?)";
    case ERR_REPLY_LENGTH:
      return "the reply has the wrong length";
    case ERR_NO_INTERFACE:
      return "no port is open";
    default:
      return "the exchange failed";
  }
}

std::string DescribeExchangeCode(int code) {
  if (code > 0) return ExchangeCodeWords(code);
  return ExchangeCodeWords(code) + " (code " + std::to_string(code) + ")";
}
