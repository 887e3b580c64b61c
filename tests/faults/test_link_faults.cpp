// Faults that both links meet alike: a reader that refuses every command, and
// a log folder that cannot be written, on the serial link and on USB-HID.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "diag/log.h"
#include "protocol/exchange.h"
#include "reader/reader_connection.h"
#include "settings/config_file.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/faults/page_flows.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

namespace {

enum class Link { Serial, UsbHid };

std::ostream& operator<<(std::ostream& out, Link link) { return out << (link == Link::Serial ? "Serial" : "UsbHid"); }

// The simulated reader behind whichever link the test runs on.
class LinkFaultTest : public CoreFixture, public ::testing::WithParamInterface<Link> {
 protected:
  WorkParam pageRecord_{};  // the configuration page's record
  void SetUp() override {
    CoreFixture::SetUp();
    if (GetParam() == Link::Serial) {
      pty_ = std::make_unique<PtyReader>();
      ASSERT_TRUE(pty_->Start());
    } else {
      hid_ = std::make_unique<SimHidBackend>();
    }
    ConnectLoggingIn(Log());
  }

  // A new connection to the reader, that logs in `log`.
  void ConnectLoggingIn(const DiagnosticLog& log) {
    connection_ = std::make_unique<ReaderConnection>(TestReaderContext(log, hid_.get()));
  }

  void TearDown() override {
    connection_.reset();
    CoreFixture::TearDown();
    pty_.reset();
  }

  // Opens the reader by the name the main window gives; false when it failed.
  bool Open() { return connection_->Open(pty_ ? pty_->SlavePath() : kUsbHidPortName).Usable(); }

  void Close() { EXPECT_EQ(connection_->Close(), 0); }

  void SetReaderFaults(const ReaderFaults& faults) {
    if (pty_) {
      pty_->SetFaults(faults);
    } else {
      hid_->SetReaderFaults(faults);
    }
  }

  WorkParam ReaderRecord() { return pty_ ? pty_->Record() : hid_->Record(); }

  std::unique_ptr<PtyReader> pty_;
  std::unique_ptr<SimHidBackend> hid_;
  std::unique_ptr<ReaderConnection> connection_;
};

TEST_P(LinkFaultTest, ReaderRefusingEveryCommand) {
  ASSERT_TRUE(Open());
  ReaderFaults refusing;
  refusing.status = 0x35;
  SetReaderFaults(refusing);
  WorkParam changed = DefaultWorkParam();
  changed.HidMode = kHidModeCompliant;
  std::memset(&pageRecord_, 0x5A, sizeof pageRecord_);
  const WorkParam currentBefore = pageRecord_;
  const WorkParam readerBefore = ReaderRecord();

  // The reply to each of the operations comes back whole; only its status says no.
  const ExchangeResult results[] = {connection_->RequestReaderVersion().Exchange, connection_->RestoreDefaults(),
                                    connection_->WriteWorkParam(changed), connection_->ReadWorkParam().Exchange};
  for (const ExchangeResult& result : results) {
    SCOPED_TRACE(&result - results);
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(result.Reply.Status, 0x35);
    EXPECT_EQ(result.Reply.Length, 0);
  }
  // What each caller makes of it: the version is not shown, the page shows
  // the status, and neither the tool's record nor the reader's changes.
  const VersionQuery query = connection_->RequestReaderVersion();
  EXPECT_EQ(query.Code(), 0);
  EXPECT_FALSE(query.Version);
  EXPECT_EQ(UploadLikeThePage(*connection_, pageRecord_), 0x35);
  EXPECT_EQ(DownloadLikeThePage(*connection_, changed), 0x35);
  EXPECT_EQ(SetDefaultLikeThePage(*connection_), 0x35);
  EXPECT_EQ(std::memcmp(&currentBefore, &pageRecord_, kWorkParamSize), 0);
  const WorkParam readerAfter = ReaderRecord();
  EXPECT_EQ(std::memcmp(&readerBefore, &readerAfter, kWorkParamSize), 0);

  // Once it takes commands again, the same link carries on.
  SetReaderFaults({});
  EXPECT_EQ(DownloadLikeThePage(*connection_, changed), 0);
  EXPECT_EQ(UploadLikeThePage(*connection_, pageRecord_), 0);
  EXPECT_EQ(std::memcmp(&changed, &pageRecord_, kWorkParamSize), 0);
  Close();
  ASSERT_TRUE(Open());
  EXPECT_TRUE(connection_->RequestReaderVersion().Version);
}

TEST_P(LinkFaultTest, EverythingWorksWithoutAWritableLogFolder) {
  // A "folder" inside a plain file: nothing can be created there, whoever runs the test.
  std::ofstream(TempPath("plain-file")) << "not a folder";
  const DiagnosticLog unwritable(TempPath("plain-file") + "/Log/");
  ConnectLoggingIn(unwritable);

  ASSERT_TRUE(Open());
  EXPECT_TRUE(connection_->RequestReaderVersion().Version);
  WorkParam changed = DefaultWorkParam();
  changed.PrefixLength = 3;
  std::memcpy(changed.Prefix, "ABC", 3);
  EXPECT_EQ(DownloadLikeThePage(*connection_, changed), 0);
  EXPECT_EQ(UploadLikeThePage(*connection_, pageRecord_), 0);
  EXPECT_EQ(std::memcmp(&changed, &pageRecord_, kWorkParamSize), 0);
  EXPECT_EQ(SetDefaultLikeThePage(*connection_), 0);

  // Files go on being saved and loaded; the start-up file is simply not there.
  EXPECT_EQ(SaveWorkParamFile(TempPath("saved.cfg"), changed, unwritable), SaveResult::Saved);
  WorkParam loaded{};
  EXPECT_EQ(LoadWorkParamFile(TempPath("saved.cfg"), loaded, unwritable), static_cast<int>(kWorkParamSize));
  EXPECT_EQ(std::memcmp(&changed, &loaded, kWorkParamSize), 0);
  EXPECT_EQ(LoadWorkParamFile(StartupConfigPath(unwritable), loaded, unwritable), 0);
  const WorkParam defaults = DefaultWorkParam();
  EXPECT_EQ(std::memcmp(&defaults, &loaded, kWorkParamSize), 0);

  Close();
  ASSERT_TRUE(Open());
  EXPECT_TRUE(connection_->RequestReaderVersion().Version);
  const std::vector<uint8_t> plain = FileBytes(TempPath("plain-file"));
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "not a folder") << "the log left the file alone";
}

// A handler run while an exchange waits may close the link, or open the
// reader again: the exchange ends as one whose port was closed, and the
// connection is left as the handler left it.
TEST_P(LinkFaultTest, ALinkClosedOrOpenedAgainDuringAWait) {
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "opened again" : "closed");
    ASSERT_TRUE(Open());
    ReaderFaults silent;
    silent.silent = true;
    SetReaderFaults(silent);
    int passes = 0;
    connection_->SetMessagePump([&] {
      if (++passes != 3) return;
      if (reopen) {
        EXPECT_TRUE(Open());
      } else {
        Close();
      }
    });
    const ExchangeResult result = connection_->ReadWorkParam().Exchange;
    connection_->SetMessagePump({});
    SetReaderFaults({});
    if (!reopen || GetParam() == Link::Serial) {
      EXPECT_EQ(result.Code, ERR_PORT_NOT_OPEN);
    }
    EXPECT_EQ(connection_->State(), reopen ? ReaderConnection::Presence::Open : ReaderConnection::Presence::Closed);
    if (!reopen) {
      ASSERT_TRUE(Open());
    }
    EXPECT_TRUE(connection_->RequestReaderVersion().Version);
    Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkFaultTest, ::testing::Values(Link::Serial, Link::UsbHid),
                         ::testing::PrintToStringParamName());

}  // namespace

}  // namespace tavrel
