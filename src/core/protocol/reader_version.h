// The reader's version query: sends CMD_GET_VERSION and takes the hardware and
// firmware texts out of its reply.
#pragma once

#include <string>

#include "protocol/frame.h"

struct ReaderVersion {
  std::string Hardware;
  std::string Firmware;
};

// The texts of a version reply (data bytes 4..27 and 28..51, each ending at its
// first NUL or at the end of its field). False, with `version` untouched,
// unless the reply has Status 0 and exactly kVersionReplyLength data bytes.
bool DecodeVersionReply(const SReplyBuffer& reply, ReaderVersion& version);

// Sends the version query with its time limit over the open link and decodes
// the reply. True only when SendCommand returned 0 and the reply decodes;
// `code` receives SendCommand's result either way.
bool RequestReaderVersion(ReaderVersion& version, int& code);
