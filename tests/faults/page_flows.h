// The configuration page's use of the exchange, without its window: the code
// it shows after a command, and CurrentWorkParam replaced only by a reply that
// carries a whole record.
#pragma once

#include <cstring>

#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "settings/work_param.h"

// "Upload CFG": 0 when the reader's record was taken into CurrentWorkParam;
// otherwise the exchange's code, the reply's non-zero status, or
// ERR_REPLY_LENGTH for a reply that carries no whole record. The page waits
// kCommandTimeoutMs; tests of silent readers may wait less.
inline int UploadLikeThePage(uint32_t timeoutMs = kCommandTimeoutMs) {
  const int code = SendCommand(CMD_READ_WORKPARAM, nullptr, 0, timeoutMs);
  if (code != 0) return code;
  if (ReplyBuffer.Status != 0) return ReplyBuffer.Status;
  if (ReplyBuffer.Length != kWorkParamSize) return ERR_REPLY_LENGTH;
  std::memcpy(&CurrentWorkParam, ReplyBuffer.Data, kWorkParamSize);
  return 0;
}

// "Download CFG" and "Set Default CFG": the exchange's code, or the reply's
// non-zero status.
inline int CommandLikeThePage(uint8_t command, const WorkParam* record) {
  const int code = SendCommand(command, reinterpret_cast<const uint8_t*>(record), record ? kWorkParamSize : 0,
                               kCommandTimeoutMs);
  return code != 0 ? code : ReplyBuffer.Status;
}
