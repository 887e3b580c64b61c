// The window (offscreen) with the real backends on a desktop's devices: its
// port selector lists what tavrelctl ports lists, a HID reader opened from it
// sends its swipes to the card page, and a hidraw node named on the command
// line opens that reader.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apps/system_context.h"
#include "resources/widget_names.h"
#include "sim/sim_card.h"
#include "tests/devices/preload.h"
#include "tests/devices/testbed.h"
#include "tests/support/test_log.h"
#include "ui/combo_box.h"
#include "ui/main_window.h"
#include "ui/qt_ui_services.h"
#include "ui/tab_control.h"
#include "ui/ui_startup.h"

using namespace tavrel;

namespace {

constexpr const char* kVersionText = "Hardware: Q350-HW-R2 : Firmware: Q350 FW 1.4.0";

// Lets the window run until `done` holds; false after the deadline.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class DeviceWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(bed.Error(), "");
    ASSERT_EQ(bed.Load(std::string(TAVREL_TESTBEDS) + "/desktop.testbed"), "");
  }

  void MakeWindow(std::vector<std::string> extraPorts = {}) {
    ReaderContext context = SystemReaderContext();
    context.Log = log.Log();
    window = std::make_unique<MainWindow>(std::move(context), services, std::move(extraPorts));
    ASSERT_TRUE(window->Build(nullptr));
  }

  std::vector<std::string> Entries() {
    ComboBox& ports = *window->Combo(MainNames::kPortSelect);
    std::vector<std::string> entries;
    for (int i = 0; i < ports.count(); ++i) entries.push_back(ports.itemText(i).toStdString());
    return entries;
  }

  void Open(const std::string& entry) {
    ComboBox& ports = *window->Combo(MainNames::kPortSelect);
    const int index = ports.findText(QString::fromStdString(entry));
    ASSERT_GE(index, 0) << entry;
    ports.setCurrentIndex(index);
    window->Button(MainNames::kOpenPort)->click();
  }

  std::string Status() { return window->StatusText; }

  // Opens the reader on ttyUSB0 and pulls it out (with the HID reader first
  // when `hidToo`): the window tells it removed, and the selector stands on
  // USB-HID while ttyUSB0 is not listed.
  void OpenThenUnplugTtyUSB0(bool hidToo = false) {
    MakeWindow();
    Open("ttyUSB0");
    ASSERT_NE(Status().find(kVersionText), std::string::npos) << Status();
    if (hidToo) bed.Hid("hidraw1")->Unplug();
    bed.Serial("ttyUSB0")->Unplug();
    ASSERT_TRUE(RunUntil([&] { return Status() == "Status: The reader on ttyUSB0 was removed!"; })) << Status();
    ASSERT_EQ(window->Combo(MainNames::kPortSelect)->currentText().toStdString(), "USB-HID");
  }

  DeviceTestbed bed;
  QtUiServices services;
  TestLog log;
  std::unique_ptr<MainWindow> window;
};

TEST_F(DeviceWindow, PortSelectorListsTheSerialPortsAndTheHidReader) {
  MakeWindow();
  std::vector<std::string> entries = Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), "USB-HID");
  std::sort(entries.begin() + 1, entries.end());
  const std::vector<std::string> expected = {"USB-HID", "ttyS0", "ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3"};
  EXPECT_EQ(entries, expected);
}

TEST_F(DeviceWindow, ASwipeOnTheHidReaderReachesTheCardPage) {
  MakeWindow();
  Open("USB-HID");
  EXPECT_NE(Status().find(kVersionText), std::string::npos) << Status();
  window->Tab(MainNames::kTab)->SetCurrentIndex(1);
  window->OnTabChange();

  QPlainTextEdit& output = *window->cardTestPage.MultiLineEdit(CardTestNames::kOutput);
  const SimCard card = SampleCard();
  int swipes = 0;
  EXPECT_TRUE(RunUntil([&] {
    if (swipes++ % 60 == 0) bed.Hid("hidraw1")->Swipe(card);
    return output.toPlainText().contains(QString::fromStdString(card.tracks[1].data));
  })) << output.toPlainText().toStdString();
  const std::string shown = output.toPlainText().toStdString();
  EXPECT_NE(shown.find(card.tracks[0].data), std::string::npos) << shown;
  EXPECT_NE(shown.find(card.tracks[2].data), std::string::npos) << shown;
}

TEST_F(DeviceWindow, AHidrawNodeOnTheCommandLineOpensThatReader) {
  MakeWindow({"/dev/hidraw1"});
  Open("/dev/hidraw1");
  EXPECT_EQ(Status(), std::string("Status: /dev/hidraw1 has opened! ") + kVersionText);
  EXPECT_EQ(window->Connection().PortName(), "/dev/hidraw1");
}

// A USB-serial adapter pulled out and plugged back in is reopened, and the
// port selector goes back to it: the button that reads "Close Port" closes
// it, and opens nothing in its place.
TEST_F(DeviceWindow, ASerialReaderBackIsSelectedAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenThenUnplugTtyUSB0());
  ComboBox& ports = *window->Combo(MainNames::kPortSelect);

  ASSERT_EQ(bed.ReplugSerial("ttyUSB0"), "");
  ASSERT_TRUE(RunUntil([&] { return ports.currentText() == "ttyUSB0"; })) << ports.currentText().toStdString();
  EXPECT_EQ(Status(), std::string("Status: The reader on ttyUSB0 is back! ") + kVersionText);
  EXPECT_EQ(window->Button(MainNames::kOpenPort)->text().toStdString(), "Close Port");

  window->Button(MainNames::kOpenPort)->click();
  EXPECT_EQ(Status(), "Status: ttyUSB0-9600 has closed!");
  EXPECT_EQ(window->Connection().Link(), LinkKind::None);
}

// The reader chosen last is the one the selector goes back to: a serial port
// left for USB-HID while it was away stays left when it comes back, so that
// the button that reads "Close Port" closes the USB-HID reader and opens
// nothing in its place.
TEST_F(DeviceWindow, ASerialPortLeftWhileAwayIsNotSelectedWhenItReturns) {
  ASSERT_NO_FATAL_FAILURE(OpenThenUnplugTtyUSB0());
  ComboBox& ports = *window->Combo(MainNames::kPortSelect);
  window->Button(MainNames::kOpenPort)->click();
  ASSERT_EQ(Status(), std::string("Status: USB-HID has opened! ") + kVersionText);

  ASSERT_EQ(bed.ReplugSerial("ttyUSB0"), "");
  ASSERT_TRUE(RunUntil([&] {
    const std::vector<std::string> entries = Entries();
    return std::find(entries.begin(), entries.end(), "ttyUSB0") != entries.end();
  }));
  EXPECT_EQ(ports.currentText().toStdString(), "USB-HID");
  window->Button(MainNames::kOpenPort)->click();
  EXPECT_EQ(Status(), "Status: USB-HID has closed!");
  EXPECT_EQ(window->Connection().Link(), LinkKind::None);
}

// An open of USB-HID that fails while a serial reader is away leaves that
// reader awaited: when it returns and is reopened, the selector goes back to
// it, for the button that reads "Close Port" to close it.
TEST_F(DeviceWindow, ASerialReaderBackAfterAFailedOpenIsSelectedAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenThenUnplugTtyUSB0(true));
  ComboBox& ports = *window->Combo(MainNames::kPortSelect);
  window->Button(MainNames::kOpenPort)->click();
  ASSERT_EQ(window->Connection().State(), ReaderConnection::Presence::Lost) << Status();

  ASSERT_EQ(bed.ReplugSerial("ttyUSB0"), "");
  ASSERT_TRUE(RunUntil([&] { return window->Connection().State() == ReaderConnection::Presence::Open; })) << Status();
  ASSERT_TRUE(RunUntil([&] { return ports.currentText() == "ttyUSB0"; })) << ports.currentText().toStdString();
  window->Button(MainNames::kOpenPort)->click();
  EXPECT_EQ(Status(), "Status: ttyUSB0-9600 has closed!");
  EXPECT_EQ(window->Connection().Link(), LinkKind::None);
}

}  // namespace

int main(int argc, char** argv) {
  RunUnderUmockdevPreload(argc, argv);
  // No window ever appears, whoever runs the tests.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  InitUiResources();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
