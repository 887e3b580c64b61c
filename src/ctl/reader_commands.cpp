// version, read, write and defaults: the commands that talk to each reader
// through the command exchange.
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "ctl/command_context.h"
#include "ctl/output_path.h"
#include "ctl/reader_loop.h"
#include "ctl/record_file.h"
#include "ctl/record_view.h"
#include "diag/text_escape.h"
#include "reader/reader_connection.h"

namespace tavrel {

namespace {

// Why an exchange failed, or empty when the reader carried the command out
// (and, when a data count is expected, sent exactly that many bytes).
std::string ExchangeFailure(const ExchangeResult& result, std::optional<uint16_t> expectedLength = std::nullopt) {
  if (result.Code != 0) return DescribeExchangeCode(result.Code, result.Garbled);
  if (result.Reply.Status != 0) return DescribeExchangeCode(result.Reply.Status);
  if (expectedLength && result.Reply.Length != *expectedLength) {
    return "the reply carries " + std::to_string(result.Reply.Length) + " data bytes, not " +
           std::to_string(*expectedLength) + " (code " + std::to_string(ERR_REPLY_LENGTH) + ")";
  }
  return {};
}

// The reader's record, or nullopt after reporting why it could not be read
// (the reason after `failurePrefix`).
std::optional<WorkParam> ReadReaderRecord(ReaderRun& run, const char* failurePrefix) {
  const RecordRead read = run.Link().ReadWorkParam();
  const std::string failure = ExchangeFailure(read.Exchange, kWorkParamSize);
  if (!failure.empty()) {
    run.Fail(failurePrefix + failure);
    return std::nullopt;
  }
  return read.Record;
}

// What `read` and `defaults` do with a record they got: save it with -o, or
// show it.
void DeliverRecord(ReaderRun& run, const WorkParam& record) {
  CtlContext& context = run.Context();
  if (context.line.output) {
    const std::string path = OutputPathFor(*context.line.output, run.Target().label);
    std::string failure;
    if (WriteRecordFile(path, record, context.Log(), failure)) {
      run.Result("saved to " + EscapeBytes(path));
    } else {
      run.Fail("save failed: " + failure);
    }
    return;
  }
  // Through the reader's own output: each reader's record comes whole, in the
  // order the readers were named, however their threads end.
  if (context.line.json) {
    run.Show(ReaderRecordAsJson(run.Target().label, record) + "\n");
  } else {
    run.Show(RecordAsText(DescribeRecord(record), EscapeBytes(run.Target().label) + ": "));
  }
}

}  // namespace

int RunVersion(CtlContext& context) {
  return ForEachReader(context, [](ReaderRun& run) {
    if (run.StopIfAsked()) return;
    const VersionQuery query = run.Link().RequestReaderVersion();
    const std::string failure = ExchangeFailure(query.Exchange, kVersionReplyLength);
    const std::optional<ReaderVersion>& version = query.Version;
    if (!failure.empty() || !version) {
      run.Fail("version failed: " + failure);
      return;
    }
    if (run.StopIfAsked()) return;
    run.Result("Hardware: " + EscapeBytes(version->Hardware) + " : Firmware: " + EscapeBytes(version->Firmware));
  });
}

int RunRead(CtlContext& context) {
  return ForEachReader(context, [](ReaderRun& run) {
    if (run.StopIfAsked()) return;
    const std::optional<WorkParam> record = ReadReaderRecord(run, "read failed: ");
    if (record && !run.StopIfAsked()) DeliverRecord(run, *record);
  });
}

int RunDefaults(CtlContext& context) {
  return ForEachReader(context, [](ReaderRun& run) {
    if (run.StopIfAsked()) return;
    const std::string failure = ExchangeFailure(run.Link().RestoreDefaults());
    if (!failure.empty()) {
      run.Fail("defaults failed: " + failure);
      return;
    }
    const std::string reset = "the reader was reset to its defaults; its settings were not read back";
    if (run.StopIfAsked(reset)) return;
    const std::optional<WorkParam> record = ReadReaderRecord(run, "read back failed: ");
    if (record && !run.StopIfAsked(reset)) DeliverRecord(run, *record);
  });
}

int RunWrite(CtlContext& context) {
  const std::string& path = context.line.operands.front();
  WorkParam record;
  if (!ReadRecordToSend(context, path, record)) return 1;
  return ForEachReader(context, [&record](ReaderRun& run) {
    if (run.StopIfAsked()) return;
    const std::string sent = ExchangeFailure(run.Link().WriteWorkParam(record));
    if (!sent.empty()) {
      run.Fail("write failed: " + sent);
      return;
    }
    if (run.StopIfAsked(kWrittenNotVerified)) return;
    const std::optional<WorkParam> stored = ReadReaderRecord(run, "verify failed: cannot read the record back: ");
    if (!stored || run.StopIfAsked(kWrittenNotVerified)) return;
    for (const FieldChange& change : DiffRecords(record, *stored)) {
      run.Fail("verify failed: " + change.before.label + ": wrote " + change.before.text + ", reader has " +
               change.after.text);
    }
    if (!run.Failed()) {
      // Bytes that no field shows (behind a text's length, unused option bits).
      for (const ByteChange& change : DiffRecordBytes(record, *stored)) {
        char text[96];
        std::snprintf(text, sizeof text, "verify failed: byte %zu (%s): wrote 0x%02X, reader has 0x%02X", change.offset,
                      change.member, change.before, change.after);
        run.Fail(text);
      }
    }
    if (!run.Failed()) run.Result("written and verified");
  });
}

}  // namespace tavrel
