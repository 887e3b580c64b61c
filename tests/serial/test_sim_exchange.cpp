#include <cstring>

#include "link/serial_port.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "protocol/reader_version.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"
#include "tests/support/core_fixture.h"

namespace {

// The whole road through the serial link to the simulated reader and back.
class SimExchangeTest : public CoreFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    reader_ = std::make_unique<PtyReader>(PtyReaderOptions{.wireTime = GetParam()});
    ASSERT_TRUE(reader_->Start());
    ComHandle = OpenComPort(reader_->SlavePath());
    ASSERT_TRUE(ComHandle);
    ActiveInterface = INTERFACE_COM;
  }
  void TearDown() override {
    CoreFixture::TearDown();
    reader_.reset();
  }

  std::unique_ptr<PtyReader> reader_;
};

bool SameRecord(const void* a, const void* b) { return std::memcmp(a, b, kWorkParamSize) == 0; }

TEST_P(SimExchangeTest, VersionQueryReadsBothTexts) {
  ReaderVersion version;
  int code = -1;
  ASSERT_TRUE(RequestReaderVersion(version, code));
  EXPECT_EQ(code, 0);
  const ReaderModel model;
  EXPECT_EQ(version.Hardware, model.HardwareVersion());
  EXPECT_EQ(version.Firmware, model.FirmwareVersion());
}

TEST_P(SimExchangeTest, AWrittenRecordReadsBackUnchanged) {
  WorkParam record = DefaultWorkParam();
  // Flow-control characters and frame bytes inside the data must pass untouched.
  const uint8_t prefix[] = {0x11, 0x13, 0x02, 0x03, 0x0D, 0x0A, 0xFF};
  record.PrefixLength = sizeof prefix;
  std::memcpy(record.Prefix, prefix, sizeof prefix);
  const WorkParam defaults = DefaultWorkParam();
  ASSERT_FALSE(SameRecord(&record, &defaults));

  ASSERT_EQ(SendCommand(CMD_WRITE_WORKPARAM, reinterpret_cast<const uint8_t*>(&record), kWorkParamSize,
                        kCommandTimeoutMs),
            0);
  EXPECT_EQ(ReplyBuffer.Status, 0);
  const WorkParam stored = reader_->Record();
  EXPECT_TRUE(SameRecord(&stored, &record));

  ASSERT_EQ(SendCommand(CMD_READ_WORKPARAM, nullptr, 0, kCommandTimeoutMs), 0);
  EXPECT_EQ(ReplyBuffer.Status, 0);
  ASSERT_EQ(ReplyBuffer.Length, kWorkParamSize);
  EXPECT_TRUE(SameRecord(ReplyBuffer.Data, &record));
}

TEST_P(SimExchangeTest, SetDefaultRestoresTheDefaultRecord) {
  WorkParam changed = DefaultWorkParam();
  changed.HidMode = changed.HidMode == kHidModeKeyboard ? kHidModeCompliant : kHidModeKeyboard;
  reader_->SetRecord(changed);

  ASSERT_EQ(SendCommand(CMD_SET_DEFAULT, nullptr, 0, kCommandTimeoutMs), 0);
  EXPECT_EQ(ReplyBuffer.Status, 0);
  ASSERT_EQ(SendCommand(CMD_READ_WORKPARAM, nullptr, 0, kCommandTimeoutMs), 0);
  ASSERT_EQ(ReplyBuffer.Length, kWorkParamSize);
  const WorkParam defaults = DefaultWorkParam();
  EXPECT_TRUE(SameRecord(ReplyBuffer.Data, &defaults));
  EXPECT_EQ(reader_->ReceivedFrames().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Line, SimExchangeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "At9600Baud" : "Instant"; });

}  // namespace
