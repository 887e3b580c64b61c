// The window's operations on a USB-HID reader as an operator runs them: each
// with its own time limit (the version at open 200 ms, reading, writing and
// restoring defaults 2000 ms), on fake time so that no test waits for real;
// and reading and writing the record at every feature report length.
#include <QtTest>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resources/widget_names.h"
#include "sim/reader_model.h"
#include "sim/sim_hid_backend.h"
#include "tests/support/fake_time.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"
#include "tests/support/test_log.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/combo_box.h"
#include "ui/main_window.h"
#include "ui/ui_startup.h"

using namespace tavrel;

namespace {

std::optional<std::vector<SerialPortEntry>> NoSerialPorts() { return std::vector<SerialPortEntry>{}; }

QByteArray Bytes(const WorkParam& record) {
  return QByteArray(reinterpret_cast<const char*>(&record), static_cast<qsizetype>(kWorkParamSize));
}

// A record unlike the default one, with texts that fill several reports.
WorkParam ChangedRecord() {
  WorkParam record = DefaultWorkParam();
  record.PrefixLength = 5;
  std::memcpy(record.Prefix, "PRE-1", 5);
  record.SuffixLength = 3;
  std::memcpy(record.Suffix, "SUF", 3);
  record.AamvaT3Spaces = 2;
  return record;
}

}  // namespace

class ReaderOperationsTest : public QObject {
  Q_OBJECT

  TestLog log_;
  std::unique_ptr<ScriptedUiServices> services_;
  std::unique_ptr<FakeTime> time_;
  std::unique_ptr<SimHidBackend> hid_;
  std::unique_ptr<MainWindow> window_;

  // The window with the simulated reader opened on USB-HID, the reader's
  // feature reports `reportLength` bytes long, its answers `delayMs` late.
  void OpenWindow(size_t reportLength, uint32_t delayMs) {
    hid_ = std::make_unique<SimHidBackend>(SimHidOptions{reportLength, false});
    hid_->SetClock([this] { return time_->Steady(); });
    hid_->SetReaderFaults(Made<ReaderFaults>([&](auto& f) { f.replyDelayMs = delayMs; }));
    ReaderContext context = TestReaderContext(log_.Log(), hid_.get(), NoSerialPorts);
    time_->Drive(context, 1);
    window_ = std::make_unique<MainWindow>(std::move(context), *services_);
    QVERIFY(window_->Build(nullptr));
    ComboBox* ports = window_->Combo(MainNames::kPortSelect);
    ports->setCurrentIndex(ports->findText(QStringLiteral("USB-HID")));
    window_->Button(MainNames::kOpenPort)->click();
  }

  std::string Status() const { return window_->StatusText; }

 private slots:
  void init() {
    InitUiResources();
    services_ = std::make_unique<ScriptedUiServices>();
    time_ = std::make_unique<FakeTime>();
  }

  void cleanup() {
    window_.reset();
    hid_.reset();
    services_.reset();
  }

  void eachOperationKeepsItsOwnTimeLimit_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<uint32_t>("delayMs");
    QTest::addColumn<QString>("status");
    QTest::newRow("version in time") << "open" << 150u << "Hardware: Q350-HW-R2 : Firmware: Q350 FW 1.4.0";
    QTest::newRow("version late") << "open" << 250u << "But can't connect with device.";
    QTest::newRow("upload in time") << "upload" << 1500u << "Upload Setting from the device success!!";
    QTest::newRow("upload late") << "upload" << 2100u << "Upload Setting from the device failed!!,Ret = -101";
    QTest::newRow("download in time") << "download" << 1500u << "Download Setting to the device success!!";
    QTest::newRow("download late") << "download" << 2100u << "Download Setting to the device failed!!,Ret = -101";
    QTest::newRow("defaults in time") << "defaults" << 1500u << "Backup Default Setting to the device success!!";
    QTest::newRow("defaults late") << "defaults" << 2100u
                                   << "Backup Default Setting to the device failed!!,Ret = -101";
  }

  void eachOperationKeepsItsOwnTimeLimit() {
    QFETCH(QString, operation);
    QFETCH(uint32_t, delayMs);
    QFETCH(QString, status);
    // The version at open answers at once unless the version is what is timed.
    OpenWindow(257, operation == "open" ? delayMs : 0);
    if (operation != "open") {
      QVERIFY2(Status().ends_with("Firmware: Q350 FW 1.4.0"), Status().c_str());
      hid_->SetReaderFaults(Made<ReaderFaults>([&](auto& f) { f.replyDelayMs = delayMs; }));
    }
    if (operation == "upload") window_->configPage.OnUploadCfg();
    if (operation == "download") window_->configPage.OnDownloadCfg();
    if (operation == "defaults") {
      services_->answers.push_back(true);
      window_->configPage.OnSetDefaultCfg();
    }
    QVERIFY2(Status().ends_with(status.toStdString()), Status().c_str());
  }

  // Reads and writes of the 124-byte record travel in as many reports as the
  // length needs: one (257), three (65), seventeen (9), and exactly two full
  // ones (66: a 130-byte frame in two payloads of 65). Each report's ID byte
  // is the link's, never part of a reply.
  void theRecordTravelsWholeAtEveryReportLength_data() {
    QTest::addColumn<int>("reportLength");
    for (const int length : {257, 65, 9, 66}) QTest::addRow("%d", length) << length;
  }

  void theRecordTravelsWholeAtEveryReportLength() {
    QFETCH(int, reportLength);
    OpenWindow(static_cast<size_t>(reportLength), 0);
    QVERIFY2(Status().ends_with("Firmware: Q350 FW 1.4.0"), Status().c_str());
    hid_->SetRecord(ChangedRecord());
    window_->configPage.OnUploadCfg();
    QCOMPARE(Status(), std::string("Upload Setting from the device success!!"));
    QCOMPARE(Bytes(window_->configPage.Record()), Bytes(ChangedRecord()));

    hid_->SetRecord(DefaultWorkParam());
    window_->configPage.OnDownloadCfg();
    QCOMPARE(Status(), std::string("Download Setting to the device success!!"));
    QCOMPARE(Bytes(hid_->Record()), Bytes(window_->configPage.Record()));
  }
};

QTEST_MAIN(ReaderOperationsTest)

#include "test_reader_operations.moc"
