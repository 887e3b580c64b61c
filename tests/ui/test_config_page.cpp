// The configuration page against the simulated reader on the serial link (a
// pseudo terminal) and on the USB-HID link (the simulated HID backend): what
// the page shows, what reaches the reader byte for byte, files, the refusals
// and limits that stop an operation, the status line, and the user decode
// dialog opened from "Track Encode".
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "link/hid_device.h"
#include "link/serial_port.h"
#include "link/usb_hid.h"
#include "protocol/exchange.h"
#include "resources/widget_names.h"
#include "settings/config_file.h"
#include "settings/track_format.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/support/test_log.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/combo_box.h"
#include "ui/config_page.h"
#include "ui/record_text_validator.h"

using namespace tavrel;

using namespace ConfigNames;

namespace {
// Drives the configuration page as an operator would: widgets are clicked, typed into or set, one
// of the page's operations is called, and the outcome is read from the simulated reader's record,
// the saved file, the status line and the log. Questions, file dialogs and modal dialogs are
// answered from queues in services_, which a test must fill before the call that asks. Records are
// compared as raw bytes, so a change in a byte the page does not show is caught too. SimReader
// lets one test body run on either link. The connection and the log outlive a test, so init and
// cleanup renew or close them.
class RecordingStatusLine final : public StatusLine {
 public:
  void ShowStatus() override { ++shown; }
  int shown = 0;
};

// Gives the record in the form that files and the reader hold, kWorkParamSize bytes. The bytes are
// copied, so the result stays as it was when the page's record changes later; the tests rely on
// that for their "before" values.
QByteArray Bytes(const WorkParam& record) {
  return QByteArray(reinterpret_cast<const char*>(&record), static_cast<qsizetype>(kWorkParamSize));
}

// Ends at the first zero byte of the text. Rows whose bytes include zeros therefore build a
// QByteArray with an explicit length instead.
QByteArray Raw(const char* text) { return QByteArray(text); }

// The record a page at its start values sends: the default record, with the
// text areas that the page clears.
WorkParam StartValuesRecord() {
  // The default record holds 0xFF in its text areas, but the page writes zeros over the area of a
  // text whose box is not checked. At the start values that is so for prefix, suffix and error
  // characters.
  WorkParam record = DefaultWorkParam();
  std::memset(record.Prefix, 0, kPrefixArea);
  std::memset(record.Suffix, 0, kSuffixArea);
  std::memset(record.ErrorChars, 0, kErrorCharArea);
  return record;
}

bool WriteFile(const std::string& path, const QByteArray& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.constData(), bytes.size());
  return static_cast<bool>(out);
}

// A file that does not exist gives an empty array, which is how the tests see that a refused save
// wrote nothing.
QByteArray ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return QByteArray::fromStdString(bytes);
}


// Types the text into the edit as key presses, one character at a time.
void TypeKeys(QLineEdit* edit, const QString& text) {
  // Going by code points makes a character beyond 16 bits, such as an emoji, arrive as one key
  // press with both its surrogates. The event is handled before sendEvent returns and needs no
  // focus, but a disabled edit ignores it, so the check box that enables the edit must be on
  // first.
  for (const char32_t c : text.toUcs4()) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&c, 1));
    QCoreApplication::sendEvent(edit, &press);
  }
}

// The record with `bytes` written at `offset`.
WorkParam WithBytes(WorkParam record, int offset, const QByteArray& bytes) {
  // The record is taken by value, so the caller's own stays unchanged. The offset plus the number
  // of bytes must stay within the record, as the copy is not bounded.
  std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, bytes.constData(), static_cast<size_t>(bytes.size()));
  return record;
}

// The edit of a text area, by the check box that enables it.
const char* TextOf(const QByteArray& box) {
  // Compares the text of the names, not their addresses. Another name gives nullptr, which Edit
  // must not be asked for, so a row may name just these three boxes.
  if (box == kPrefixCheck) return kPrefix;
  if (box == kSuffixCheck) return kSuffix;
  return box == kErrorCharsCheck ? kErrorChars : nullptr;
}

uint32_t TrackOrderOf(const WorkParam& record) { return GetOptionField(record, OptionField::TrackOrder); }

// One row for each link.
template <typename... Values>
void AddRowOnBothLinks(const char* name, Values... values) {
  // The link goes in first and the values after it in their order, so the data function must add
  // its bool "serial" column first and then one column per value. The row name gets the link's
  // name too, as in "read fails, usb-hid".
  for (bool serial : {true, false}) {
    QTestData& row = QTest::addRow("%s, %s", name, serial ? "serial" : "usb-hid");
    row << serial;
    ((row << values), ...);
  }
}

// The simulated reader, on the serial link or on the USB-HID link.
class SimReader {
 public:
  SimReader(ReaderConnection& connection, HidBackendSlot& hidSlot) : connection_(connection), hidSlot_(hidSlot) {}

  // Makes one of the two simulated readers, and the methods below choose by whether pty_ is set.
  // None of them may be called before Open, when both are null. For USB-HID the slot must have the
  // backend before the connection opens it.
  bool Open(bool serial) {
    if (serial) {
      pty_ = std::make_unique<PtyReader>();
      if (!pty_->Start()) return false;
      return connection_.OpenSerial(pty_->SlavePath()).Opened();
    }
    hid_ = std::make_unique<SimHidBackend>();
    hidSlot_.Use(hid_.get());
    return connection_.OpenHid().Opened();
  }

  // The serial reader goes away, as when its adapter is pulled.
  void Vanish() { pty_->Vanish(); }

  WorkParam Record() { return pty_ ? pty_->Record() : hid_->Record(); }
  void SetRecord(const WorkParam& record) { pty_ ? pty_->SetRecord(record) : hid_->SetRecord(record); }
  void SetFaults(const ReaderFaults& faults) { pty_ ? pty_->SetFaults(faults) : hid_->SetReaderFaults(faults); }
  size_t FramesReceived() { return pty_ ? pty_->ReceivedFrames().size() : hid_->ReceivedFrames().size(); }

 private:
  // Null on the USB-HID link, which is what sends the calls to hid_. Vanish has no such choice and
  // belongs to the serial link alone.
  std::unique_ptr<PtyReader> pty_;
  std::unique_ptr<SimHidBackend> hid_;
  ReaderConnection& connection_;
  HidBackendSlot& hidSlot_;
};
}  // namespace

class ConfigPageTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // The members are initialised in this order, and connection_ below takes both this log and
  // hidSlot_, so it has to stay after them.
  TestLog testLog_;  // the start-up file lives in its folder
  // Since() gives what was logged after the mark was set. init sets a new mark, because the log
  // itself goes on from test to test and would still hold the success messages of earlier ones.
  LogMark log_{testLog_};
  std::unique_ptr<ScriptedUiServices> services_;
  RecordingStatusLine status_;
  std::unique_ptr<ConfigPage> page_;
  HidBackendSlot hidSlot_;
  ReaderConnection connection_{TestReaderContext(testLog_.Log(), &hidSlot_)};
  std::unique_ptr<SimReader> reader_;

  ConfigPage& Page() { return *page_; }

  // A new page, built as the main window builds it (reads DeviceCfg.cfg).
  bool MakePage() {
    // The old page is destroyed before the new one is made. Build reads the start-up file, so a
    // test that wants its own file writes it first and then calls this again, init having already
    // built a page without it.
    page_.reset();
    page_ = std::make_unique<ConfigPage>(status_, connection_, *services_);
    return page_->Build(nullptr);
  }

  bool OpenReader(bool serial) {
    reader_ = std::make_unique<SimReader>(connection_, hidSlot_);
    return reader_->Open(serial);
  }

  std::string Path(const char* name) { return dir_->filePath(name).toStdString(); }

  bool Checked(const char* name) { return Page().Button(name)->isChecked(); }
  bool Enabled(const char* name) { return Page().Control(name)->isEnabled(); }
  int CurrentIndex(const char* name) { return Page().Combo(name)->currentIndex(); }
  QString Text(const char* name) { return Page().Edit(name)->text(); }
  void SetCheck(const char* name, bool on) {
    // A click turns the box over, so it is made only when the state differs. click() and not
    // setChecked, so that the page reacts as it does to the operator: it enables the dependent
    // controls and notes the edit.
    if (Checked(name) != on) Page().Button(name)->click();
  }
  // Setting the index from code does not emit activated, which a choice by the operator does.
  // Tests that need the page's reaction to a choice, such as the decode dialog, emit that signal
  // themselves.
  void Select(const char* name, int index) { Page().Combo(name)->setCurrentIndex(index); }
  // Puts in the whole text at once and emits no textEdited. Tests of the typing limit or of
  // unsaved edits send key presses instead.
  void Type(const char* name, const QString& text) { Page().Edit(name)->setText(text); }
  // The index of the checked radio of the group that begins with this radio; -1 none.
  int Radio(const char* firstName) { return Page().RadioGroup(firstName)->checkedId(); }

  // Saves through the page with the file dialog answered; the file's bytes.
  QByteArray SaveToFile() {
    // Meant for one call in a test: at a second one saved.cfg would exist, and the page would ask
    // whether to replace it, which needs an entry in answers. If the page refuses the save, no
    // dialog takes the queued path and the result is empty.
    const std::string path = Path("saved.cfg");
    services_->fileAnswers.push_back(path);
    Page().OnSaveCfg();
    return ReadFile(path);
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    log_ = LogMark(testLog_);
    // The services must be there before MakePage, since the page is built on them. A new object
    // also drops answers that an earlier test queued but did not use.
    services_ = std::make_unique<ScriptedUiServices>();
    // Assigned to and not replaced, so the count and the texts start afresh while the object the
    // page is given stays the same one.
    status_ = RecordingStatusLine{};
    QVERIFY(MakePage());
  }

  void cleanup() {
    // The page goes first because it uses the connection and the services, then the connection is
    // closed before the reader behind it goes.
    page_.reset();
    connection_.Close();
    reader_.reset();
    services_.reset();
    // The log's folder lasts for the whole run, so a start-up file left there would be read by the
    // next test's page, which is expected to begin with the default record.
    std::filesystem::remove(StartupConfigPath(testLog_.Log()));
    dir_.reset();
  }

  void startsWithTheDefaultRecordWithoutAStartupFile() {
    QCOMPARE(Bytes(Page().Record()), Bytes(DefaultWorkParam()));
    // With no file there is nothing to read: the log reports 0 bytes and the page falls back to
    // the default record, whose values the rest of this test looks for in the widgets.
    QVERIFY(log_.Since().find("Get WorkParam 0 Byte") != std::string::npos);

    QCOMPARE(Page().Combo(kTrackOrder)->currentText(), QString("Track 1/2/3"));
    QCOMPARE(Radio(kHidCompliant), 1);
    QCOMPARE(Radio(kHeadTrack12), 1);
    QCOMPARE(Radio(kWarnNever), 2);
    QCOMPARE(Radio(kStxEtxNo), 0);
    QCOMPARE(Radio(kErrorOutputNo), 1);
    QCOMPARE(Radio(kSpaceNoChange), 0);
    QVERIFY(!Enabled(kSpaceCount));

    const char* ss[3] = {"%", ";", "+"};
    for (int t = 0; t < 3; ++t) {
      const TrackRowNames& row = kTrackRows[t];
      QVERIFY(Checked(row.ssCheck) && Enabled(row.ssText));
      QCOMPARE(Text(row.ssText), QString(ss[t]));
      QVERIFY(Checked(row.esCheck) && Enabled(row.esText));
      QCOMPARE(Text(row.esText), QString("?"));
      QVERIFY(!Checked(row.startMarkCheck));
      QVERIFY(!Enabled(row.startKeyList) && !Enabled(row.startMarkText));
      QCOMPARE(CurrentIndex(row.startKeyList), -1);
      QVERIFY(Checked(row.endMarkCheck) && Enabled(row.endMarkList));
      QCOMPARE(Page().WidgetText(row.endMarkList), std::string("CR+LF"));

      // Tests choose keys by their place in this list: 0 NULL, 1 CTL+SHIFT, 2 CTL+ALT, 3 CTL, 4
      // SHIFT, 6 ESC, 11 F5 and 18 F12. A new entry in the middle would move the ones after it and
      // so change what those tests select.
      const ComboBox* keys = Page().Combo(row.startKeyList);
      QCOMPARE(keys->count(), 19);
      QCOMPARE(keys->itemText(0), QString("NULL"));
      QCOMPARE(keys->itemText(18), QString("F12"));
      // Here too the index matters: 0 is CR+LF, 1 is CR, 2 is LF and 5 is ESC.
      const ComboBox* endMarks = Page().Combo(row.endMarkList);
      QCOMPARE(endMarks->count(), 6);
      QCOMPARE(endMarks->itemText(5), QString("ESC"));
    }
    for (auto [box, edit] : {std::pair{kPrefixCheck, kPrefix}, std::pair{kSuffixCheck, kSuffix},
                             std::pair{kErrorCharsCheck, kErrorChars}}) {
      QVERIFY(!Checked(box) && !Enabled(edit));
      QCOMPARE(Text(edit), QString());
    }
    const ComboBox* decodeTypes = Page().Combo(kTrackEncode);
    QCOMPARE(decodeTypes->count(), 5);
    QCOMPARE(decodeTypes->itemText(4), QString("ISO/AAMVA"));
    QCOMPARE(Page().WidgetText(kTrackEncode), std::string("ISO"));

    // These controls exist on the page but are neither visible nor enabled. isVisibleTo is asked
    // because the page itself is not shown in this test.
    for (const char* name : {kDriverLicenseGroup, kDriverLicenseLabel, kStandardMode, kDriverLicenseMode,
                             kDriverLicenseList}) {
      QVERIFY(!Page().Control(name)->isVisibleTo(&Page()));
      QVERIFY(!Enabled(name));
    }
    for (auto [edit, limit] : {std::pair{kTrackRows[0].startMarkText, 1}, std::pair{kTrackRows[1].ssText, 1},
                               std::pair{kTrackRows[2].esText, 1}, std::pair{kDriverLicenseList, 60}}) {
      QCOMPARE(Page().Edit(edit)->maxLength(), limit);
    }
    // Counted in the record's characters, where "\x0D" is one.
    for (auto [edit, limit] : {std::pair{kPrefix, 30}, std::pair{kSuffix, 30}, std::pair{kErrorChars, 10}}) {
      QCOMPARE(RecordTextValidator::Of(Page().Edit(edit))->TypingLimit(), limit);
    }
    QCOMPARE(Page().palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(status_.shown, 0);
  }

  // Texts with bytes of 0x80 and above show as Latin-1 characters and are
  // written back as the same bytes; start marks keep every character behind
  // their key.
  void theStartupFileIsShownAndSavedBackUnchanged() {
    WorkParam record = DefaultWorkParam();
    record.HidMode = kHidModeCompliant;
    SetOptionField(record, OptionField::WarnMode, 0);
    record.OutputSS[0] = 0xA7;
    record.PrefixLength = 4;
    std::memset(record.Prefix, 0, kPrefixArea);
    std::memcpy(record.Prefix, "Caf\xE9", 4);
    // The suffix box will be unchecked, and saving then writes zeros over the suffix area. The
    // file must hold zeros there from the start, or the saved bytes would differ from it.
    std::memset(record.Suffix, 0, kSuffixArea);
    record.ErrorCharLength = 2;
    std::memset(record.ErrorChars, 0, kErrorCharArea);
    std::memcpy(record.ErrorChars, "\xFF!", 2);
    // Both marks are longer than the one character that may be typed. They have to come back
    // whole, since the operator has not changed them.
    SetStartMark(0, 1, "AB", record);   // CTL+SHIFT, then two characters
    SetStartMark(2, 3, "xyz", record);  // CTL, then three
    QVERIFY(WriteFile(StartupConfigPath(testLog_.Log()), Bytes(record)));

    QVERIFY(MakePage());
    QCOMPARE(Bytes(Page().Record()), Bytes(record));
    QCOMPARE(Radio(kHidCompliant), 0);
    QCOMPARE(Radio(kWarnNever), 0);
    QCOMPARE(Text(kTrackRows[0].ssText), QString::fromUtf8("§"));
    QVERIFY(Checked(kPrefixCheck) && Enabled(kPrefix));
    QCOMPARE(Text(kPrefix), QString::fromUtf8("Café"));
    QCOMPARE(Text(kErrorChars), QString::fromUtf8("ÿ!"));
    QCOMPARE(Text(kTrackRows[0].startMarkText), QString("AB"));
    QCOMPARE(Text(kTrackRows[2].startMarkText), QString("xyz"));

    QCOMPARE(SaveToFile(), Bytes(record));
  }

  void downloadAtStartValuesSendsTheDefaultRecord_data() {
    QTest::addColumn<bool>("serial");
    AddRowOnBothLinks("start values");
  }

  void downloadAtStartValuesSendsTheDefaultRecord() {
    QFETCH(bool, serial);
    QVERIFY(OpenReader(serial));
    WorkParam earlier = DefaultWorkParam();
    // The reader begins with another value in this byte, so finding 0xFF there afterwards proves
    // that the download wrote it.
    earlier.Spare = 0x00;
    reader_->SetRecord(earlier);

    Page().OnDownloadCfg();

    const WorkParam sent = reader_->Record();
    QCOMPARE(Bytes(sent), Bytes(StartValuesRecord()));
    // The low six bits are the track order: 0xB9 ends in 111001, which is 57. Read from the low
    // end in pairs of bits, 01, 10 and 11 give tracks 1, 2 and 3, the "Track 1/2/3" that the page
    // shows at its start.
    QCOMPARE(GetOptions(sent), 0xFFFFF9B9u);
    QCOMPARE(sent.Spare, uint8_t{0xFF});
    QCOMPARE(Bytes(Page().Record()), Bytes(StartValuesRecord()));
    QCOMPARE(status_.StatusText, std::string("Download Setting to the device success!!"));
    QCOMPARE(status_.StatusColor, kStatusGreen);
    QCOMPARE(status_.shown, 1);
    QVERIFY(log_.Since().find("Download Setting to the device success!!\n") != std::string::npos);
  }

  void refusedStartMarksStopSaveAndDownload_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    for (bool download : {false, true}) {
      const char* op = download ? "download" : "save";
      // A modifier key or NULL means nothing without a character, and a character needs a key
      // chosen from the list, if only NULL. ESC without text is accepted, as marksReachTheReader
      // shows.
      QTest::addRow("%s, SHIFT without text", op) << download << 4 << "";
      QTest::addRow("%s, CTL+ALT without text", op) << download << 2 << "";
      QTest::addRow("%s, NULL without text", op) << download << 0 << "";
      QTest::addRow("%s, no key, with text", op) << download << -1 << "A";
    }
  }

  void refusedStartMarksStopSaveAndDownload() {
    QFETCH(bool, download);
    QFETCH(int, key);
    QFETCH(QString, text);
    QVERIFY(OpenReader(true));
    const TrackRowNames& row = kTrackRows[1];
    SetCheck(row.startMarkCheck, true);
    Select(row.startKeyList, key);
    Type(row.startMarkText, text);
    const QByteArray before = Bytes(Page().Record());

    if (download) {
      Page().OnDownloadCfg();
    } else {
      services_->fileAnswers.push_back(Path("refused.cfg"));
      Page().OnSaveCfg();
    }

    // The check comes before anything else happens: no file dialog opens although an answer is
    // queued, no frame goes out, and the record and the status line stay as they were. The message
    // box alone tells the operator.
    QCOMPARE(services_->messages.size(), size_t{1});
    QCOMPARE(services_->messages[0].text, std::string("Wrong combination of the StartMark !"));
    QVERIFY(services_->fileRequests.empty());
    QCOMPARE(reader_->FramesReceived(), size_t{0});
    QCOMPARE(Bytes(Page().Record()), before);
    QCOMPARE(status_.shown, 0);
    QVERIFY(status_.StatusText.empty());
  }

  // Start and end marks as they reach the reader, and as an upload shows them again.
  void marksReachTheReader_data() {
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("endMark");
    QTest::addColumn<QByteArray>("startBytes");
    QTest::addColumn<QByteArray>("endBytes");
    // The key's code comes first and the character behind it, with zeros up to 4 bytes. 'B' and
    // 'A' are written as \x42 and \x41 because, as letters after an escape, they would be read as
    // more of its hexadecimal digits. The length is given since the zeros would end the text.
    QTest::newRow("CTL with 'B', CR") << 0 << 3 << "B" << 1 << QByteArray("\x11\x42\0\0", 4)
                                      << QByteArray("\x0D\0\0\0", 4);
    QTest::newRow("SHIFT with 'A', LF") << 1 << 4 << "A" << 2 << QByteArray("\x10\x41\0\0", 4)
                                        << QByteArray("\x0A\0\0\0", 4);
    QTest::newRow("ESC alone, ESC") << 2 << 6 << "" << 5 << QByteArray("\x1B\0\0\0", 4)
                                    << QByteArray("\x1B\0\0\0", 4);
    QTest::newRow("F5 with 'x', CR+LF") << 1 << 11 << "x" << 0 << QByteArray("\x84x\0\0", 4)
                                        << QByteArray("\x0D\x0A\0\0", 4);
    // NULL has no code of its own, so the character stands in the first byte. An end mark list
    // without a selection sends four zeros although its box is checked.
    QTest::newRow("NULL with 'Z', end mark box without a selection") << 0 << 0 << "Z" << -1
                                                                     << QByteArray("Z\0\0\0", 4)
                                                                     << QByteArray(4, '\0');
  }

  void marksReachTheReader() {
    QFETCH(int, track);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, endMark);
    QFETCH(QByteArray, startBytes);
    QFETCH(QByteArray, endBytes);
    QVERIFY(OpenReader(true));
    const TrackRowNames& row = kTrackRows[track];
    SetCheck(row.startMarkCheck, true);
    QVERIFY(Enabled(row.startKeyList) && Enabled(row.startMarkText));
    Select(row.startKeyList, key);
    Type(row.startMarkText, text);
    Select(row.endMarkList, endMark);

    Page().OnDownloadCfg();
    QVERIFY(services_->messages.empty());
    const WorkParam sent = reader_->Record();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sent.StartMark[track]), 4), startBytes);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sent.EndMark[track]), 4), endBytes);

    // The upload fills the widgets from the bytes the reader now holds, so this checks the way
    // back: key code to list index and character to text. Four zero bytes are no end mark, so in
    // the row with -1 the box comes back unchecked and its list disabled.
    Page().OnUploadCfg();
    QVERIFY(Checked(row.startMarkCheck));
    QCOMPARE(CurrentIndex(row.startKeyList), key);
    QCOMPARE(Text(row.startMarkText), text);
    QCOMPARE(Checked(row.endMarkCheck), endMark >= 0);
    QCOMPARE(Enabled(row.endMarkList), endMark >= 0);
  }

  void noTrackSequenceSendsAllBitsButSaveKeepsTheOrder() {
    QVERIFY(OpenReader(true));
    // With nothing selected the two operations differ. Save leaves the 57 that the record already
    // had; Download sends 63, the field's six bits all set. The option word goes from 0xFFFFF9B9
    // to 0xFFFFF9BF, a difference of 6, just as from 57 to 63.
    Select(kTrackOrder, -1);

    WorkParam saved{};
    const QByteArray file = SaveToFile();
    // The size is checked before the copy below, which reads kWorkParamSize bytes from the file's
    // content whatever its length.
    QCOMPARE(file.size(), qsizetype{kWorkParamSize});
    std::memcpy(&saved, file.constData(), kWorkParamSize);
    QCOMPARE(TrackOrderOf(saved), 57u);

    Page().OnDownloadCfg();
    QCOMPARE(TrackOrderOf(reader_->Record()), 63u);
    QCOMPARE(GetOptions(reader_->Record()), 0xFFFFF9BFu);
    QCOMPARE(CurrentIndex(kTrackOrder), -1);
  }

  void decodeTypeReachesTheReader_data() {
    QTest::addColumn<int>("decodeType");
    QTest::addColumn<QByteArray>("decodeBytes");  // offsets 4 to 15
    QTest::addColumn<bool>("isoAamvaAuto");
    // Four groups of three bytes, one byte per track in each: bits per character, format, start
    // sentinel and end sentinel. In ISO track 1 has 7 bits, format 0 and sentinels 0x8A and 0x3E;
    // tracks 2 and 3 have 5 bits, format 3 and 0x58 and 0xF8.
    const QByteArray iso("\x07\x05\x05\x00\x03\x03\x8A\x58\x58\x3E\xF8\xF8", 12);
    QTest::newRow("nothing selected: ISO") << -1 << iso << false;
    QTest::newRow("ISO") << kDecodeTypeIso << iso << false;
    QTest::newRow("AAMVA") << kDecodeTypeAamva << QByteArray("\x07\x05\x07\x00\x03\x00\x8A\x58\x8A\x3E\xF8\x3E", 12)
                           << false;
    QTest::newRow("PBOC") << kDecodeTypePboc << QByteArray("\x07\x05\x05\x00\x02\x02\x8A\x58\x58\x3E\xF8\xF8", 12)
                          << false;
    // This type is no set of decoding values: the twelve bytes are all 0xFF and an option field
    // tells the reader instead. The other rows expect that field to be 0.
    QTest::newRow("ISO/AAMVA") << kDecodeTypeIsoAamva << QByteArray(12, '\xFF') << true;
  }

  void decodeTypeReachesTheReader() {
    QFETCH(int, decodeType);
    QFETCH(QByteArray, decodeBytes);
    QFETCH(bool, isoAamvaAuto);
    QVERIFY(OpenReader(true));
    Select(kTrackEncode, decodeType);

    Page().OnDownloadCfg();

    const WorkParam sent = reader_->Record();
    QCOMPARE(Bytes(sent).mid(4, 12), decodeBytes);
    QCOMPARE(GetOptionField(sent, OptionField::IsoAamvaAuto), isoAamvaAuto ? 1u : 0u);
    // Sending ISO for an empty selection does not select ISO in the list: it still has no
    // selection after the download.
    QCOMPARE(CurrentIndex(kTrackEncode), decodeType);
  }

  // The prefix, suffix and error characters show a control character as the
  // command line writes it and a backslash doubled; what is shown is saved
  // back as the same bytes.
  void controlCharactersInTextsShowEscaped_data() {
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a suffix CR") << QByteArray(kSuffix) << Raw("\r") << "\\x0D";
    QTest::newRow("a prefix with a backslash") << QByteArray(kPrefix) << Raw("A\\B") << "A\\\\B";
    // The three control characters become escapes of four characters each, while 0xE9 is a
    // printable Latin-1 letter and shows as itself. The row thus marks both ends of the C1 range's
    // treatment: 0x85 is escaped and 0xE9 is not.
    QTest::newRow("error characters: ESC, DEL, a C1 control, Latin-1")
        << QByteArray(kErrorChars) << Raw("\x1B\x7F\x85\xE9") << QString::fromUtf8("\\x1B\\x7F\\x85é");
  }

  void controlCharactersInTextsShowEscaped() {
    QFETCH(QByteArray, edit);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // The offset of the text's length byte, its text following it.
    const int lengthOffset = edit == kPrefix ? 24 : edit == kSuffix ? 56 : 113;
    const QByteArray field = QByteArray(1, static_cast<char>(bytes.size())) + bytes;
    // Changes the page's own record in place and has it shown, so neither a file nor a reader is
    // needed. Saving then reads the edit back into bytes, and that must undo the escaping exactly.
    Page().Record() = WithBytes(Page().Record(), lengthOffset, field);
    Page().ShowWorkParam();
    QCOMPARE(Text(edit.constData()), shown);

    QCOMPARE(SaveToFile().mid(lengthOffset, field.size()), field);
  }

  // Typed in those edits, the escaped forms become their bytes; a backslash
  // that begins no escape stands for itself. The limit counts the record's
  // characters: an escape is one, and one still being typed is let in.
  void escapedFormsTypedBecomeTheirBytes_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");  // what the edit took
    QTest::addColumn<QByteArray>("bytes");
    const QString a29(29, 'A');
    QTest::newRow("\\x0d, lower case") << "X\\x0dY" << "X\\x0dY" << Raw("X\rY");
    QTest::newRow("a doubled backslash") << "\\\\" << "\\\\" << Raw("\\");
    QTest::newRow("no hexadecimal digits") << "\\xZZ" << "\\xZZ" << Raw("\\xZZ");
    QTest::newRow("a backslash at the end") << "end\\" << "end\\" << Raw("end\\");
    // 29 letters and the escape are 30 characters of the record though the edit holds 33, so the B
    // would be the 31st and is not taken.
    QTest::newRow("an escape counts one") << a29 + "\\x0DB" << a29 + "\\x0D" << (a29 + "\r").toLatin1();
    QTest::newRow("plain text stops at 30") << a29 + "BC" << a29 + "B" << (a29 + "B").toLatin1();
    // The edit takes the unfinished escape because one more digit could still make it a single
    // character. As it stands it is a backslash, an x and a 0, so the text is 29 + 3 = 32
    // characters long and the save is refused.
    QTest::newRow("an escape begun at the limit") << a29 + "\\x0" << a29 + "\\x0" << (a29 + "\\x0").toLatin1();
  }

  void escapedFormsTypedBecomeTheirBytes() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QByteArray, bytes);
    SetCheck(kPrefixCheck, true);
    TypeKeys(Page().Edit(kPrefix), typed);
    QCOMPARE(Text(kPrefix), kept);

    const QByteArray file = SaveToFile();

    if (bytes.size() > 30) {  // an unfinished escape is taken as it stands, too long
      QCOMPARE(services_->messages.at(0).text, std::string("Enter no more than 30 characters."));
      QVERIFY(file.isEmpty());
      return;
    }
    // The prefix's length byte counts characters of the record, so "X\x0dY" is stored as 3, not as
    // the 6 characters seen in the edit.
    QCOMPARE(static_cast<int>(static_cast<uint8_t>(file[24])), bytes.size());
    QCOMPARE(file.mid(25, bytes.size()), bytes);
  }

  // Saved over the default record, whose text areas hold 0xFF.
  void textAreasAreSavedWithTheirLength_data() {
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("lengthOffset");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("area");  // the whole area as saved
    const QByteArray prefix(kPrefixCheck), suffix(kSuffixCheck), errorChars(kErrorCharsCheck);
    const QString thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
    // The area has 31 bytes and 30 may be typed, so its last byte keeps the 0xFF of the default
    // record. Saving a text writes its own characters and leaves what lies behind them.
    QTest::newRow("prefix of 30 characters") << prefix << true << thirty << 24 << 30
                                             << thirty.toLatin1() + QByteArray(1, '\xFF');
    QTest::newRow("prefix typed past its limit") << prefix << true << thirty + "+" << 24 << 30
                                                 << thirty.toLatin1() + QByteArray(1, '\xFF');
    // An empty text is treated as an unchecked box: length 0 and the whole area set to zero, with
    // no 0xFF left from the default record.
    QTest::newRow("prefix box checked, text empty") << prefix << true << "" << 24 << 0 << QByteArray(31, '\0');
    QTest::newRow("prefix box cleared, with text") << prefix << false << "ABC" << 24 << 0 << QByteArray(31, '\0');
    QTest::newRow("suffix") << suffix << true << "END" << 56 << 3 << Raw("END") + QByteArray(28, '\xFF');
    QTest::newRow("error characters, 10") << errorChars << true << "0123456789" << 113 << 10 << Raw("0123456789");
    QTest::newRow("error characters, Latin-1") << errorChars << true << QString::fromUtf8("é") << 113 << 1
                                               << QByteArray("\xE9") + QByteArray(9, '\xFF');
  }

  void textAreasAreSavedWithTheirLength() {
    QFETCH(QByteArray, box);
    QFETCH(bool, checked);
    QFETCH(QString, typed);
    QFETCH(int, lengthOffset);
    QFETCH(int, length);
    QFETCH(QByteArray, area);
    // The box is checked first because a disabled edit takes no keys, and set to the row's state
    // after the typing. That way the row with a cleared box has text in its edit that must not
    // reach the file.
    SetCheck(box.constData(), true);
    TypeKeys(Page().Edit(TextOf(box)), typed);
    SetCheck(box.constData(), checked);

    const QByteArray file = SaveToFile();

    QCOMPARE(services_->fileRequests.size(), size_t{1});
    const FileDialogRequest& request = services_->fileRequests[0];
    QVERIFY(!request.open);
    QCOMPARE(request.filter, std::string("Config File(*.cfg)|*.cfg;||"));
    QCOMPARE(request.defaultName, std::string("DeviceCfg"));
    QCOMPARE(request.defaultExtension, std::string("cfg"));
    QCOMPARE(file.size(), qsizetype{kWorkParamSize});
    QCOMPARE(static_cast<int>(static_cast<uint8_t>(file[lengthOffset])), length);
    QCOMPARE(file.mid(lengthOffset + 1, area.size()), area);
  }

  void valuesOutsideTheirLimitsStopSaveAndDownload_data() {
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("spaceCount");
    QTest::addColumn<int>("warnMode");
    QTest::addColumn<QString>("message");  // empty: accepted
    for (bool download : {false, true}) {
      const char* op = download ? "download" : "save";
      // Two checks follow one another. A text that is no number from 0 to 255 gets the first
      // message, so 256 and "ab" are reported alike; 108 passes that check and fails the second,
      // which ends at 107. The rows for 107 prove that the limit itself is accepted.
      QTest::addRow("%s, 107", op) << download << "107" << 2 << "";
      QTest::addRow("%s, 108", op) << download << "108" << 2 << "Enter an integer between 0 and 107.";
      QTest::addRow("%s, 256", op) << download << "256" << 2 << "Enter an integer between 0 and 255.";
      QTest::addRow("%s, not a number", op) << download << "ab" << 2 << "Enter an integer between 0 and 255.";
      QTest::addRow("%s, no warning radio", op) << download << "0" << 3 << "Enter an integer between 0 and 2.";
    }
  }

  void valuesOutsideTheirLimitsStopSaveAndDownload() {
    QFETCH(bool, download);
    QFETCH(QString, spaceCount);
    QFETCH(int, warnMode);
    QFETCH(QString, message);
    QVERIFY(OpenReader(true));
    // No click can leave a radio group without a choice, so the value 3 is put into the record and
    // shown. The group has radios for 0 to 2, none is checked, and the operation is refused
    // although the space count 0 is in order.
    SetOptionField(Page().Record(), OptionField::WarnMode, static_cast<uint32_t>(warnMode));
    Page().ShowWorkParam();
    Page().Button(kSpaceTrim)->click();
    QVERIFY(Enabled(kSpaceCount));
    Type(kSpaceCount, spaceCount);
    // Taken after the typing: what the operator enters stays in the widgets, and a refused
    // operation must not have moved part of it into the record.
    const QByteArray before = Bytes(Page().Record());

    const std::string path = Path("limits.cfg");
    if (download) {
      Page().OnDownloadCfg();
    } else {
      services_->fileAnswers.push_back(path);
      Page().OnSaveCfg();
    }

    if (message.isEmpty()) {
      QVERIFY(services_->messages.empty());
      const QByteArray stored = download ? Bytes(reader_->Record()) : ReadFile(path);
      // Offset 22 holds the space count, the same in the reader's record and in a file.
      QCOMPARE(static_cast<uint8_t>(stored[22]), uint8_t(spaceCount.toUInt()));
      return;
    }
    QCOMPARE(services_->messages.size(), size_t{1});
    QCOMPARE(QString::fromStdString(services_->messages[0].text), message);
    QVERIFY(services_->fileRequests.empty());
    QCOMPARE(reader_->FramesReceived(), size_t{0});
    QCOMPARE(Bytes(Page().Record()), before);
    QCOMPARE(status_.shown, 0);
  }

  void uploadShowsTheReaderRecord_data() {
    QTest::addColumn<bool>("serial");
    AddRowOnBothLinks("reader record");
  }

  void uploadShowsTheReaderRecord() {
    QFETCH(bool, serial);
    QVERIFY(OpenReader(serial));
    WorkParam record = DefaultWorkParam();
    record.HidMode = kHidModeCompliant;
    // The first argument is the place in the list, not the code that goes into the record. The
    // page must turn the code back into the same index, 12.
    EncodeTrackOrder(12, record);  // "Track 3/2/1"
    SetOptionField(record, OptionField::StxEtx, 1);
    SetOptionField(record, OptionField::HeadPosition, 0);
    ApplyDecodePreset("AAMVA", record);
    // A count other than zero is what makes the page check the trim radio and enable the count's
    // edit.
    record.AamvaT3Spaces = 12;
    // A zero byte stands for no end sentinel: the box goes off, and the edit keeps the text it had
    // before instead of showing an empty one.
    record.OutputES[1] = 0;
    SetStartMark(2, 3, "B", record);
    // The four bytes are cleared before the new mark is set, so that nothing of the default CR+LF
    // can remain behind the CR.
    std::memset(record.EndMark[1], 0, 4);
    SetEndMark(1, 1, record);  // "CR"
    // Three of the area's 31 bytes are the text. The rest keep the default's 0xFF, and the page
    // must show "ABC" without them.
    record.PrefixLength = 3;
    std::memcpy(record.Prefix, "ABC", 3);
    reader_->SetRecord(record);

    Page().OnUploadCfg();

    QCOMPARE(Bytes(Page().Record()), Bytes(record));
    QCOMPARE(status_.StatusText, std::string("Upload Setting from the device success!!"));
    QCOMPARE(status_.StatusColor, kStatusGreen);
    QCOMPARE(status_.shown, 1);
    QVERIFY(log_.Since().find("Upload Setting from the device success!!\n") != std::string::npos);
    QCOMPARE(Radio(kHidCompliant), 0);
    QCOMPARE(CurrentIndex(kTrackOrder), 12);
    QCOMPARE(Radio(kStxEtxNo), 1);
    QCOMPARE(Radio(kHeadTrack12), 0);
    QCOMPARE(Page().WidgetText(kTrackEncode), std::string("AAMVA"));
    QCOMPARE(Radio(kSpaceNoChange), 1);
    QVERIFY(Enabled(kSpaceCount));
    QCOMPARE(Text(kSpaceCount), QString("12"));
    QVERIFY(!Checked(kTrackRows[1].esCheck) && !Enabled(kTrackRows[1].esText));
    QCOMPARE(Text(kTrackRows[1].esText), QString("?"));  // left as it was
    QVERIFY(Checked(kTrackRows[2].startMarkCheck));
    QCOMPARE(Page().WidgetText(kTrackRows[2].startKeyList), std::string("CTL"));
    QCOMPARE(Text(kTrackRows[2].startMarkText), QString("B"));
    QCOMPARE(Page().WidgetText(kTrackRows[1].endMarkList), std::string("CR"));
    QVERIFY(Checked(kPrefixCheck));
    QCOMPARE(Text(kPrefix), QString("ABC"));
  }

  void failuresShowTheirCodeInRed_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("link");  // "serial", "hid", "none", or "closed" (serial port gone)
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("dataLength");  // -1: the full reply
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("meaning");  // the status line's tooltip, and the log line's end
    for (const char* link : {"serial", "hid"}) {
      // A positive code is the status the reader answered with. The negative ones are raised on
      // this side of the link: -104 for a reply of the wrong length, -105 when no port was opened,
      // -100 when the opened serial port has gone.
      QTest::addRow("upload, status 5, %s", link) << "upload" << link << 5 << -1
                                                  << "Upload Setting from the device failed!!,Ret = 5"
                                                  << "the reader refused the command (status 5)";
      QTest::addRow("upload, 123 data bytes, %s", link) << "upload" << link << 0 << 123
                                                        << "Upload Setting from the device failed!!,Ret = -104"
                                                        << "the reply has the wrong length";
      QTest::addRow("download, status 7, %s", link) << "download" << link << 7 << -1
                                                    << "Download Setting to the device failed!!,Ret = 7"
                                                    << "the reader refused the command (status 7)";
      QTest::addRow("set default, status 9, %s", link)
          << "setDefault" << link << 9 << -1 << "Backup Default Setting to the device failed!!,Ret = 9"
          << "the reader refused the command (status 9)";
    }
    QTest::newRow("upload, no interface") << "upload" << "none" << 0 << -1
                                          << "Upload Setting from the device failed!!,Ret = -105" << "no port is open";
    QTest::newRow("download, no interface") << "download" << "none" << 0 << -1
                                            << "Download Setting to the device failed!!,Ret = -105"
                                            << "no port is open";
    QTest::newRow("set default, no interface") << "setDefault" << "none" << 0 << -1
                                               << "Backup Default Setting to the device failed!!,Ret = -105"
                                               << "no port is open";
    QTest::newRow("upload, serial port closed") << "upload" << "closed" << 0 << -1
                                                << "Upload Setting from the device failed!!,Ret = -100"
                                                << "the port is not open (did the reader go away?)";
  }

  void failuresShowTheirCodeInRed() {
    QFETCH(QString, op);
    QFETCH(QString, link);
    QFETCH(int, status);
    QFETCH(int, dataLength);
    QFETCH(QString, expected);
    QFETCH(QString, meaning);
    if (link == "serial" || link == "hid") {
      QVERIFY(OpenReader(link == "serial"));
      ReaderFaults faults;
      faults.status = static_cast<uint8_t>(status);
      // The fault is set for a row with a length of its own; with -1 the field keeps its default
      // and the reader sends its full reply.
      if (dataLength >= 0) faults.dataLength = static_cast<size_t>(dataLength);
      reader_->SetFaults(faults);
    } else if (link == "closed") {
      QVERIFY(OpenReader(true));
      reader_->Vanish();
    }
    // Typed but not yet read: the end of the operation puts the shown value back.
    Type(kTrackRows[0].ssText, "X");
    const QByteArray before = Bytes(Page().Record());

    if (op == "upload") Page().OnUploadCfg();
    if (op == "download") Page().OnDownloadCfg();
    // Queued whatever the operation is. Set Default asks before it resets the reader; where
    // nothing is asked the answer stays unused and goes with services_ in cleanup.
    services_->answers.push_back(true);
    if (op == "setDefault") Page().OnSetDefaultCfg();

    QCOMPARE(QString::fromStdString(status_.StatusText), expected);
    QCOMPARE(status_.StatusColor, kStatusRed);
    QCOMPARE(QString::fromStdString(status_.StatusMeaning), meaning);
    QCOMPARE(status_.shown, 1);
    QVERIFY(log_.Since().find((expected + ": " + meaning + "\n").toStdString()) != std::string::npos);
    // A download reads the widgets into the page's record before it sends, so the X is there even
    // though the sending failed. Upload and Set Default do not read them: their failure shows the
    // old record again and the X is lost.
    if (op == "download") {
      QCOMPARE(Text(kTrackRows[0].ssText), QString("X"));  // read and sent
      QCOMPARE(Page().Record().OutputSS[0], uint8_t{'X'});
    } else {
      QCOMPARE(Text(kTrackRows[0].ssText), QString("%"));
      QCOMPARE(Bytes(Page().Record()), before);
    }
  }

  // A Download that fails leaves the page's record byte for byte as it was:
  // the 0xFF that the reader gets in the bytes the page does not set goes
  // into the page's record only with a write that succeeded, and a Save
  // after the failure writes back what the file held.
  void aFailedDownloadLeavesThePageRecordAsItWas_data() {
    QTest::addColumn<QString>("link");  // "none", or the reader that refuses the record
    QTest::newRow("no port") << "none";
    QTest::newRow("refused, serial") << "serial";
    QTest::newRow("refused, usb-hid") << "hid";
  }

  void aFailedDownloadLeavesThePageRecordAsItWas() {
    QFETCH(QString, link);
    // Bytes the page neither shows nor sets, 0 where the fill would put 0xFF.
    WorkParam record = StartValuesRecord();
    record.Options[3] = 0x00;
    record.Spare = 0x00;
    const std::string path = Path("opened.cfg");
    QVERIFY(WriteFile(path, Bytes(record)));
    services_->fileAnswers.push_back(path);
    // The record comes in through a file so that the page holds it as opened. The widgets match
    // it, so reading them for the download changes nothing, and a difference afterwards could come
    // from the 0xFF fill alone.
    Page().OnOpenCfg();
    QCOMPARE(Bytes(Page().Record()), Bytes(record));
    if (link != "none") {
      QVERIFY(OpenReader(link == "serial"));
      ReaderFaults refusing;
      refusing.status = 7;
      reader_->SetFaults(refusing);
    }

    Page().OnDownloadCfg();

    QCOMPARE(status_.StatusColor, kStatusRed);
    QCOMPARE(Bytes(Page().Record()), Bytes(record));
    // The saved file shows the same from outside: zeros that the file had in those two bytes are
    // still zeros after the failed download.
    QCOMPARE(SaveToFile(), Bytes(record));
  }

  void setDefaultResetsTheReaderAndUploads_data() {
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("readFails");
    AddRowOnBothLinks("read succeeds", false);
    AddRowOnBothLinks("read fails", true);
  }

  void setDefaultResetsTheReaderAndUploads() {
    QFETCH(bool, serial);
    QFETCH(bool, readFails);
    QVERIFY(OpenReader(serial));
    WorkParam changed = DefaultWorkParam();
    changed.HidMode = kHidModeCompliant;
    reader_->SetRecord(changed);
    // This upload makes the page show a value that is not the default, so the test can tell
    // whether the reset and the read after it changed the widgets.
    Page().OnUploadCfg();
    QCOMPARE(Radio(kHidCompliant), 0);
    if (readFails) {
      ReaderFaults faults;
      // The reply to the reset has no data and is not affected, so the reset succeeds. The reply
      // to the read that follows should carry a record, and fails with -104.
      faults.dataLength = 0;  // the set-default reply carries no data anyway
      reader_->SetFaults(faults);
    }

    services_->answers.push_back(true);
    Page().OnSetDefaultCfg();

    QCOMPARE(services_->questions.size(), size_t{1});
    QCOMPARE(Bytes(reader_->Record()), Bytes(DefaultWorkParam()));
    QCOMPARE(status_.StatusText, std::string("Backup Default Setting to the device success!!"));
    QCOMPARE(status_.StatusColor, kStatusGreen);
    QVERIFY(status_.StatusMeaning.empty());
    // One from the upload above and two from Set Default, which shows the result of its read as
    // well as its own. Its own comes last: even when the read fails, the line ends green with the
    // text of the reset, and the failure is found in the log.
    QCOMPARE(status_.shown, 3);
    const std::string log = log_.Since();
    QVERIFY(log.find("Backup Default Setting to the device success!!\n") != std::string::npos);
    if (readFails) {
      QVERIFY(log.find("Upload Setting from the device failed!!,Ret = -104: the reply has the wrong length\n") !=
              std::string::npos);
      // After the failed read the page's record is all zeros while the widgets still show the
      // earlier upload. The next Save or Download reads the widgets again, but code that takes
      // Record() directly at this point gets the zeros.
      QCOMPARE(Bytes(Page().Record()), QByteArray(kWorkParamSize, '\0'));
      QCOMPARE(Radio(kHidCompliant), 0);  // still the earlier values
    } else {
      QCOMPARE(Bytes(Page().Record()), Bytes(DefaultWorkParam()));
      QCOMPARE(Radio(kHidCompliant), 1);
    }
  }

  void openingAFileShowsItsRecord() {
    WorkParam record = DefaultWorkParam();
    // 13 is 00 11 01 in binary: read in pairs from the low end, track 1, then 3, then none. The
    // list has no such entry, so the page selects nothing instead of showing a wrong order.
    SetOptionField(record, OptionField::TrackOrder, 13);  // tracks 1, 3: not offered
    const uint8_t cr[4] = {0x0D, 0, 0, 0};
    std::memcpy(record.EndMark[1], cr, 4);
    record.EndMark[2][0] = 'A';  // no end mark of the list
    // 40 is beyond the area, which ends after 31 bytes, where the suffix's length byte follows.
    // The page must stop at the area's end, so the text is 31 times 'p'.
    record.PrefixLength = 40;    // more than its area holds
    std::memset(record.Prefix, 'p', kPrefixArea);
    const std::string path = Path("order13.cfg");
    QVERIFY(WriteFile(path, Bytes(record)));
    // Counts as an unsaved edit, which is why an answer has to be queued below. The file has no
    // suffix, so the box must be off again afterwards.
    SetCheck(kSuffixCheck, true);
    services_->fileAnswers.push_back(path);
    services_->answers.push_back(true);  // the box clicked may be lost

    Page().OnOpenCfg();

    const FileDialogRequest& request = services_->fileRequests.at(0);
    QVERIFY(request.open);
    QCOMPARE(request.filter, std::string("Config File(*.cfg)|*.cfg;||"));
    QVERIFY(request.defaultName.empty() && request.defaultExtension.empty());
    // The record is kept as the file had it, odd values included. They are named in the status
    // line and not corrected.
    QCOMPARE(Bytes(Page().Record()), Bytes(record));
    QCOMPARE(CurrentIndex(kTrackOrder), -1);
    QVERIFY(Checked(kTrackRows[1].endMarkCheck));
    QCOMPARE(Page().WidgetText(kTrackRows[1].endMarkList), std::string("CR"));
    QVERIFY(!Checked(kTrackRows[2].endMarkCheck) && !Enabled(kTrackRows[2].endMarkList));
    // Never more than the area's 31 bytes, all of them shown.
    QCOMPARE(Text(kPrefix), QString(31, 'p'));
    QVERIFY(!Checked(kSuffixCheck) && !Enabled(kSuffix));
    QCOMPARE(status_.StatusText,
             "Settings read from " + path +
                 ", with fields outside their encodings: Track order, Prefix length, Track 3 end mark");
    QCOMPARE(status_.StatusColor, kStatusOrange);
    QCOMPARE(status_.shown, 1);
  }

  // A record with fields outside their encodings is taken as it is; the status
  // line names those fields in orange, as the command line names them, and
  // its tooltip and the log say why.
  void openingAFileNamesTheFieldsOutsideTheirEncodings_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("fields");  // empty: none
    QTest::addColumn<QString>("meaning");
    WorkParam invalid = DefaultWorkParam();
    SetOptionField(invalid, OptionField::TrackOrder, 0);
    invalid.BitsPerChar[0] = 9;
    // The names are listed with commas in the status line and their reasons with semicolons in the
    // tooltip, both in the same order: option fields first, then the tracks' decoding, then the
    // texts.
    invalid.PrefixLength = 40;
    QTest::newRow("a sound record") << Bytes(DefaultWorkParam()) << "" << "";
    QTest::newRow("track order 0, 9 bits per character, prefix length 40")
        << Bytes(invalid) << "Track order, Track 1 bits per char, Prefix length"
        << "Track order: code 0 is not one of the 13 track orders; Track 1 bits per char: 9 is not 5, 6 or 7; "
           "Prefix length: 40 is more than the 31 bytes of its text";
  }

  void openingAFileNamesTheFieldsOutsideTheirEncodings() {
    QFETCH(QByteArray, file);
    QFETCH(QString, fields);
    QFETCH(QString, meaning);
    const std::string path = Path("opened.cfg");
    QVERIFY(WriteFile(path, file));
    services_->fileAnswers.push_back(path);

    Page().OnOpenCfg();

    // Holds for the row with wrong fields too: opening reports them but changes no byte.
    QCOMPARE(Bytes(Page().Record()), file);
    const QString read = QString::fromStdString("Settings read from " + path);
    QCOMPARE(QString::fromStdString(status_.StatusText),
             fields.isEmpty() ? read : read + ", with fields outside their encodings: " + fields);
    QCOMPARE(status_.StatusColor, fields.isEmpty() ? kStatusGreen : kStatusOrange);
    QCOMPARE(QString::fromStdString(status_.StatusMeaning), meaning);
    if (!meaning.isEmpty()) QVERIFY(testLog_.Text().find(meaning.toStdString() + "\n") != std::string::npos);
  }

  // Open CFG File asks as Exit does before it replaces edits neither saved
  // nor downloaded; "No" leaves the page and the status line as they were.
  void openingAFileAsksBeforeItReplacesUnsavedEdits_data() {
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("opened");
    QTest::newRow("nothing edited: no question") << false << false << true;
    QTest::newRow("edited, answered yes") << true << true << true;
    QTest::newRow("edited, answered no") << true << false << false;
  }

  void openingAFileAsksBeforeItReplacesUnsavedEdits() {
    QFETCH(bool, edited);
    QFETCH(bool, answer);
    QFETCH(bool, opened);
    WorkParam record = DefaultWorkParam();
    record.HidMode = kHidModeCompliant;
    const std::string path = Path("other.cfg");
    QVERIFY(WriteFile(path, Bytes(record)));
    if (edited) SetCheck(kPrefixCheck, true);
    // The click has changed a widget, not the record, so this is still the default record, and an
    // answer of "No" must leave exactly that.
    const QByteArray before = Bytes(Page().Record());
    services_->fileAnswers.push_back(path);
    // In the first row nothing asks and the answer stays in the queue; the number of questions
    // proves it.
    services_->answers.push_back(answer);

    Page().OnOpenCfg();

    QCOMPARE(services_->questions.size(), size_t{edited});
    if (edited) {
      QCOMPARE(services_->questions[0],
               "The settings on the Configure page were changed, and neither saved to a file nor downloaded to the "
               "reader. Opening " + path + " replaces them.\nDo you want to open it?");
    }
    QCOMPARE(Bytes(Page().Record()), opened ? Bytes(record) : before);
    QCOMPARE(Radio(kHidCompliant), opened ? 0 : 1);
    // The file has no prefix, so a replaced page shows the box off. It stays on in one case: the
    // edit was made and the operator refused the file.
    QCOMPARE(Checked(kPrefixCheck), edited && !opened);
    QCOMPARE(Page().HasUnsavedEdits(), edited && !opened);
    QCOMPARE(status_.shown, opened ? 1 : 0);
  }

  void openingAShortFileShowsTheDefaultsAndCancelChangesNothing() {
    Page().Button(kHidCompliant)->click();
    // No path means that the dialog was cancelled. The radio clicked before must still be checked,
    // since nothing was read.
    services_->fileAnswers.push_back(std::nullopt);
    Page().OnOpenCfg();
    QCOMPARE(Radio(kHidCompliant), 0);

    const std::string path = Path("short.cfg");
    // The error characters end at offset 123, so a record has at least 124 bytes and this file is
    // too short for one. The page shows the default record in its place.
    QVERIFY(WriteFile(path, QByteArray(123, '\0')));
    // Makes the record differ from the default, so that the comparison below fails if the short
    // file leaves the page's record untouched.
    Page().Record().HidMode = kHidModeCompliant;
    services_->fileAnswers.push_back(path);
    services_->answers.push_back(true);  // the radio clicked may be lost
    Page().OnOpenCfg();
    QCOMPARE(Bytes(Page().Record()), Bytes(DefaultWorkParam()));
    QCOMPARE(Radio(kHidCompliant), 1);
  }

  void checkBoxesAndRadiosEnableTheirControls_data() {
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArrayList>("dependents");
    // What the controls are after the first click. Start marks, texts and the trim radio are off
    // at the start values, so the click enables their controls; sentinels and end marks are on, so
    // it disables them.
    QTest::addColumn<bool>("enables");
    for (int t = 0; t < 3; ++t) {
      const TrackRowNames& row = kTrackRows[t];
      QTest::addRow("start mark %d", t + 1)
          << QByteArray(row.startMarkCheck) << QByteArrayList{row.startKeyList, row.startMarkText} << true;
      QTest::addRow("SS %d", t + 1) << QByteArray(row.ssCheck) << QByteArrayList{row.ssText} << false;
      QTest::addRow("ES %d", t + 1) << QByteArray(row.esCheck) << QByteArrayList{row.esText} << false;
      QTest::addRow("end mark %d", t + 1)
          << QByteArray(row.endMarkCheck) << QByteArrayList{row.endMarkList} << false;
    }
    QTest::newRow("prefix") << QByteArray(kPrefixCheck) << QByteArrayList{kPrefix} << true;
    QTest::newRow("suffix") << QByteArray(kSuffixCheck) << QByteArrayList{kSuffix} << true;
    QTest::newRow("error characters") << QByteArray(kErrorCharsCheck) << QByteArrayList{kErrorChars} << true;
    QTest::newRow("trim spaces") << QByteArray(kSpaceTrim) << QByteArrayList{kSpaceCount} << true;
  }

  // One click on a box at its start value turns it over; its controls follow.
  void checkBoxesAndRadiosEnableTheirControls() {
    QFETCH(QByteArray, button);
    QFETCH(QByteArrayList, dependents);
    QFETCH(bool, enables);
    Page().Button(button.constData())->click();
    for (const QByteArray& name : dependents) QCOMPARE(Enabled(name.constData()), enables);
    // Clicking a checked radio again does not uncheck it, so the way back is a click on the other
    // radio of the group.
    if (button == kSpaceTrim) {
      Page().Button(kSpaceNoChange)->click();
    } else {
      Page().Button(button.constData())->click();
    }
    for (const QByteArray& name : dependents) QCOMPARE(Enabled(name.constData()), !enables);
    QVERIFY(services_->messages.empty());
  }

  void userDecodeAcceptedIsCarriedByDownload_data() {
    QTest::addColumn<bool>("serial");
    AddRowOnBothLinks("apply");
  }

  void userDecodeAcceptedIsCarriedByDownload() {
    QFETCH(bool, serial);
    QVERIFY(OpenReader(serial));
    const QByteArray before = Bytes(Page().Record());
    // The step is queued before the choice is made, because the dialog is modal and the code that
    // opens it does not go on until it has closed.
    services_->modalSteps.push_back([](TemplateDialog& dialog) {
      ComboBox* bpc = dialog.Combo(DecodeNames::kTrackLists[0].bpc);
      bpc->setCurrentIndex(0);  // "5"
      // The signal has to be sent by hand after setCurrentIndex. It is what makes the dialog fit
      // the track's sentinels to the new number of bits; the expected bytes below show them
      // changed.
      Q_EMIT bpc->activated(0);
      dialog.Combo(DecodeNames::kTrackLists[2].charSet)->setCurrentIndex(1);
      dialog.Button(DecodeNames::kApply)->click();
    });

    ComboBox* decodeTypes = Page().Combo(kTrackEncode);
    decodeTypes->setCurrentIndex(kDecodeTypeUser);
    Q_EMIT decodeTypes->activated(kDecodeTypeUser);

    QCOMPARE(services_->modalDialogs, std::vector<std::string>{"decodeOption"});
    QVERIFY(log_.Since().find("Use User Decode on OK..\n") != std::string::npos);
    // Against ISO, track 1 goes from 7 to 5 bits, so its sentinels change from 0x8A and 0x3E to
    // 0x58 and 0xF8, as on the 5-bit tracks. The format of track 3 goes from 3 to 1. The other
    // bytes stay.
    const QByteArray user("\x05\x05\x05\x00\x03\x01\x58\x58\x58\xF8\xF8\xF8", 12);
    QCOMPARE(Bytes(Page().Record()).mid(4, 12), user);
    // The bytes before offset 4 and from 16 on are joined and compared, so Apply may touch the
    // decoding fields and nothing else.
    QCOMPARE(Bytes(Page().Record()).left(4) + Bytes(Page().Record()).mid(16), before.left(4) + before.mid(16));

    Page().OnDownloadCfg();
    QCOMPARE(Bytes(reader_->Record()).mid(4, 12), user);
    QCOMPARE(GetOptionField(reader_->Record(), OptionField::IsoAamvaAuto), 0u);
    QCOMPARE(Page().WidgetText(kTrackEncode), std::string("USER"));
  }

  // Decoding fields that no preset writes as they are show as "USER", chosen
  // without opening the dialog, and Download and Save carry them unchanged.
  void decodingOfNoPresetShowsUserAndIsKept_data() {
    QTest::addColumn<QByteArray>("decoding");  // offsets 4 to 15
    QTest::addColumn<QString>("shown");
    const QByteArray iso("\x07\x05\x05\x00\x03\x03\x8A\x58\x58\x3E\xF8\xF8", 12);
    const QByteArray aamva("\x07\x05\x07\x00\x03\x00\x8A\x58\x8A\x3E\xF8\x3E", 12);
    QByteArray bpc6 = iso;
    // Index 0 is track 1's bits per character, 6 its start sentinel and 9 its end sentinel. A
    // sentinel's code depends on the number of bits, so both are encoded anew for 6 bits. Index 3
    // to 5, used below, are the formats of the three tracks.
    bpc6[0] = 6;
    bpc6[6] = static_cast<char>(EncodeSentinel(6, '#'));
    bpc6[9] = static_cast<char>(EncodeSentinel(6, '?'));
    QByteArray isoTrack1Aba1 = iso;
    isoTrack1Aba1[3] = 1;
    QByteArray aamvaTrack3Iso = aamva;
    aamvaTrack3Iso[5] = 3;
    QTest::newRow("BPC 6 and SOM '#' on track 1") << bpc6 << "USER";
    QTest::newRow("ISO, track 1 in ABA1") << isoTrack1Aba1 << "USER";
    QTest::newRow("AAMVA, track 3 in ISO") << aamvaTrack3Iso << "USER";
    QTest::newRow("AAMVA preset") << aamva << "AAMVA";
  }

  void decodingOfNoPresetShowsUserAndIsKept() {
    QFETCH(QByteArray, decoding);
    QFETCH(QString, shown);
    QVERIFY(OpenReader(true));
    // The twelve bytes lie at offset 4 of the record; around them it is the default record.
    reader_->SetRecord(WithBytes(DefaultWorkParam(), 4, decoding));

    Page().OnUploadCfg();
    QCOMPARE(QString::fromStdString(Page().WidgetText(kTrackEncode)), shown);
    // "USER" is selected here by the page, not by the operator, so the dialog that belongs to that
    // choice must stay closed.
    QVERIFY(services_->modalDialogs.empty());

    Page().OnDownloadCfg();
    QCOMPARE(status_.StatusText, std::string("Download Setting to the device success!!"));
    QCOMPARE(Bytes(reader_->Record()).mid(4, 12), decoding);
    QCOMPARE(SaveToFile().mid(4, 12), decoding);
  }

  // A text longer than its typing limit is shown whole and written back whole
  // while unchanged; changed by the operator, it meets the limit check.
  void textsOverTheTypingLimitAreShownWholeAndKept_data() {
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");  // the field in the file, from `offset`
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("limitMessage");
    // 31 characters fill the whole area, one more than may be typed. No zero or 0xFF is left
    // behind them, so the length byte alone marks the end.
    const QByteArray text31("ABCDEFGHIJKLMNOPQRSTUVWXYZ12345");
    QTest::newRow("prefix of 31") << QByteArray(kPrefix) << 24 << QByteArray(1, 31) + text31 << QString(text31)
                                  << "Enter no more than 30 characters.";
    QTest::newRow("suffix of 31") << QByteArray(kSuffix) << 56 << QByteArray(1, 31) + text31 << QString(text31)
                                  << "Enter no more than 30 characters.";
    // A start mark has 4 bytes per track: track 1 begins at offset 88 and track 3 at 88 + 2 * 4 =
    // 96. With the NULL key there is no code in front, so all 4 bytes can be characters.
    QTest::newRow("NULL start mark of 4") << QByteArray(kTrackRows[0].startMarkText) << 88 << Raw("ABCD") << "ABCD"
                                          << "Enter no more than 1 characters.";
    QTest::newRow("NULL start mark of 2") << QByteArray(kTrackRows[2].startMarkText) << 96 << QByteArray("AB\0\0", 4)
                                          << "AB" << "Enter no more than 1 characters.";
  }

  void textsOverTheTypingLimitAreShownWholeAndKept() {
    QFETCH(QByteArray, edit);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QString, limitMessage);
    const std::string path = Path("long.cfg");
    QVERIFY(WriteFile(path, Bytes(WithBytes(DefaultWorkParam(), offset, bytes))));
    services_->fileAnswers.push_back(path);
    Page().OnOpenCfg();
    QCOMPARE(Text(edit.constData()), shown);

    QVERIFY(OpenReader(true));
    Page().OnDownloadCfg();
    // The unchanged text passes the limit check in both operations, though typing it would not be
    // possible.
    QCOMPARE(Bytes(reader_->Record()).mid(offset, bytes.size()), bytes);
    QCOMPARE(SaveToFile().mid(offset, bytes.size()), bytes);
    QVERIFY(services_->messages.empty());

    QLineEdit* field = Page().Edit(edit.constData());
    // Backspace and a new character leave the length as it was but make the text the operator's
    // own: a prefix ending in 5 now ends in x. It is still 31 characters long, so the limit of 30
    // now applies and nothing is sent.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, 'x');
    QCOMPARE(field->text().size(), shown.size());
    const size_t frames = reader_->FramesReceived();
    Page().OnDownloadCfg();
    QCOMPARE(services_->messages.size(), size_t{1});
    QCOMPARE(QString::fromStdString(services_->messages[0].text), limitMessage);
    QCOMPARE(reader_->FramesReceived(), frames);
  }

  // A character the record has no byte for is refused as it is typed or
  // pasted, with a message that names it; nothing of it reaches a file.
  void charactersTheRecordCannotHoldAreRefused_data() {
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");     // the edit's text afterwards
    QTest::addColumn<QString>("refused");  // empty: nothing refused
    QTest::addColumn<int>("lengthOffset");
    const QByteArray prefix(kPrefixCheck), suffix(kSuffixCheck), errorChars(kErrorCharsCheck);
    QTest::newRow("error character typed") << errorChars << false << QString::fromUtf8("A€") << "A"
                                           << QString::fromUtf8("€") << 113;
    // A paste is taken or refused as a whole, so the x and y go too. Typed text loses just the key
    // press that brought the character, which is why the A stays in the row above.
    QTest::newRow("prefix pasted") << prefix << true << QString::fromUtf8("x€y") << ""
                                   << QString::fromUtf8("€") << 24;
    QTest::newRow("beyond 16 bits") << suffix << false << QString::fromUtf8("😀") << ""
                                    << QString::fromUtf8("😀") << 56;
    QTest::newRow("Latin-1 taken") << suffix << false << QString::fromUtf8("é") << QString::fromUtf8("é")
                                   << "" << 56;
    // A zero byte would end the text where the reader and every later read
    // look for its end: what follows it, or the whole text, would be lost.
    QTest::newRow("zero byte typed") << prefix << false << "A\\x00" << "A\\x0" << "\\x00" << 24;
    QTest::newRow("zero byte pasted") << errorChars << true << "\\x00AB" << "" << "\\x00" << 113;
  }

  void charactersTheRecordCannotHoldAreRefused() {
    QFETCH(QByteArray, box);
    QFETCH(bool, pasted);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, refused);
    QFETCH(int, lengthOffset);
    SetCheck(box.constData(), true);
    QLineEdit* field = Page().Edit(TextOf(box));
    if (pasted) {
      // insert puts in the whole text in one step, as a paste does, and not key by key.
      field->insert(typed);
    } else {
      TypeKeys(field, typed);
    }
    // Pending events run before the messages are counted, so a message that is posted for later is
    // seen too.
    QCoreApplication::processEvents();

    QCOMPARE(field->text(), kept);
    if (refused.isEmpty()) {
      QVERIFY(services_->messages.empty());
    } else {
      QCOMPARE(services_->messages.size(), size_t{1});
      QVERIFY(QString::fromStdString(services_->messages[0].text).contains("\"" + refused + "\""));
      QCOMPARE(services_->messages[0].icon, MessageIcon::Warning);
    }
    const QByteArray file = SaveToFile();
    const QByteArray bytes = kept.toLatin1();
    // The length byte and the text prove that the refused character left no trace in the file,
    // neither as a byte nor in the count.
    QCOMPARE(static_cast<int>(file[lengthOffset]), static_cast<int>(bytes.size()));
    QCOMPARE(file.mid(lengthOffset + 1, bytes.size()), bytes);
  }

  void openingSaysWhatTheFileHeld_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("configuration");
    WorkParam record = DefaultWorkParam();
    record.HidMode = kHidModeCompliant;
    QTest::newRow("10 bytes") << Raw("0123456789") << false;
    // 35 bytes six times are 210, long enough to reach past the last field of a record at offset
    // 123. The file must therefore be told from a configuration by more than being too short.
    QTest::newRow("a text file") << Raw("[reader]\nprefix = ABC\nsuffix = XYZ\n").repeated(6) << false;
    QTest::newRow("a configuration") << Bytes(record) << true;
  }

  void openingSaysWhatTheFileHeld() {
    QFETCH(QByteArray, content);
    QFETCH(bool, configuration);
    const std::string path = Path("chosen.cfg");
    QVERIFY(WriteFile(path, content));
    // Set in the record directly, so it is no unsaved edit and the page asks nothing. It makes the
    // return to the default record visible in the two rows that are refused.
    Page().Record().HidMode = kHidModeCompliant;
    services_->fileAnswers.push_back(path);

    Page().OnOpenCfg();

    const std::string expected = configuration ? "Settings read from " + path
                                               : "Open CFG File failed!! " + path +
                                                     " is not a configuration file: the default settings are shown.";
    QCOMPARE(status_.StatusText, expected);
    QCOMPARE(status_.StatusColor, configuration ? kStatusGreen : kStatusRed);
    // One message for each opening: a refused file is not reported a second time as settings that
    // were read.
    QCOMPARE(status_.shown, 1);
    QVERIFY(log_.Since().find(expected + "\n") != std::string::npos);
    QCOMPARE(Bytes(Page().Record()), configuration ? content : Bytes(DefaultWorkParam()));
    QCOMPARE(Radio(kHidCompliant), configuration ? 0 : 1);
  }

  void savingSaysWhereOrWhyNot_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("expected");  // %P: the path
    QTest::addColumn<bool>("saved");
    QTest::newRow("a folder") << "folder" << "Settings saved to %P" << true;
    // Folders cannot be made under /proc, so this file cannot be created whatever rights the test
    // runs with.
    QTest::newRow("a folder that does not exist") << "/proc/nope/x.cfg"
                                                   << "Save CFG File failed!! %P could not be created." << false;
    QTest::newRow("a full disk") << "full" << "Save CFG File failed!! %P could not be written whole." << false;
  }

  void savingSaysWhereOrWhyNot() {
    QFETCH(QString, where);
    QFETCH(QString, expected);
    QFETCH(bool, saved);
    // A full disk is the device that is always full.
    const std::string path = where == "full" ? "/dev/full" : where.startsWith("/") ? where.toStdString() : Path("saved.cfg");
    services_->fileAnswers.push_back(path);
    if (where == "full") services_->answers.push_back(true);  // it exists: replace it

    Page().OnSaveCfg();

    const std::string text = expected.replace("%P", QString::fromStdString(path)).toStdString();
    QCOMPARE(status_.StatusText, text);
    QCOMPARE(status_.StatusColor, saved ? kStatusGreen : kStatusRed);
    QCOMPARE(status_.shown, 1);
    QVERIFY(log_.Since().find(text + "\n") != std::string::npos);
    // Not for the full disk: reading /dev/full gives zeros without end, and ReadFile would not
    // return. A file that was not created reads as 0 bytes.
    if (where != "full") QCOMPARE(ReadFile(path).size(), saved ? qsizetype{kWorkParamSize} : qsizetype{0});
  }

  // "No" shows the save dialog again, for another name.
  void savingOverAFileAsksFirst_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("yes") << true;
    QTest::newRow("no, then cancel") << false;
  }

  void savingOverAFileAsksFirst() {
    QFETCH(bool, replace);
    const std::string path = Path("existing.cfg");
    QVERIFY(WriteFile(path, Raw("earlier")));
    // After "No" the dialog comes a second time and finds the cancel. After "Yes" the save ends
    // with the first path and the second entry stays unused; the number of requests tells the two
    // apart.
    services_->fileAnswers = {path, std::nullopt};
    services_->answers.push_back(replace);

    Page().OnSaveCfg();

    QCOMPARE(services_->questions.size(), size_t{1});
    QVERIFY(services_->questions[0].find(path + " already exists.") == 0);
    QCOMPARE(services_->fileRequests.size(), replace ? size_t{1} : size_t{2});
    // A refused replacement must leave the old content, so the file may not be opened for writing,
    // which would empty it, before the answer is known.
    QCOMPARE(ReadFile(path), replace ? Bytes(Page().Record()) : Raw("earlier"));
    QCOMPARE(status_.shown, replace ? 1 : 0);
  }

  // With no port open the reset cannot be sent: that is said at once, and
  // nothing is asked.
  void setDefaultWithoutAPortSaysSoWithoutAsking() {
    // Queued although no question is expected, so that a page that does ask shows up in the list
    // of questions below.
    services_->answers.push_back(true);
    Page().OnSetDefaultCfg();
    QVERIFY(services_->questions.empty());
    QCOMPARE(status_.StatusText, std::string("Backup Default Setting to the device failed!!,Ret = -105"));
    QCOMPARE(status_.StatusColor, kStatusRed);
    QCOMPARE(status_.StatusMeaning, std::string("no port is open"));
  }

  void setDefaultDeclinedSendsNothing() {
    QVERIFY(OpenReader(true));
    const WorkParam before = reader_->Record();
    services_->answers.push_back(false);

    Page().OnSetDefaultCfg();

    QCOMPARE(services_->questions.size(), size_t{1});
    // The question has to warn the operator that the reader's settings are lost, not just ask for
    // a yes.
    QVERIFY(services_->questions[0].find("lost") != std::string::npos);
    QCOMPARE(reader_->FramesReceived(), size_t{0});
    QCOMPARE(Bytes(reader_->Record()), Bytes(before));
    QCOMPARE(status_.shown, 0);
  }

  // What the operator changes stays unsaved until a save or a download
  // succeeds, or a record is shown anew.
  void editsStayUnsavedUntilSavedOrDownloaded_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("unsaved");
    QTest::newRow("typed, saved") << "type" << "save" << false;
    QTest::newRow("box clicked, downloaded") << "box" << "download" << false;
    QTest::newRow("list chosen, download failed") << "list" << "failed download" << true;
    QTest::newRow("typed, uploaded") << "type" << "upload" << false;
    QTest::newRow("typed, nothing") << "type" << "" << true;
  }

  void editsStayUnsavedUntilSavedOrDownloaded() {
    QFETCH(QString, edit);
    QFETCH(QString, then);
    QFETCH(bool, unsaved);
    QVERIFY(OpenReader(true));
    QVERIFY(!Page().HasUnsavedEdits());
    // A real key press, since setText would not count as an edit by the operator. For the same
    // reason the list's activated signal is sent by hand below.
    if (edit == "type") QTest::keyClick(Page().Edit(kTrackRows[0].ssText), Qt::Key_Backspace);
    if (edit == "box") Page().Button(kPrefixCheck)->click();
    if (edit == "list") Q_EMIT Page().Combo(kTrackOrder)->activated(0);
    QVERIFY(Page().HasUnsavedEdits());

    if (then == "save") SaveToFile();
    if (then == "download") Page().OnDownloadCfg();
    if (then == "failed download") {
      ReaderFaults faults;
      // The refusal reaches the page as a failed download, and the settings then exist on the page
      // alone, so they must go on counting as unsaved.
      faults.status = 3;
      reader_->SetFaults(faults);
      Page().OnDownloadCfg();
    }
    if (then == "upload") Page().OnUploadCfg();
    QCOMPARE(Page().HasUnsavedEdits(), unsaved);
  }

  void userDecodeCancelledChangesNothing() {
    const QByteArray before = Bytes(Page().Record());
    services_->modalSteps.push_back([](TemplateDialog& dialog) {
      // Something is changed in the dialog before Cancel, so an unchanged record proves that the
      // change was dropped and not just that there was none.
      dialog.Combo(DecodeNames::kTrackLists[1].charSet)->setCurrentIndex(0);
      dialog.Button(DecodeNames::kCancel)->click();
    });
    ComboBox* decodeTypes = Page().Combo(kTrackEncode);
    decodeTypes->setCurrentIndex(kDecodeTypeUser);
    Q_EMIT decodeTypes->activated(kDecodeTypeUser);

    QCOMPARE(services_->modalDialogs, std::vector<std::string>{"decodeOption"});
    const std::string log = log_.Since();
    QVERIFY(log.find("Use User Decode on Cancel..\n") != std::string::npos);
    // The text that reports the user's own values must be missing from the log; the line about
    // Cancel stands there instead.
    QVERIFY(log.find("User define:") == std::string::npos);
    QCOMPARE(Bytes(Page().Record()), before);

    // Another decode type opens nothing.
    decodeTypes->setCurrentIndex(kDecodeTypeAamva);
    // The signal is the same one that opened the dialog before. The number of dialogs stays at 1
    // and the record stays as it was, so choosing a type does not write its values yet.
    Q_EMIT decodeTypes->activated(kDecodeTypeAamva);
    QCOMPARE(services_->modalDialogs.size(), size_t{1});
    QCOMPARE(Bytes(Page().Record()), before);
  }
};

QTEST_MAIN(ConfigPageTest)
#include "test_config_page.moc"
