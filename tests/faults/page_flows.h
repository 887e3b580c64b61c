// The configuration page's use of a reader connection, without its window:
// the code it shows after a command, and the page's record replaced only by a
// read that gave a whole record.
#pragma once

#include "protocol/exchange.h"
#include "reader/reader_connection.h"
#include "settings/work_param.h"

namespace tavrel {

// "Upload CFG": 0 when the reader's record was taken into `pageRecord`;
// otherwise the exchange's code, the reply's non-zero status, or
// ERR_REPLY_LENGTH for a reply that carries no whole record.
inline int UploadLikeThePage(ReaderConnection& connection, WorkParam& pageRecord) {
  const RecordRead read = connection.ReadWorkParam();
  if (read.Code == 0) pageRecord = *read.Record;
  return read.Code;
}

// "Download CFG" with `record`: the exchange's code, or the reply's non-zero
// status.
inline int DownloadLikeThePage(ReaderConnection& connection, const WorkParam& record) {
  return connection.WriteWorkParam(record).CodeOrStatus();
}

// "Set Default CFG": the exchange's code, or the reply's non-zero status.
inline int SetDefaultLikeThePage(ReaderConnection& connection) { return connection.RestoreDefaults().CodeOrStatus(); }

}  // namespace tavrel
