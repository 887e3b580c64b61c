#include "tests/support/core_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "diag/log.h"
#include "link/hid_device.h"
#include "link/serial_port.h"
#include "link/usb_hid.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "protocol/message_pump.h"
#include "protocol/tick.h"
#include "settings/config_file.h"
#include "settings/work_param.h"

void ResetProgramState() {
  std::memset(&ReplyBuffer, 0, sizeof ReplyBuffer);
  ActiveInterface = INTERFACE_NONE;
  AbortWait = 0;
  CloseComPort(ComHandle);
  CloseHidPort();
  mHIDPort.Attributes = {};
  mHIDPort.CardData = {};
  std::memset(mHIDPort.TrackDataSize, 0, sizeof mHIDPort.TrackDataSize);
  mHIDPort.Message.clear();
  SetHidBackend(nullptr);
  SetHidOpenPause(nullptr);
  std::memset(&CurrentWorkParam, 0, sizeof CurrentWorkParam);
  SetMessagePump({});
  SetTickSource(nullptr);
  SetFileWriteFunction(nullptr);
}

void CoreFixture::SetUp() {
  char pattern[] = "/tmp/tavrel-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  ASSERT_NE(dir, nullptr);
  tempDir_ = dir;
  LogDirectory = tempDir_ + "/";
  ResetProgramState();
}

void CoreFixture::TearDown() {
  ResetProgramState();
  LogDirectory.clear();
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
}

std::string CoreFixture::ReadLog() const { return ReadTodaysLog(); }

std::string ReadTodaysLog() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ifstream in(LogDirectory + LogFileName(local), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
