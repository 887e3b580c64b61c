// The card test page against the simulated reader: serial swipes over a pseudo
// terminal in both views, HID cards through the simulated HID backend, the
// count, Clear, coming back to the tab, and ticks with nothing to read.
#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "link/usb_hid.h"
#include "protocol/exchange.h"
#include "resources/widget_names.h"
#include "sim/pty_reader.h"
#include "sim/sim_card.h"
#include "sim/sim_hid_backend.h"
#include "tests/support/core_fixture.h"
#include "tests/support/serial_input_watch.h"
#include "tests/support/test_log.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/card_test_page.h"

using namespace tavrel;

using namespace CardTestNames;

// A test here gets a new page, connection and log from init, makes card data arrive at a simulated
// reader, calls PollCard itself instead of waiting for the page's timer, and then reads the box,
// DisplayText, SwipeCount and the status text. Serial tests must wait until the bytes lie at the
// port before they poll, since an earlier poll could find none of them or just a part. HID tests
// swipe on a simulated backend that hidSlot_ hands to the connection. cleanup takes things down
// from the user to the used: page, connection, then the readers.
Q_DECLARE_METATYPE(SimCard)

namespace {
// The bytes of a literal, embedded zero bytes included.
template <size_t N>
QByteArray Raw(const char (&bytes)[N]) {
  // N counts the literal's closing zero, so N - 1 drops it: "AB\0CD" has N = 6 and gives 5 bytes,
  // where a plain const char* would end after 2.
  return QByteArray(bytes, N - 1);
}

std::vector<uint8_t> Bytes(const QByteArray& bytes) { return {bytes.begin(), bytes.end()}; }

// The third track stays a default SimTrack, which the summary shows as an empty "Track 3 = ". In
// the expected texts encodeType 0 reads ISO and 1 AAMVA; cardStatus 0 reads Withdrawal and 1
// Insert.
SimCard HidCard(std::string track1, SimTrack track2, uint8_t encodeType, uint8_t cardStatus) {
  SimCard card;
  card.tracks = {SimTrack::Text(std::move(track1)), std::move(track2), SimTrack{}};
  card.encodeType = encodeType;
  card.cardStatus = cardStatus;
  return card;
}
}  // namespace

class CardTestPageTest : public QObject {
  Q_OBJECT

  std::unique_ptr<PtyReader> reader_;
  std::unique_ptr<SerialInputWatch> input_;  // the bytes waiting at the reader's port
  std::unique_ptr<SimHidBackend> hid_;
  HidBackendSlot hidSlot_;
  std::unique_ptr<TestLog> log_;  // new for each test
  std::unique_ptr<ReaderConnection> connection_;
  ScriptedUiServices services_;
  std::unique_ptr<CardTestPage> page_;
  int downloads_ = 0;

  CardTestPage& Page() { return *page_; }
  // Read from the widget, not from DisplayText, because the two differ: a "\r\n" in DisplayText
  // comes back as one "\n", and a HID card's summary is in the box alone.
  QString Box() { return page_->MultiLineEdit(kOutput)->toPlainText(); }
  std::string Status() { return page_->WidgetText(kSwipeStatus); }
  // Whether the poll timer runs; asking stops it.
  bool PollingStopsNow() {
    // The state has to be taken before StopPolling makes it false. The page stays stopped
    // afterwards, so a test that needs the timer again must call StartPolling.
    const bool polling = page_->Polling();
    page_->StopPolling();
    return polling;
  }

  // The reader must have started before its slave path can be opened, once by the watch and once
  // by the connection. A second call in one test puts a new pseudo terminal in place of the old
  // one.
  bool OpenSerial() {
    reader_ = std::make_unique<PtyReader>();
    if (!reader_->Start()) return false;
    input_ = std::make_unique<SerialInputWatch>(reader_->SlavePath());
    return input_->IsOpen() && connection_->OpenSerial(reader_->SlavePath()).Opened();
  }

  // The reader sends these bytes; once all have arrived, the poll timer fires.
  bool SerialSwipe(const QByteArray& bytes) {
    reader_->SendRaw(Bytes(bytes));
    // WaitIdle says that the reader has finished sending, WaitFor that the bytes can be read at
    // the port. WaitFor takes the total waiting, so this count is right if an earlier poll has
    // drained the port.
    if (!reader_->WaitIdle(2000) || !input_->WaitFor(static_cast<int>(bytes.size()))) return false;
    page_->PollCard();
    return true;
  }

  bool OpenHid() {
    // An existing backend is kept, with the faults and swipes a test has given it. The slot must
    // hold it before the connection opens. Usable is asked because Opened is also true for a node
    // that gives nothing but its attributes.
    if (!hid_) hid_ = std::make_unique<SimHidBackend>();
    hidSlot_.Use(hid_.get());
    return connection_->OpenHid().Usable();
  }

  // Puts a serial swipe straight into the receive buffer and shows it.
  void ShowSerial(const QByteArray& bytes) {
    // The copy is not bounded, so a caller must pass no more bytes than RxBuffer holds.
    std::memcpy(page_->RxBuffer, bytes.data(), static_cast<size_t>(bytes.size()));
    page_->ShowSerialData(static_cast<int>(bytes.size()));
  }

 private slots:
  void init() {
    downloads_ = 0;
    // The log comes first, since the connection's context takes it, and the connection before the
    // page, which is built on it.
    log_ = std::make_unique<TestLog>();
    connection_ = std::make_unique<ReaderConnection>(TestReaderContext(log_->Log(), &hidSlot_));
    page_ = std::make_unique<CardTestPage>(*connection_, [this] { ++downloads_; }, services_);
    QVERIFY(page_->Build(nullptr));
    // The default stub returns at once, so a poll takes no real settle time. Tests about settling
    // put in their own.
    page_->SetSettleWait([](unsigned) {});
    page_->StartPolling();
  }

  void cleanup() {
    page_.reset();
    connection_.reset();
    input_.reset();
    reader_.reset();
    hid_.reset();
  }

  void pageStartsReadyInAsciiModeWithTheDownloadButtonHidden() {
    QCOMPARE(Page().SwipeCount, 0);
    QCOMPARE(Status(), std::string("Swipe Card......"));
    QCOMPARE(Page().ShowMode, 0);
    QVERIFY(Page().Button(kShowAscii)->isChecked());
    // isVisibleTo asks whether the button would show if the page were shown. isVisible would be
    // false for any child here, as the page itself is not shown.
    QVERIFY(!Page().Button(kDownloadCfg)->isVisibleTo(&Page()));
    QVERIFY(!Page().Button(kDownloadCfg)->isEnabled());
    QCOMPARE(Page().MultiLineEdit(kOutput)->palette().color(QPalette::Text), QColor(0, 0, 255));
    QCOMPARE(Page().palette().color(QPalette::Window), QColor(255, 255, 255));
    QVERIFY(PollingStopsNow());
  }

  void serialSwipesShowInTheChosenView_data() {
    QTest::addColumn<QList<QByteArray>>("swipes");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("displayText");
    QTest::addColumn<QString>("box");

    // CR LF inside one swipe gets a real line break after its marks or hex digits. In the next
    // pair of rows the CR ends one swipe and the LF begins another, and no break is added.
    const QList<QByteArray> crLf{Raw("ABCDEFG\r\n")};
    QTest::newRow("ascii, CR LF ends the line") << crLf << false << Raw("ABCDEFG[CR][LF]\r\n") << "ABCDEFG[CR][LF]\n";
    QTest::newRow("hex, CR LF ends the line") << crLf << true << Raw("414243444546470D0A\r\n") << "414243444546470D0A\n";
    const QList<QByteArray> lfFirst{Raw("AB\r"), Raw("\nCD")};
    QTest::newRow("ascii, LF first after a CR") << lfFirst << false << Raw("AB[CR][LF]CD") << "AB[CR][LF]CD";
    QTest::newRow("hex, LF first after a CR") << lfFirst << true << Raw("41420D0A4344") << "41420D0A4344";
    const QList<QByteArray> zero{Raw("AB\0CD")};
    QTest::newRow("ascii, a zero byte ends the swipe") << zero << false << Raw("AB") << "AB";
    QTest::newRow("hex, a zero byte is shown") << zero << true << Raw("4142004344") << "4142004344";
    // The character after each escape is no hexadecimal digit, which matters: a digit there would
    // be read as part of the escape.
    QTest::newRow("ascii, 0x10") << QList<QByteArray>{Raw("A\x10Z")} << false << Raw("A[BLE]Z") << "A[BLE]Z";
    QTest::newRow("ascii, bytes from 0x80 on") << QList<QByteArray>{Raw("\xE9\xFF!")} << false << Raw("\xE9\xFF!")
                                               << QString::fromUtf8("éÿ!");
  }

  void serialSwipesShowInTheChosenView() {
    QFETCH(QList<QByteArray>, swipes);
    QFETCH(bool, hex);
    QFETCH(QByteArray, displayText);
    QFETCH(QString, box);
    QVERIFY(OpenSerial());
    // The view is chosen before the first swipe, so the whole of DisplayText is written in that
    // one view.
    if (hex) Page().Button(kShowHex)->click();

    for (const QByteArray& swipe : swipes) QVERIFY(SerialSwipe(swipe));

    QCOMPARE(QByteArray::fromStdString(Page().DisplayText), displayText);
    QCOMPARE(Box(), box);
    QCOMPARE(Page().ShowMode, hex ? 1 : 0);
    QCOMPARE(Page().SwipeCount, static_cast<int>(swipes.size()));
    QCOMPARE(input_->Waiting(), 0);
    QVERIFY(PollingStopsNow());
  }

  void threeSwipesAccumulateAndClearEmptiesAll() {
    QVERIFY(OpenSerial());
    SimCard card;
    card.tracks = {SimTrack::Text("ABC"), SimTrack::Text("123"), SimTrack{}};
    const QString oneSwipe = "%ABC?[CR][LF]\n;123?[CR][LF]\n";
    for (int i = 0; i < 3; ++i) {
      reader_->Swipe(card);
      QVERIFY(reader_->WaitIdle(2000));
      // "%ABC?" and ";123?" with their CR LF are 7 bytes each, 14 together; the empty third track
      // sends nothing. Each poll drains the port, so the total is 14 every time.
      QVERIFY(input_->WaitFor(14));
      Page().PollCard();
    }
    QCOMPARE(Box(), oneSwipe + oneSwipe + oneSwipe);
    QCOMPARE(Status(), std::string("Swipe Card......  Count: 3"));

    Page().Button(kClear)->click();
    QCOMPARE(Box(), QString());
    QVERIFY(Page().DisplayText.empty());
    QCOMPARE(Page().SwipeCount, 0);
    QCOMPARE(Status(), std::string("Swipe Card......  Count: 0"));
    QVERIFY(std::all_of(std::begin(Page().RxBuffer), std::end(Page().RxBuffer), [](uint8_t b) { return b == 0; }));
  }

  void comingBackToTheTabEmptiesTheBoxButKeepsTheCount() {
    QVERIFY(OpenSerial());
    QVERIFY(SerialSwipe(Raw("one\r\n")));
    QVERIFY(SerialSwipe(Raw("two\r\n")));
    Page().StopPolling();  // the configuration tab was chosen

    // StartPolling, not StopPolling, is the call checked here: it empties the box and DisplayText
    // together, or the next swipe would bring the old text back. The count goes on from 2 to 3.
    Page().StartPolling();
    QCOMPARE(Box(), QString());
    QVERIFY(Page().DisplayText.empty());
    QCOMPARE(Page().SwipeCount, 2);

    QVERIFY(SerialSwipe(Raw("three")));
    QCOMPARE(Box(), QString("three"));
    QCOMPARE(Status(), std::string("Swipe Card......  Count: 3"));
  }

  void bytesStillArrivingWaitForTheNextTick() {
    QVERIFY(OpenSerial());
    std::vector<unsigned> waits;
    Page().SetSettleWait([&](unsigned ms) {
      waits.push_back(ms);
      // The poll has seen 3 bytes when it waits. It then finds 6, takes the swipe as unfinished
      // and reads nothing, so all 6 stay at the port. The second poll finds 6 before and after its
      // wait and reads them as one swipe.
      if (waits.size() == 1) {  // the rest of the swipe arrives during the first wait
        reader_->SendRaw(Bytes(Raw("DEF")));
        reader_->WaitIdle(2000);
        input_->WaitFor(6);
      }
    });
    reader_->SendRaw(Bytes(Raw("ABC")));
    QVERIFY(reader_->WaitIdle(2000) && input_->WaitFor(3));

    Page().OnCaptureSettled();  // the other timer: no poll
    QVERIFY(waits.empty());
    Page().PollCard();
    QCOMPARE(Box(), QString());
    QCOMPARE(Page().SwipeCount, 0);
    QCOMPARE(input_->Waiting(), 6);

    Page().PollCard();
    QCOMPARE(Box(), QString("ABCDEF"));
    QCOMPARE(Page().SwipeCount, 1);
    QCOMPARE(waits, (std::vector<unsigned>{50, 50}));  // a swipe is whole once 50 ms bring nothing more
  }

  // A port that can no longer be asked while a swipe settles is a lost
  // reader, never an empty swipe; polling stops.
  void aPortLostWhileASwipeSettlesLosesTheReader() {
    QVERIFY(OpenSerial());
    int told = 0;
    connection_->SetLostListener([&] { ++told; });
    // The reader vanishes inside the wait, between the poll's look at the port before it and the
    // look after it.
    Page().SetSettleWait([&](unsigned) { reader_->Vanish(); });
    reader_->SendRaw(Bytes(Raw("ABC")));
    QVERIFY(reader_->WaitIdle(2000) && input_->WaitFor(3));

    Page().PollCard();
    QCOMPARE(connection_->State(), ReaderConnection::Presence::Lost);
    QCOMPARE(told, 1);
    QCOMPARE(Page().SwipeCount, 0);
    QCOMPARE(Box(), QString());
    QVERIFY(!PollingStopsNow());
  }

  void theBoxFollowsDisplayTextWhateverHappenedToIt() {
    QVERIFY(OpenSerial());
    QString expected;
    for (int i = 0; i < 200; ++i) {
      ShowSerial(QByteArray("swipe ") + QByteArray::number(i) + "\r\n");
      expected += QString("swipe %1[CR][LF]\n").arg(i);
    }
    QCOMPARE(Box(), expected);

    // The operator typed into the box: the next swipe shows what the page holds.
    Page().MultiLineEdit(kOutput)->insertPlainText("typed");
    ShowSerial(Raw("more"));
    QCOMPARE(Box(), expected + "more");

    // A HID card replaced the box's text, then the serial link was opened.
    QVERIFY(OpenHid());
    // The card replaces what the box shows but leaves DisplayText alone, so the next serial swipe
    // brings the earlier text back.
    Page().ShowHidCard(CardData{});
    QVERIFY(OpenSerial());
    ShowSerial(Raw("!"));
    QCOMPARE(Box(), expected + "more!");
    // 200 numbered swipes, "more", the HID card and "!" make 203: a HID card counts like a serial
    // swipe.
    QCOMPARE(Page().SwipeCount, 203);

    // The box is scrolled to its end once the window has run its events.
    Page().show();
    QCoreApplication::processEvents();
    const QScrollBar* bar = Page().MultiLineEdit(kOutput)->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
  }

  void aCountAboveTheBufferShowsOnlyTheBuffer() {
    QVERIFY(OpenSerial());
    // With every byte 0xAB, the hex view must be exactly kRxBufferSize times "AB". One byte read
    // past the buffer would make the text longer.
    std::fill(std::begin(Page().RxBuffer), std::end(Page().RxBuffer), uint8_t{0xAB});
    Page().Button(kShowHex)->click();
    Page().ShowSerialData(5000);
    std::string expected;
    for (size_t i = 0; i < CardTestPage::kRxBufferSize; ++i) expected += "AB";
    QCOMPARE(Page().DisplayText, expected);
  }

  void hidCardsShowAsASummaryOfTheLastCard_data() {
    QTest::addColumn<SimCard>("card");
    QTest::addColumn<QString>("box");

    // The bytes 0xC9 and 0xD4 are shown as the Latin-1 letters É and Ô. A failed track reads
    // "Error", while an empty one shows nothing after its label.
    QTest::newRow("AAMVA, withdrawn, an error and an empty track")
        << HidCard("DOE/J\xC9R\xD4ME", SimTrack::Failure(), 1, 0)
        << QString::fromUtf8(
               "Card Encode Type = AAMVA,  Swipe Direction = Withdrawal\n\n"
               "Track 1 = DOE/JÉRÔME\n\nTrack 2 = Error\n\nTrack 3 = \n\n");
    // 106 characters fit on the track's line. The 107th, the X, goes to a new line, indented by 10
    // spaces, the width of "Track 1 = ".
    const std::string track(106, '7');
    QTest::newRow("a track of 107 characters") << HidCard(track + "X", SimTrack{}, 0, 1)
                                               << "Card Encode Type = ISO,  Swipe Direction = Insert\n\n"
                                                  "Track 1 = " + QString::fromStdString(track) +
                                                      "\n\n          X\n\nTrack 2 = \n\nTrack 3 = \n\n";
  }

  void hidCardsShowAsASummaryOfTheLastCard() {
    QFETCH(SimCard, card);
    QFETCH(QString, box);
    QVERIFY(OpenHid());
    // The first card must be gone from the box afterwards, though the count includes it.
    hid_->Swipe(HidCard("earlier", SimTrack{}, 0, 0));
    Page().PollCard();
    hid_->Swipe(card);
    Page().PollCard();

    QCOMPARE(Box(), box);
    QVERIFY(Page().DisplayText.empty());
    QCOMPARE(Status(), std::string("Swipe Card......  Count: 2"));
    QVERIFY(PollingStopsNow());
  }

  void aHidReportThatCannotBeReadStopsPolling() {
    QVERIFY(OpenHid());
    hid_->Swipe(HidCard("good", SimTrack{}, 0, 0));
    Page().PollCard();
    QCOMPARE(Page().SwipeCount, 1);

    SimHidFaults otherReport;
    // A report under another ID fails to read: the box is emptied, the status stays at the extract
    // step, the card is not counted and the timer stops until the tab is shown again.
    otherReport.inputReportId = 7;
    hid_->SetHidFaults(otherReport);
    hid_->Swipe(HidCard("bad", SimTrack{}, 0, 0));
    Page().PollCard();

    QCOMPARE(Box(), QString());
    QCOMPARE(Status(), std::string("Extract Card Data......"));
    QCOMPARE(Page().SwipeCount, 1);
    QVERIFY(!PollingStopsNow());
    Page().StartPolling();  // the tab is shown again
    QVERIFY(PollingStopsNow());
  }

  void aPendingHidReadShowsNothingAndPollingGoesOn() {
    QVERIFY(OpenHid());
    hid_->Swipe(HidCard("shown", SimTrack{}, 0, 0));
    Page().PollCard();
    const QString shown = Box();
    QVERIFY(shown.contains("Track 1 = shown"));

    Page().PollCard();  // nothing swiped since
    Page().PollCard();
    QCOMPARE(Box(), shown);
    QCOMPARE(Page().SwipeCount, 1);
    QCOMPARE(Status(), std::string("Swipe Card......  Count: 1"));
    QVERIFY(PollingStopsNow());
  }

  void ticksWithoutAnOpenLinkDoNothing_data() {
    QTest::addColumn<bool>("hidWithoutDevice");
    QTest::newRow("no link") << false;
    QTest::newRow("HID reader opened without its device") << true;
  }

  void ticksWithoutAnOpenLinkDoNothing() {
    QFETCH(bool, hidWithoutDevice);
    QVERIFY(OpenSerial());
    // Something is shown before the link closes, so that a tick which wrongly cleared or added
    // text would be seen.
    ShowSerial(Raw("AB"));
    connection_->Close();
    if (hidWithoutDevice) {
      // The reader's IDs match, but its node only gives its attributes.
      hid_ = std::make_unique<SimHidBackend>();
      hid_->SetHidFaults(Made<SimHidFaults>([](auto& f) { f.attributesOnly = true; }));
      hidSlot_.Use(hid_.get());
      QVERIFY(connection_->OpenHid().Opened());
    }
    for (int i = 0; i < 3; ++i) Page().PollCard();
    QCOMPARE(Box(), QString("AB"));
    QCOMPARE(Page().SwipeCount, 1);
    QCOMPARE(Status(), std::string("Swipe Card......  Count: 1"));
    QVERIFY(PollingStopsNow());
  }

  void theHiddenDownloadButtonRunsTheDownload() {
    QAbstractButton* download = Page().Button(kDownloadCfg);
    download->click();  // hidden and disabled: the operator cannot reach it
    QCOMPARE(downloads_, 0);
    Page().SetWidgetEnabled(kDownloadCfg, true);
    // click() does nothing on a disabled button but does work on a hidden one, so enabling it is
    // enough to reach the callback.
    download->click();
    QCOMPARE(downloads_, 1);
  }
};

// The Q_OBJECT class is defined in a source file, so its generated moc file has to be included
// here, after the class.
QTEST_MAIN(CardTestPageTest)
#include "test_card_test_page.moc"
