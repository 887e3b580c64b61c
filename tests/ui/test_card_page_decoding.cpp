// The card test page's decoding: the decoded view of serial swipes (with and
// without the reader's record known), of HID cards and of swipes typed by a
// keyboard-mode reader; card numbers masked until shown; the read statistics;
// and the session saved as CSV and JSON, read back, replacing an earlier file
// whole or not at all.
#include <sys/resource.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "card/decoded_swipe.h"
#include "link/serial_port.h"
#include "resources/widget_names.h"
#include "sim/pty_reader.h"
#include "sim/sim_card.h"
#include "sim/sim_hid_backend.h"
#include "tests/ctl/json_reader.h"
#include "tests/support/test_log.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/card_test_page.h"

using namespace tavrel;

using namespace CardTestNames;

namespace {
// 2025-01-31T12:00:00Z: the cards below, expiring 2029-12, are valid then.
const std::chrono::system_clock::time_point kNoon{std::chrono::seconds{1738324800}};
const char* const kNoonText = "2025-01-31T12:00:00.000Z";

const char* const kPan = "4111111111111111";
const char* const kMaskedPan = "411111******1111";

SimCard Card(SimTrack t1, SimTrack t2, SimTrack t3 = {}) {
  SimCard card;
  card.tracks = {std::move(t1), std::move(t2), std::move(t3)};
  return card;
}

// A Visa test card on tracks 1 and 2, as the reader reads it (no sentinels).
SimCard TestCard() {
  return Card(SimTrack::Text(std::string("B") + kPan + "^DOE/JOHN^2912101"),
              SimTrack::Text(std::string(kPan) + "=2912101"));
}

// A record whose reader sends no start or end sentinels.
WorkParam NoSentinels() {
  WorkParam record = DefaultWorkParam();
  std::memset(record.OutputSS, 0, 3);
  std::memset(record.OutputES, 0, 3);
  return record;
}

// "good", "failed" or "absent" for tracks 1, 2 and 3.
QStringList Statuses(const SwipeRecord& record) {
  QStringList statuses;
  for (const DecodedTrack& track : record.swipe.tracks) statuses << TrackStatusName(track.status);
  return statuses;
}

// While it lives, no file of this process may grow past `bytes`: a write
// beyond that fails as on a disk that is full (with EFBIG, its signal ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(qsizetype bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Set() const { return set_; }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
  bool set_ = false;
};

// The file's permission bits; 0 when it cannot be looked at.
mode_t Permissions(const QString& path) {
  struct stat info {};
  return stat(qPrintable(path), &info) == 0 ? info.st_mode & 0777 : 0;
}

// While it lives, local time is that of `zone`; then as it was.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    const char* saved = std::getenv("TZ");
    if (saved != nullptr) saved_ = saved;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneForTest() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;

 private:
  std::optional<std::string> saved_;
};

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

class CardPageDecodingTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;  // where the swipes are saved, new for each test
  std::unique_ptr<ScriptedUiServices> services_;
  std::unique_ptr<PtyReader> reader_;
  std::unique_ptr<SimHidBackend> hid_;
  HidBackendSlot hidSlot_;
  std::unique_ptr<TestLog> log_;  // new for each test
  std::unique_ptr<ReaderConnection> connection_;
  std::unique_ptr<CardTestPage> page_;

  CardTestPage& Page() { return *page_; }
  QString Box() { return page_->MultiLineEdit(kOutput)->toPlainText(); }
  QLineEdit& Capture() { return *page_->Edit(kCapture); }

  bool OpenSerial() {
    reader_ = std::make_unique<PtyReader>();
    if (!reader_->Start()) return false;
    return connection_->OpenSerial(reader_->SlavePath()).Opened();
  }

  // The reader sends the card as its record says; the page polls until it has
  // taken the swipe, whole once its bytes have stopped coming.
  bool Swipe(const SimCard& card) {
    const size_t before = Page().Session().size();
    reader_->Swipe(card);
    if (!reader_->WaitIdle(2000)) return false;
    for (int tick = 0; tick < 400 && Page().Session().size() == before; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Page().PollCard();
    }
    return Page().Session().size() == before + 1;
  }

  bool OpenHid() {
    hid_ = std::make_unique<SimHidBackend>();
    hidSlot_.Use(hid_.get());
    return connection_->OpenHid().Usable();
  }

  // Keys as a keyboard-mode reader presses them, characters beyond ASCII included.
  void Keys(const QString& text) {
    for (const QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(&Capture(), c.toLatin1());
      } else {
        QTest::sendKeyEvent(QTest::Press, &Capture(), Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
  }

  // The reader types these lines, each ended by its Enter, then falls silent.
  void Type(const QStringList& lines) {
    for (const QString& line : lines) {
      Keys(line);
      QTest::keyClick(&Capture(), Qt::Key_Return);
    }
    Page().OnCaptureSettled();
  }

  // The scripted file dialog answers `name` in the temporary folder; Save swipes… is pressed.
  QString Save(const QString& name) {
    const QString path = dir_->filePath(name);
    services_->fileAnswers.push_back(path.toStdString());
    Page().Button(kSaveSwipes)->click();
    return path;
  }

  std::string SaveStatus() { return Page().WidgetText(kSaveStatus); }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    services_ = std::make_unique<ScriptedUiServices>();
    log_ = std::make_unique<TestLog>();
    connection_ = std::make_unique<ReaderConnection>(TestReaderContext(log_->Log(), &hidSlot_));
    page_ = std::make_unique<CardTestPage>(*connection_, [] {}, *services_);
    QVERIFY(page_->Build(nullptr));
    page_->SetClock([] { return kNoon; });
    page_->StartPolling();
  }

  void cleanup() {
    page_.reset();
    connection_.reset();
    reader_.reset();
    hid_.reset();
    services_.reset();
    dir_.reset();
  }

  // The same bytes split by the record the connection knows, or by the standard sentinels.
  void serialSwipesAreSplitWithTheRecordTheConnectionKnows_data() {
    QTest::addColumn<bool>("readerSendsSentinels");
    QTest::addColumn<bool>("recordKnown");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("boxLines");

    const QStringList decoded{"Track 1 (iso7813): ok", QString("  pan            ") + kMaskedPan,
                              "  name           DOE/JOHN", "Track 2 (iso7813): ok", "Track 3: absent"};
    QTest::newRow("standard sentinels, no record known")
        << true << false << QStringList{"good", "good", "absent"} << decoded;
    QTest::newRow("standard sentinels, record known") << true << true << QStringList{"good", "good", "absent"}
                                                       << decoded;
    QTest::newRow("no sentinels, record known") << false << true << QStringList{"good", "good", "absent"}
                                                << QStringList{QString("  pan            ") + kMaskedPan};
    // The bytes that came are shown all the same, masked, and counted as unrecognised.
    QTest::newRow("no sentinels, no record known: no track is found")
        << false << false << QStringList{"absent", "absent", "absent"}
        << QStringList{"Unrecognised (raw): fits no track",
                       QString("  text           B") + kMaskedPan + "^DOE/JOHN^2912101\\x0D\\x0A" + kMaskedPan +
                           "=2912101\\x0D\\x0A"};
  }

  void serialSwipesAreSplitWithTheRecordTheConnectionKnows() {
    QFETCH(bool, readerSendsSentinels);
    QFETCH(bool, recordKnown);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, boxLines);
    QVERIFY(OpenSerial());
    const WorkParam record = readerSendsSentinels ? DefaultWorkParam() : NoSentinels();
    if (recordKnown) {
      QCOMPARE(connection_->WriteWorkParam(record).CodeOrStatus(), 0);
      QVERIFY(connection_->KnownRecord().has_value());
    } else {
      reader_->SetRecord(record);  // the reader's own settings, never read by the connection
    }
    Page().Button(kShowDecoded)->click();

    QVERIFY(Swipe(TestCard()));

    QCOMPARE(Statuses(Page().Session().front()), statuses);
    QCOMPARE(Page().Session().front().reader, reader_->SlavePath());
    const QStringList lines = Box().split('\n');
    QCOMPARE(lines.front(), QString("Swipe 1, %1, %2").arg(QString::fromStdString(reader_->SlavePath()), kNoonText));
    for (const QString& line : boxLines) QVERIFY2(lines.contains(line), qPrintable(line));
    QVERIFY(!Box().contains(kPan));
    QVERIFY(!Box().contains("Track 1: absent"));
    QCOMPARE(QByteArray::fromStdString(Page().DisplayText), Box().toLatin1().replace("\n", "\r\n"));
    const bool unrecognised = boxLines.front().startsWith("Unrecognised");
    QCOMPARE(Page().Statistics().Tallies()[0].unrecognised, unrecognised ? 1 : 0);
    QCOMPARE(Page().Statistics().Tallies()[0].absent, 0);
  }

  void aHidCardShowsDecodedInPlaceOfItsSummary() {
    QVERIFY(OpenHid());
    Page().Button(kShowDecoded)->click();
    hid_->Swipe(Card(SimTrack::Text("%ABC?"), SimTrack::Failure()));
    Page().PollCard();
    hid_->Swipe(Card(SimTrack{}, SimTrack::Text(std::string(";") + kPan + "=2912101?")));
    Page().PollCard();

    // Only the last card, as with the summary.
    const QStringList lines = Box().split('\n');
    QVERIFY(lines.front().startsWith("Swipe 2, USB-HID:"));
    QVERIFY(lines.contains("Track 1: absent"));
    QVERIFY(lines.contains("Track 2 (iso7813): ok"));
    QVERIFY(Box().contains(kMaskedPan));
    QVERIFY(!Box().contains("Swipe 1"));
    QCOMPARE(Statuses(Page().Session()[0]), (QStringList{"good", "failed", "absent"}));
    QCOMPARE(Page().SwipeCount, 2);

    // The raw view shows the summary as before.
    Page().Button(kShowAscii)->click();
    hid_->Swipe(Card(SimTrack::Text("%ABC?"), SimTrack{}));
    Page().PollCard();
    QCOMPARE(Box(), QString("Card Encode Type = ISO,  Swipe Direction = Insert\n\n"
                            "Track 1 = %ABC?\n\nTrack 2 = \n\nTrack 3 = \n\n"));
  }

  void cardNumbersAreMaskedUntilShownAndTheRawViewsNever() {
    QVERIFY(OpenSerial());
    QVERIFY(!Page().Button(kReveal)->isChecked());
    QVERIFY(Swipe(TestCard()));  // in the ASCII view
    const QString raw = Box();
    QVERIFY(raw.startsWith(QString("%B") + kPan + "^DOE/JOHN^2912101?[CR][LF]\n"));
    QCOMPARE(raw.count(kPan), 2);  // the raw view shows the bytes as sent
    Page().Button(kShowDecoded)->click();
    QVERIFY(Swipe(TestCard()));
    QVERIFY(!Box().contains(kPan));
    QCOMPARE(Box().count(kMaskedPan), 8);  // per swipe: text and pan of tracks 1 and 2

    Page().Button(kReveal)->click();
    QVERIFY(Page().RevealCardNumbers);
    QVERIFY(!Box().contains(kMaskedPan));
    QCOMPARE(Box().count(kPan), 8);

    Page().Button(kReveal)->click();
    QCOMPARE(Box().count(kPan), 0);
    QCOMPARE(Box().count(kMaskedPan), 8);
    QCOMPARE(QByteArray::fromStdString(Page().DisplayText), Box().toLatin1().replace("\n", "\r\n"));

    // A new page starts with the numbers hidden, whatever the last one showed.
    Page().Button(kReveal)->click();
    CardTestPage another(*connection_, [] {}, *services_);
    QVERIFY(another.Build(nullptr));
    QVERIFY(!another.Button(kReveal)->isChecked());
    QVERIFY(!another.RevealCardNumbers);
  }

  // Choosing a view shows every swipe the box holds anew in that view, card
  // numbers masked as "Show card numbers" says; a typed swipe stays decoded.
  void switchingTheViewShowsEverySwipeAnew_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("ASCII to decoded") << QByteArray(kShowAscii) << QByteArray(kShowDecoded);
    QTest::newRow("decoded to hex") << QByteArray(kShowDecoded) << QByteArray(kShowHex);
    QTest::newRow("hex to ASCII") << QByteArray(kShowHex) << QByteArray(kShowAscii);
  }

  void switchingTheViewShowsEverySwipeAnew() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QVERIFY(OpenSerial());
    WorkParam record = DefaultWorkParam();
    record.SuffixLength = 5;
    std::memcpy(record.Suffix, "<END>", 5);  // a swipe that does not end its line
    QCOMPARE(connection_->WriteWorkParam(record).CodeOrStatus(), 0);
    const auto swipes = [this] {
      QVERIFY(Swipe(TestCard()));
      Type({QString(";") + kPan + "=2912101?"});
      QVERIFY(Swipe(TestCard()));
    };

    // The swipes as the page shows them when they come in that view.
    Page().Button(to.constData())->click();
    swipes();
    const std::string inThatView = Page().DisplayText;
    Page().Button(kClear)->click();

    Page().Button(from.constData())->click();
    swipes();
    const std::string before = Page().DisplayText;
    Page().Button(to.constData())->click();

    QCOMPARE(QByteArray::fromStdString(Page().DisplayText), QByteArray::fromStdString(inThatView));
    QVERIFY(Page().DisplayText != before);
    QCOMPARE(Box().toLatin1().replace("\n", "\r\n"), QByteArray::fromStdString(inThatView));
    QCOMPARE(Box().count("Swipe 2, keyboard"), 1);  // typed: decoded in every view
    QVERIFY(Box().contains("\nSwipe 2, keyboard"));  // on a line of its own after "<END>"
    if (to == kShowDecoded) {
      QVERIFY(!Box().contains(kPan));
      QCOMPARE(Box().count("Track 1 (iso7813): ok"), 2);
    }
  }

  // A HID card shown in the box is shown anew in the view chosen.
  void switchingTheViewShowsTheHidCardAnew() {
    QVERIFY(OpenHid());
    hid_->Swipe(Card(SimTrack{}, SimTrack::Text(std::string(";") + kPan + "=2912101?")));
    Page().PollCard();
    const QString summary = Box();
    QVERIFY(summary.startsWith("Card Encode Type = "));

    Page().Button(kShowDecoded)->click();
    QVERIFY(Box().startsWith("Swipe 1, USB-HID"));
    QVERIFY(Box().contains(kMaskedPan));
    Page().Button(kShowHex)->click();
    QCOMPARE(Box(), summary);
  }

  void statisticsCountEverySwipeInEveryViewUntilClear() {
    QVERIFY(OpenSerial());
    QCOMPARE(Page().WidgetText(kReadStatistics), std::string("No swipes counted"));
    QVERIFY(Swipe(TestCard()));
    Page().Button(kShowHex)->click();
    QVERIFY(Swipe(Card(SimTrack::Text("B1^X^"), SimTrack::Failure())));
    Page().Button(kShowDecoded)->click();
    QVERIFY(Swipe(Card(SimTrack{}, SimTrack::Text("1234=5"), SimTrack::Text("99"))));
    Page().StartPolling();  // coming back to the tab keeps the session

    const std::string line = "Track 1: 2 of 3 good, 1 absent; Track 2: 2 of 3 good, 1 failed; "
                             "Track 3: 1 of 3 good, 2 absent";
    QCOMPARE(Page().Statistics().Line(), line);
    QCOMPARE(Page().WidgetText(kReadStatistics), line);

    Page().Button(kClear)->click();
    QCOMPARE(Page().WidgetText(kReadStatistics), std::string("No swipes counted"));
    QVERIFY(Page().Session().empty());
    QVERIFY(Swipe(TestCard()));
    QCOMPARE(Page().WidgetText(kReadStatistics),
             std::string("Track 1: 1 of 1 good; Track 2: 1 of 1 good; Track 3: 0 of 1 good, 1 absent"));
  }

  void aTypedSwipeIsCapturedLineByLineAndShownDecoded() {
    // No link is open: a keyboard-mode reader needs none. The view is ASCII.
    Keys(QString("%B") + kPan + "^DOE/JOHN^2912101?");
    QTest::keyClick(&Capture(), Qt::Key_Return);
    QCOMPARE(Capture().text(), QString());
    QVERIFY(Page().Session().empty());
    Keys(QString(";") + kPan + "=29");
    Page().OnCaptureSettled();  // the reader is still typing the line
    QVERIFY(Page().Session().empty());
    Keys("12101?");
    QTest::keyClick(&Capture(), Qt::Key_Return);
    Page().OnCaptureSettled();

    QCOMPARE(Page().Session().size(), size_t{1});
    const SwipeRecord& swipe = Page().Session().front();
    QCOMPARE(swipe.reader, std::string("keyboard"));
    QCOMPARE(Statuses(swipe), (QStringList{"good", "good", "absent"}));
    QCOMPARE(swipe.swipe.tracks[1].Field("pan")->value, std::string(kPan));
    QVERIFY(Box().startsWith(QString("Swipe 1, keyboard, %1\nTrack 1 (iso7813): ok\n").arg(kNoonText)));
    QCOMPARE(Page().SwipeCount, 1);
    QCOMPARE(Page().Statistics().Swipes(), 1);
    QVERIFY(!Page().WaitingForTypedSwipe());  // the wait ended with the swipe

    // Characters no keyboard layout should give stay out of the tracks' sentinels.
    Type({QString::fromUtf8(";41€1=29?")});
    QCOMPARE(Page().Session().size(), size_t{2});
    QCOMPARE(Page().Session()[1].swipe.tracks[1].text, std::string(";41\xE2\x82\xAC" "1=29?"));
    QVERIFY(Page().Session()[1].swipe.tracks[1].Overall() == Verdict::Error);

    // A timer with nothing typed adds nothing.
    Page().OnCaptureSettled();
    QCOMPARE(Page().Session().size(), size_t{2});
  }

  // A card is judged by the date on the operator's calendar: at a local
  // midnight that starts a month, the card that expired with the month before
  // has expired, wherever UTC's date is.
  void expiryIsJudgedByTheLocalDate_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("utcSeconds");
    QTest::addColumn<QString>("verdict");
    // 2026-12-31T23:30:00Z: already 2027-01-01 00:30 in Berlin.
    QTest::newRow("Berlin, just past New Year") << QByteArray("Europe/Berlin") << qint64{1798759800}
                                                << QString("expired at the end of 2026-12");
    // 2027-01-01T01:00:00Z: still 2026-12-31 20:00 in New York.
    QTest::newRow("New York, New Year's Eve") << QByteArray("America/New_York") << qint64{1798765200}
                                              << QString("valid through 2026-12");
  }

  void expiryIsJudgedByTheLocalDate() {
    QFETCH(QByteArray, zone);
    QFETCH(qint64, utcSeconds);
    QFETCH(QString, verdict);
    const ZoneForTest local(zone.constData());
    const std::chrono::system_clock::time_point now{std::chrono::seconds{utcSeconds}};
    page_->SetClock([now] { return now; });
    Type({QString(";") + kPan + "=2612101?"});
    QCOMPARE(Page().Session().size(), size_t{1});
    const DecodedTrack& track = Page().Session().front().swipe.tracks[1];
    const auto expiry = std::find_if(track.checks.begin(), track.checks.end(),
                                     [](const TrackCheck& check) { return check.name == "expiry"; });
    QVERIFY(expiry != track.checks.end());
    QCOMPARE(QString::fromStdString(expiry->text), verdict);
  }

  void aTypedSwipeIsSplitWithTheKnownRecord() {
    QVERIFY(OpenSerial());
    QCOMPARE(connection_->WriteWorkParam(NoSentinels()).CodeOrStatus(), 0);
    // A reader that types an Enter for the CR and another for the LF of each track's end mark.
    Type({QString("B") + kPan + "^DOE/JOHN^2912101", "", QString(kPan) + "=2912101", ""});
    QCOMPARE(Statuses(Page().Session().front()), (QStringList{"good", "good", "absent"}));
    QCOMPARE(Page().Session().front().swipe.tracks[1].text, std::string(kPan) + "=2912101");
  }

  void theSessionIsSavedByTheExtensionChosen_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("reveal");
    QTest::newRow("CSV, masked") << "swipes.csv" << false;
    QTest::newRow("CSV, shown") << "swipes.csv" << true;
    QTest::newRow("JSON, masked, upper-case extension") << "swipes.JSON" << false;
    QTest::newRow("JSON, shown") << "swipes.json" << true;
  }

  void theSessionIsSavedByTheExtensionChosen() {
    QFETCH(QString, name);
    QFETCH(bool, reveal);
    QVERIFY(OpenSerial());
    QVERIFY(Swipe(TestCard()));
    QVERIFY(Swipe(Card(SimTrack{}, SimTrack::Failure())));
    if (reveal) Page().Button(kReveal)->click();

    const QString path = Save(name);

    QCOMPARE(services_->fileRequests.size(), size_t{1});
    const FileDialogRequest& request = services_->fileRequests.front();
    QVERIFY(!request.open);
    QCOMPARE(request.defaultExtension, std::string("csv"));
    const QByteArray text = ReadFile(path);
    const std::string shownPan = reveal ? kPan : kMaskedPan;
    QCOMPARE(text.contains(kPan), reveal);
    QCOMPARE(SaveStatus(), "2 swipes saved to " + path.toStdString() + ", card numbers " +
                               (reveal ? "shown" : "masked"));
    QCOMPARE(Page().Label(kSaveStatus)->palette().color(QPalette::WindowText), QColor(17, 128, 12));

    const std::string port = reader_->SlavePath();
    if (name.endsWith(".csv")) {
      const QList<QByteArray> lines = text.split('\n');
      QCOMPARE(lines.size(), 4);  // a header, two swipes, and nothing after the last line break
      QVERIFY(lines[0].startsWith("time,reader,track1_status,track1_format,track1_text,"));
      QVERIFY(lines[1].startsWith(QByteArray(kNoonText) + "," + port.c_str() + ",good,iso7813,%B" +
                                  shownPan.c_str() + "^DOE/JOHN^2912101?,"));
      QVERIFY(lines[1].contains("pan=" + QByteArray(shownPan.c_str())));
      QVERIFY(lines[2].startsWith(QByteArray(kNoonText) + "," + port.c_str() + ",absent,,,,,failed,"));
      QVERIFY(lines[3].isEmpty());
    } else {
      const std::optional<JsonReader::Flat> json = JsonReader::Parse(text.toStdString());
      QVERIFY(json.has_value());
      QCOMPARE(json->at("0.time"), std::string(kNoonText));
      QCOMPARE(json->at("0.reader"), port);
      QCOMPARE(json->at("0.tracks.0.track"), std::string("1"));
      QCOMPARE(json->at("0.tracks.0.fields.pan"), shownPan);
      QCOMPARE(json->at("0.tracks.1.fields.pan"), shownPan);
      QCOMPARE(json->at("0.tracks.1.checks.0.verdict"), std::string("ok"));
      QCOMPARE(json->at("1.tracks.0.track"), std::string("2"));
      QCOMPARE(json->at("1.tracks.0.status"), std::string("failed"));
      QVERIFY(!json->count("2.time"));
    }
  }

  void aSaveThatFailsSaysWhy_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // The system's reasons are in the language of the locale the window runs under.
    QTest::newRow("no such folder") << "missing/swipes.csv" << QString::fromStdString(std::strerror(ENOENT));
    QTest::newRow("a full disk") << "full.csv" << QString::fromStdString(std::strerror(ENOSPC));
    QTest::newRow("another extension") << "swipes.txt" << "the file's name must end in .csv or .json";
  }

  void aSaveThatFailsSaysWhy() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QFile::link("/dev/full", dir_->filePath("full.csv")));
    services_->answers.push_back(true);  // replace full.csv
    QVERIFY(OpenSerial());
    QVERIFY(Swipe(TestCard()));

    const QString path = Save(name);

    QCOMPARE(QString::fromStdString(SaveStatus()), QString("Save swipes failed!! %1: %2").arg(path, reason));
    QCOMPARE(Page().Label(kSaveStatus)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::System), QStringList{"full.csv"});
  }

  // An earlier file is replaced whole or not at all: a save that fails part
  // way, as on a disk that fills up, leaves it as it was with nothing beside
  // it, and a save that succeeds keeps its permissions.
  void anEarlierFileIsReplacedWholeOrNotAtAll() {
    QVERIFY(OpenSerial());
    QVERIFY(Swipe(TestCard()));
    const QString path = Save("swipes.csv");
    const QByteArray earlier = ReadFile(path);
    QVERIFY(!earlier.isEmpty());
    QCOMPARE(chmod(qPrintable(path), 0604), 0);
    QVERIFY(Swipe(TestCard()));

    services_->answers.push_back(true);  // replace swipes.csv
    {
      const FileSizeLimit limit(earlier.size() / 2);
      QVERIFY(limit.Set());
      Save("swipes.csv");
    }
    QCOMPARE(QString::fromStdString(SaveStatus()), QString("Save swipes failed!! %1: %2").arg(path, std::strerror(EFBIG)));
    QCOMPARE(ReadFile(path), earlier);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"swipes.csv"});

    services_->answers.push_back(true);
    Save("swipes.csv");
    QCOMPARE(QString::fromStdString(SaveStatus()), QString("2 swipes saved to %1, card numbers masked").arg(path));
    QCOMPARE(ReadFile(path).count('\n'), earlier.count('\n') + 1);
    QCOMPARE(Permissions(path), mode_t{0604});
  }

  // The line below the box tells how the last save went until the session
  // it saved has changed: a swipe or Clear empties it.
  void theSaveLineGoesWithTheNextSwipeOrClear_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("clear");
    QTest::newRow("saved, then a swipe") << "swipes.csv" << false;
    QTest::newRow("saved, then Clear") << "swipes.json" << true;
    QTest::newRow("failed, then a swipe") << "swipes.txt" << false;
  }

  void theSaveLineGoesWithTheNextSwipeOrClear() {
    QFETCH(QString, name);
    QFETCH(bool, clear);
    QVERIFY(OpenSerial());
    QVERIFY(Swipe(TestCard()));
    Save(name);
    QVERIFY(!SaveStatus().empty());

    if (clear) {
      Page().Button(kClear)->click();
    } else {
      QVERIFY(Swipe(TestCard()));
    }

    QCOMPARE(SaveStatus(), std::string());
  }

  void aCancelledSaveWritesNothing() {
    Page().Button(kSaveSwipes)->click();  // the scripted dialog cancels
    QCOMPARE(services_->fileRequests.size(), size_t{1});
    QCOMPARE(SaveStatus(), std::string());
    QVERIFY(QDir(dir_->path()).entryList({"*.csv", "*.json"}).isEmpty());
  }
};

QTEST_MAIN(CardPageDecodingTest)
#include "test_card_page_decoding.moc"
