// The reader's version: the hardware and firmware texts of the reply to
// CMD_GET_VERSION.
#pragma once

#include <optional>
#include <string>

#include "protocol/exchange.h"

namespace tavrel {

struct ReaderVersion {
  std::string Hardware;
  std::string Firmware;
};

// The texts of a version reply (data bytes 4..27 and 28..51, each ending at its
// first NUL or at the end of its field). nullopt unless the reply has Status 0
// and exactly kVersionReplyLength data bytes.
std::optional<ReaderVersion> DecodeVersionReply(const Reply& reply);

// What a version query gave: the exchange (its code, the reply's status and
// length, a garbled reply), and the version when the exchange worked and the
// reply decodes.
struct VersionQuery {
  ExchangeResult Exchange;
  std::optional<ReaderVersion> Version;

  int Code() const { return Exchange.Code; }
};

}  // namespace tavrel
