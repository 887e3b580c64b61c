// The main window against simulated readers: start-up state, every open/close
// transition with its status text, colour and button text, readers that do not
// answer or cannot be opened, unrecognised entries, the log, the tabs and the
// poll timer, what an exchange that waits leaves usable, the logo, leaving the
// window, and the demo's sample swipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/demo_reader.h"
#include "tests/support/fake_device_watcher.h"
#include "link/serial_port.h"
#include "link/usb_hid.h"
#include "reader/swipe_reader.h"
#include "protocol/exchange.h"
#include "resources/widget_names.h"
#include "settings/config_file.h"
#include "sim/pty_reader.h"
#include "sim/reader_model.h"
#include "sim/sim_hid_backend.h"
#include "tests/support/test_log.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/combo_box.h"
#include "ui/elided_label.h"
#include "ui/logo.h"
#include "ui/main_window.h"
#include "ui/status_line.h"
#include "ui/tab_control.h"
#include "ui/tavrel_app.h"
#include "ui/ui_startup.h"

using namespace tavrel;

using namespace MainNames;

// Lets a PortKind travel in a QVariant, which is how addColumn, newRow and QFETCH carry the
// expected kind from a data table to its test.
Q_DECLARE_METATYPE(PortKind)

namespace {

// Must name a device that does not exist: the tables expect opening it to fail, and the start-up
// test expects discovery to leave it out of the selector.
constexpr const char* kAbsentPort = "/dev/ttyTavrelAbsent";

// A pseudo terminal with nothing behind it: the port opens, nobody answers.
class BarePty {
 public:
  // Leaves the path empty if the terminal cannot be opened, granted or unlocked, and init() checks
  // for that. O_NOCTTY keeps the terminal from becoming the controlling terminal of the test
  // process.
  BarePty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The string copies the name at once, because ptsname() returns a static buffer that its next
    // call may overwrite, and some tests hold several terminals together.
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
  }
  // The master stays open as long as the object lives, since the slave path can be opened only
  // while it is. A test must therefore keep the BarePty for as long as it uses its path.
  ~BarePty() {
    if (master_ >= 0) close(master_);
  }
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
};

// A discovery source that lists these device paths.
SerialPortSource Listing(std::vector<std::string> paths) {
  // The paths are captured by value, so the returned source stays usable after the caller's list
  // is gone. The optional holds a value even for an empty list: Listing({}) is a discovery that
  // ran and found no port.
  return [paths] {
    std::vector<SerialPortEntry> entries;
    for (const std::string& path : paths) entries.push_back({path, ""});
    return std::optional(entries);
  };
}


// The periods of the timers that run for this object: its own and those of
// its QTimer children.
QList<int> TimerPeriods(QObject& object) {
  QList<int> periods;
  for (const QAbstractEventDispatcher::TimerInfo& timer :
       QAbstractEventDispatcher::instance()->registeredTimers(&object)) {
    periods << timer.interval;
  }
  for (const QTimer* timer : object.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
    if (timer->isActive()) periods << timer->interval();
  }
  return periods;
}

// Polls `done` while window events are handled, for up to two seconds.
bool WaitFor(const std::function<bool()>& done) {
  // The condition is checked before the deadline, so one that already holds returns true without
  // handling events. A condition may be called many times, so it may gather data as it goes, as
  // the swipe test does with the bytes it reads. The steady clock keeps a change of the system
  // time from shortening or stretching the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(5);
  }
  return true;
}

// Whether a serial port is held, as a second open of it finds.
bool Held(const std::string& port) { return !SerialPort::Open(port).Opened(); }

// What an operator does with a control, by keys and the mouse as the
// operator would: types into an edit, steps a list on to its next item,
// clicks a button.
void ActAsTheOperator(QWidget& control) {
  if (auto* edit = qobject_cast<QLineEdit*>(&control)) QTest::keyClicks(edit, "Z");
  if (auto* list = qobject_cast<ComboBox*>(&control)) QTest::keyClick(list, Qt::Key_Down);
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) QTest::mouseClick(button, Qt::LeftButton);
}

// Whether each control of the page is enabled, in the page's order.
QList<bool> EnabledStates(const TemplateDialog& page) {
  QList<bool> states;
  for (const BuiltControl& control : page.Controls()) states << control.widget->isEnabled();
  return states;
}

// Counts the widgets of a window that are disabled or enabled again while it
// lives, and notes their names.
class EnabledChanges : public QObject {
 public:
  explicit EnabledChanges(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~EnabledChanges() override { qApp->removeEventFilter(this); }
  int count = 0;
  QSet<QString> names;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::EnabledChange && widget && window_.isAncestorOf(widget)) {
      ++count;
      names.insert(widget->objectName());
    }
    return false;
  }

 private:
  QWidget& window_;
};

// A window whose logo cannot be loaded.
class WindowWithoutLogo : public MainWindow {
 public:
  using MainWindow::MainWindow;

 protected:
  // Hands out a null QImage, which stands for a failed load. The reference is to a member, so it
  // stays valid as long as the window does.
  const QImage& LoadLogo() const override { return none_; }

 private:
  QImage none_;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedUiServices> services_;
  std::unique_ptr<PtyReader> reader_;
  std::unique_ptr<SimHidBackend> hid_;
  std::unique_ptr<BarePty> bare_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QTemporaryDir> filesDir_;  // where a test keeps its files
  TestLog testLog_;
  std::string startupLog_;
  LogMark log_{testLog_};

  MainWindow& Window() { return *window_; }
  ComboBox& Ports() { return *window_->Combo(kPortSelect); }
  QString ButtonText() { return window_->Button(kOpenPort)->text(); }
  QStringList Entries() {
    QStringList entries;
    for (int i = 0; i < Ports().count(); ++i) entries << Ports().itemText(i);
    return entries;
  }
  void ShowTab(int index) {
    window_->Tab(kTab)->SetCurrentIndex(index);
    window_->OnTabChange();
  }
  QLabel& StatusLabel() { return *window_->Label(kStatus); }

  // The selector entry that a short name in the tables stands for.
  std::string Entry(const QString& key) {
    // QtTest fills a table before init() has run for its rows, when the terminals have no paths
    // yet. The tables therefore hold short names that are resolved here while the test runs. A
    // name not listed, such as "bogus", stands for itself.
    if (key == "sim") return reader_->SlavePath();
    if (key == "bare") return bare_->Path();
    if (key == "absent") return kAbsentPort;
    if (key == "hid") return kUsbHidEntry;
    return key.toStdString();
  }

  // The expected text with the names in the tables filled in.
  QString Expand(QString text) {
    // A default reader model supplies the version texts that both simulated readers are expected
    // to report. With the reader at /dev/pts/7, "Status: %SIM%-9600 has closed!" becomes "Status:
    // /dev/pts/7-9600 has closed!".
    const ReaderModel model;
    return text.replace("%SIM%", QString::fromStdString(reader_->SlavePath()))
        .replace("%BARE%", QString::fromStdString(bare_->Path()))
        .replace("%HW%", QString::fromStdString(model.HardwareVersion()))
        .replace("%FW%", QString::fromStdString(model.FirmwareVersion()));
  }

  void Press(const QString& key) {
    const int index = Ports().findText(QString::fromStdString(Entry(key)));
    QVERIFY2(index >= 0, qPrintable(key));
    Ports().setCurrentIndex(index);
    window_->Button(kOpenPort)->click();
  }

  // Creates the window. What it logs while it starts is kept in startupLog_;
  // log_ marks where the log stood once it had started.
  void MakeWindow(std::unique_ptr<MainWindow> window) {
    window_ = std::move(window);
    const LogMark before(testLog_);
    QVERIFY(window_->Build(nullptr));
    startupLog_ = before.Since();
    log_ = LogMark(testLog_);
  }

  // A window over the test's simulated HID reader, its serial ports found by `ports`.
  std::unique_ptr<MainWindow> NewWindow(std::vector<std::string> extraPorts, SerialPortSource ports) {
    return std::make_unique<MainWindow>(TestReaderContext(testLog_.Log(), hid_.get(), std::move(ports)), *services_,
                                        std::move(extraPorts));
  }

  // With no discovered ports, these follow USB-HID at index 0: the answering reader is 1, the
  // silent terminal 2, the absent port 3 and "bogus" 4.
  std::vector<std::string> Extras() { return {reader_->SlavePath(), bare_->Path(), kAbsentPort, "bogus"}; }

  // Every control of the Configure page: its name, whether it is enabled,
  // and what it shows.
  QStringList ConfigPageState() {
    QStringList state;
    for (const BuiltControl& control : Window().configPage.Controls()) {
      QString shown;
      if (const auto* edit = qobject_cast<QLineEdit*>(control.widget)) shown = edit->text();
      if (const auto* button = qobject_cast<QAbstractButton*>(control.widget)) {
        shown = button->isChecked() ? "on" : "off";
      }
      if (const auto* list = qobject_cast<ComboBox*>(control.widget)) shown = QString::number(list->currentIndex());
      state << control.widget->objectName() + (control.widget->isEnabled() ? " enabled " : " disabled ") + shown;
    }
    return state;
  }

  // Leaves the window: 0 by "Exit", 1 by Escape, 2 by the close box.
  void Leave(int way) {
    if (way == 0) Window().Button(kExit)->click();
    if (way == 1) QTest::keyClick(&Window(), Qt::Key_Escape);
    if (way == 2) Window().close();
  }

 private slots:
  void init() {
    InitUiResources();
    services_ = std::make_unique<ScriptedUiServices>();
    reader_ = std::make_unique<PtyReader>();
    QVERIFY(reader_->Start());
    hid_ = std::make_unique<SimHidBackend>();
    bare_ = std::make_unique<BarePty>();
    QVERIFY(!bare_->Path().empty());
    filesDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(filesDir_->isValid());
    log_ = LogMark(testLog_);
  }

  void cleanup() {
    // The window goes first because it may still have a port of reader_ or bare_ open and points
    // to hid_. The temporary folder goes last and takes the files a test saved with it.
    window_.reset();
    hid_.reset();
    reader_.reset();
    bare_.reset();
    services_.reset();
    filesDir_.reset();
  }

  // The rows pin down that the USB-HID entry must match exactly, in case and without extra spaces.
  // A serial port is a tty name or a path with something after "/dev/", so "/dev/" alone and
  // "pts/3" are both unknown.
  void classifiesSelectorEntries_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<PortKind>("kind");
    QTest::newRow("USB-HID") << "USB-HID" << PortKind::UsbHid;
    QTest::newRow("lower case") << "usb-hid" << PortKind::Unknown;
    QTest::newRow("trailing space") << "USB-HID " << PortKind::Unknown;
    QTest::newRow("USB serial") << "ttyUSB0" << PortKind::Serial;
    QTest::newRow("on-board serial") << "ttyS1" << PortKind::Serial;
    QTest::newRow("pseudo terminal path") << "/dev/pts/3" << PortKind::Serial;
    QTest::newRow("bare /dev/") << "/dev/" << PortKind::Unknown;
    QTest::newRow("Windows name") << "COM3" << PortKind::Unknown;
    QTest::newRow("relative pts") << "pts/3" << PortKind::Unknown;
    QTest::newRow("empty") << "" << PortKind::Unknown;
  }
  void classifiesSelectorEntries() {
    QFETCH(QString, entry);
    QFETCH(PortKind, kind);
    QCOMPARE(ClassifyPortEntry(entry.toStdString()), kind);
  }

  void startsWithPortsListedNoLinkAndTheConfigurePageShown() {
    BarePty first, second;
    MakeWindow(NewWindow(std::vector<std::string>{"ttyExtra0"},
                                            Listing({first.Path(), second.Path(), kAbsentPort})));
    const QString firstName = QString::fromStdString(first.Path()).mid(5);  // without "/dev/"
    const QString secondName = QString::fromStdString(second.Path()).mid(5);

    // USB-HID first, the ports discovery found and could open, then the command line's.
    QStringList entries;
    for (int i = 0; i < Ports().count(); ++i) entries << Ports().itemText(i);
    QCOMPARE(entries, (QStringList{"USB-HID", firstName, secondName, "ttyExtra0"}));
    QCOMPARE(Ports().currentIndex(), 0);
    QVERIFY(startupLog_.find("Find a COM Device: " + firstName.toStdString() + "\n") != std::string::npos);
    QVERIFY(startupLog_.find("Find a COM Device: " + secondName.toStdString() + "\n") != std::string::npos);

    QCOMPARE(StatusLabel().text(), QString());
    QCOMPARE(Window().StatusColor, kStatusBlue);
    QCOMPARE(StatusLabel().palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(ButtonText(), QString("OpenPort"));
    QCOMPARE(Window().windowTitle(), QString("Q350 Tavrel V1.4"));
    QCOMPARE(Window().Connection().Link(), LinkKind::None);

    TabControl& tab = *Window().Tab(kTab);
    QCOMPARE(tab.Count(), 2);
    QCOMPARE(tab.Bar()->tabText(0), QString("Configure"));
    QCOMPARE(tab.Bar()->tabText(1), QString("MSR Test"));
    QCOMPARE(tab.CurrentIndex(), 0);
    QVERIFY(Window().configPage.isVisibleTo(&Window()));
    QVERIFY(!Window().cardTestPage.isVisibleTo(&Window()));
    QCOMPARE(Window().configPage.parentWidget(), &tab);
    QVERIFY(Window().configPage.geometry().top() > tab.TabRect(0).bottom());
    QVERIFY(tab.rect().contains(Window().configPage.geometry()));
    QCOMPARE(TimerPeriods(Window().cardTestPage), QList<int>());
  }

  void opensAndClosesLinks_data() {
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<bool>("hidUnplugged");
    QTest::addColumn<QString>("status");
    QTest::addColumn<uint>("color");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("active");

    const QString simVersion = "Status: %SIM%-9600 has opened! Hardware: %HW% : Firmware: %FW%";
    const QString hidVersion = "Status: USB-HID has opened! Hardware: %HW% : Firmware: %FW%";
    QTest::newRow("none, serial reader answers")
        << QStringList{"sim"} << false << simVersion << kStatusGreen << "Close Port" << int(LinkKind::Serial);
    QTest::newRow("none, serial port without reader")
        << QStringList{"bare"} << false << "Status: %BARE%-9600 has opened! But can't connect with device."
        << kStatusOrange << "Close Port" << int(LinkKind::Serial);
    QTest::newRow("none, serial port cannot be opened")
        << QStringList{"absent"} << false << "Status: Open /dev/ttyTavrelAbsent failed!" << kStatusRed
        << "OpenPort" << int(LinkKind::None);
    QTest::newRow("none, USB-HID")
        << QStringList{"hid"} << false << hidVersion << kStatusGreen << "Close Port" << int(LinkKind::UsbHid);
    QTest::newRow("none, USB-HID reader absent")
        << QStringList{"hid"} << true << "Status: Open USB-HID failed!" << kStatusRed << "OpenPort"
        << int(LinkKind::None);
    QTest::newRow("serial, same serial closes it")
        << QStringList{"sim", "sim"} << false << "Status: %SIM%-9600 has closed!" << kStatusGreen << "Open Port"
        << int(LinkKind::None);
    QTest::newRow("serial, another serial closes the open one only")
        << QStringList{"sim", "bare"} << false << "Status: %SIM%-9600 has closed!" << kStatusGreen
        << "Open Port" << int(LinkKind::None);
    QTest::newRow("serial without reader, closed again")
        << QStringList{"bare", "bare"} << false << "Status: %BARE%-9600 has closed!" << kStatusGreen
        << "Open Port" << int(LinkKind::None);
    QTest::newRow("serial, USB-HID replaces it")
        << QStringList{"sim", "hid"} << false << hidVersion << kStatusGreen << "Close Port" << int(LinkKind::UsbHid);
    QTest::newRow("serial, USB-HID absent: serial closed anyway")
        << QStringList{"sim", "hid"} << true << "Status: Open USB-HID failed!" << kStatusRed << "Open Port"
        << int(LinkKind::None);
    QTest::newRow("USB-HID, USB-HID closes it")
        << QStringList{"hid", "hid"} << false << "Status: USB-HID has closed!" << kStatusGreen << "Open Port"
        << int(LinkKind::None);
    QTest::newRow("USB-HID, serial replaces it")
        << QStringList{"hid", "sim"} << false << simVersion << kStatusGreen << "Close Port" << int(LinkKind::Serial);
    QTest::newRow("failed open, then serial opens")
        << QStringList{"absent", "sim"} << false << simVersion << kStatusGreen << "Close Port" << int(LinkKind::Serial);
  }
  void opensAndClosesLinks() {
    QFETCH(QStringList, presses);
    QFETCH(bool, hidUnplugged);
    QFETCH(QString, status);
    QFETCH(uint, color);
    QFETCH(QString, button);
    QFETCH(int, active);

    MakeWindow(NewWindow(Extras(), Listing({})));
    for (const QString& key : presses) {
      // The reader is unplugged only for the last press, so that it can be opened before.
      if (&key == &presses.constLast()) {
        SimHidFaults faults;
        faults.unplugged = hidUnplugged;
        hid_->SetHidFaults(faults);
      }
      Press(key);
    }

    const QString expected = Expand(status);
    QCOMPARE(QString::fromStdString(Window().StatusText), expected);
    QCOMPARE(StatusLabel().text(), expected);
    QCOMPARE(Window().StatusColor, uint32_t{color});
    QCOMPARE(StatusLabel().palette().color(QPalette::WindowText), ToQColor(color));
    QCOMPARE(ButtonText(), button);
    ReaderConnection& connection = Window().Connection();
    QCOMPARE(static_cast<int>(connection.Link()), active);
    // The links themselves agree with what the window says: the serial port
    // open is held, by the name pressed last, and every other is free; an
    // open HID reader answers.
    const bool serial = active == int(LinkKind::Serial);
    if (serial) QCOMPARE(connection.PortName(), Entry(presses.constLast()));
    for (const QString& key : {QString("sim"), QString("bare")}) {
      if (presses.contains(key)) QCOMPARE(Held(Entry(key)), serial && key == presses.constLast());
    }
    if (active == int(LinkKind::UsbHid)) QVERIFY(connection.RequestReaderVersion().Version);
  }

  void logsTheSelectionAndTheOutcome() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    Press("sim");
    const std::string sim = reader_->SlavePath();
    const std::string log = log_.Since();
    // The three positions are compared so that the order counts too: the selection first, then the
    // port by name, then the status text with the interface number.
    const size_t selected = log.find("Select text is " + sim + "\n");
    const size_t named = log.find(sim + " was Selected..\n");
    const size_t outcome = log.find(Window().StatusText + " interface = 1\n");
    QVERIFY(selected != std::string::npos);
    QVERIFY(named != std::string::npos && named > selected);
    QVERIFY(outcome != std::string::npos && outcome > named);
  }

  void refusesAnUnrecognisedEntryAndChangesNothing() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    Press("sim");
    const std::string statusBefore = Window().StatusText;
    const size_t logBefore = log_.Since().size();

    Press("bogus");
    QCOMPARE(services_->messages.size(), size_t{1});
    QCOMPARE(services_->messages[0].text, std::string("Can't Recgnize Selected Port!"));
    QCOMPARE(services_->messages[0].caption, std::string("Error Information"));
    QCOMPARE(services_->messages[0].icon, MessageIcon::Error);
    QCOMPARE(Window().StatusText, statusBefore);
    QCOMPARE(StatusLabel().text(), QString::fromStdString(statusBefore));
    QCOMPARE(Window().StatusColor, kStatusGreen);
    QCOMPARE(ButtonText(), QString("Close Port"));
    QCOMPARE(Window().Connection().Link(), LinkKind::Serial);
    QVERIFY(Held(reader_->SlavePath()));
    const std::string log = log_.Since().substr(logBefore);
    QVERIFY(log.find("Select text is bogus\n") != std::string::npos);
    QVERIFY(log.find("was Selected") == std::string::npos);
    QVERIFY(log.find("interface =") == std::string::npos);
  }

  void ignoresASecondPressWhileTheVersionQueryWaits() {
    ReaderFaults late;
    late.replyDelayMs = 80;
    reader_->SetFaults(late);
    // The reply's lateness is the reader's, never the machine's: with the
    // clock held, a loaded machine cannot make the wait run out.
    ReaderContext heldClock = TestReaderContext(testLog_.Log(), hid_.get(), Listing({}));
    heldClock.Clock = [] { return 0u; };
    MakeWindow(std::make_unique<MainWindow>(std::move(heldClock), *services_, Extras()));
    int pressesDuringWait = 0;
    QTimer::singleShot(10, &Window(), [this, &pressesDuringWait] {
      ++pressesDuringWait;
      Window().Button(kOpenPort)->click();
    });
    Press("sim");
    QCOMPARE(pressesDuringWait, 1);
    QCOMPARE(QString::fromStdString(Window().StatusText),
             Expand("Status: %SIM%-9600 has opened! Hardware: %HW% : Firmware: %FW%"));
    QCOMPARE(Window().Connection().Link(), LinkKind::Serial);
    QVERIFY(Held(reader_->SlavePath()));
  }

  void logsWhatToDoWhenAPortIsNotPermitted() {
    // Permission bits do not stop root, so the open would succeed and there would be no hint to
    // check.
    if (geteuid() == 0) QSKIP("root may open any port");
    QVERIFY(chmod(bare_->Path().c_str(), 0) == 0);
    MakeWindow(NewWindow(Extras(), Listing({})));
    Press("bare");
    QCOMPARE(QString::fromStdString(Window().StatusText), Expand("Status: Open %BARE% failed!"));
    QCOMPARE(Window().StatusColor, kStatusRed);
    const std::string log = log_.Since();
    const size_t hint = log.find("No permission to open " + bare_->Path());
    QVERIFY(hint != std::string::npos);
    // Searched from the hint onwards, so the group name has to come with or after the permission
    // message. The status line gives just the plain failure; the advice is in the log.
    QVERIFY(log.find("dialout", hint) != std::string::npos);
  }

  void tabsShowTheirPageAndStartAndStopPolling() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    ConfigPage& config = Window().configPage;
    CardTestPage& test = Window().cardTestPage;
    QTabBar& bar = *Window().Tab(kTab)->Bar();

    bar.setCurrentIndex(1);
    QVERIFY(!config.isVisibleTo(&Window()));
    QVERIFY(test.isVisibleTo(&Window()));
    QCOMPARE(TimerPeriods(test), QList<int>{200});  // the page polls every 200 ms
    QCOMPARE(Window().focusWidget(), test.Control(CardTestNames::kOutput));

    bar.setCurrentIndex(0);
    QVERIFY(config.isVisibleTo(&Window()));
    QVERIFY(!test.isVisibleTo(&Window()));
    QCOMPARE(TimerPeriods(test), QList<int>());

    bar.setCurrentIndex(1);
    QCOMPARE(TimerPeriods(test), QList<int>{int(CardTestPage::kPollPeriodMs)});
  }

  void drawsTheLogoAtTheTopRightAndHidesThePlaceholder() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    Window().show();
    const QImage shot = Window().grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(!Window().Label(kLogoText)->isVisible());

    const QImage logo(kLogoPath);
    QCOMPARE(logo.size(), QSize(96, 20));
    // The logo blended once over the window's background, 100 pixels left of the right edge.
    QImage expected(logo.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Window().palette().color(QPalette::Window));
    {
      QPainter painter(&expected);
      painter.drawImage(0, 0, logo);
    }
    QCOMPARE(shot.copy(QRect(QPoint(shot.width() - 100, 0), logo.size())), expected);
  }

  void reportsALogoThatCannotBeLoadedOnce() {
    MakeWindow(std::make_unique<WindowWithoutLogo>(TestReaderContext(testLog_.Log(), hid_.get(), Listing({})), *services_, Extras()));
    Window().show();
    Window().grab();
    QCoreApplication::processEvents();
    Window().grab();
    QCoreApplication::processEvents();
    QCOMPARE(services_->messages.size(), size_t{1});
    QCOMPARE(services_->messages[0].text, std::string("加载图片资源失败！"));
    QCOMPARE(services_->messages[0].caption, std::string());  // the application's name
  }

  void exitEscapeAndTheCloseBoxEndTheWindow_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("Exit button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
  }
  void exitEscapeAndTheCloseBoxEndTheWindow() {
    QFETCH(int, way);
    MakeWindow(NewWindow(Extras(), Listing({})));
    Window().show();
    QVERIFY(Window().Button(kExit)->isVisible());
    Leave(way);
    QVERIFY(!Window().isVisible());
    QCOMPARE(Window().result(), int(QDialog::Rejected));
    QVERIFY(services_->questions.empty());  // nothing was changed
  }

  void leavingWithUnsavedEditsAsksFirst_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("ends");
    // "answer" is the reply to the question about unsaved edits: false keeps the window open, true
    // lets it go. In the row with a save no question is expected, so its false must have no effect
    // and the window ends.
    QTest::newRow("Exit, answered no") << 0 << false << false << false;
    QTest::newRow("Escape, answered yes") << 1 << false << true << true;
    QTest::newRow("close box, answered no") << 2 << false << false << false;
    QTest::newRow("close box, after a save") << 2 << true << false << true;
  }

  void leavingWithUnsavedEditsAsksFirst() {
    QFETCH(int, way);
    QFETCH(bool, saved);
    QFETCH(bool, answer);
    QFETCH(bool, ends);
    MakeWindow(NewWindow(Extras(), Listing({})));
    Window().show();
    Window().configPage.Button(ConfigNames::kPrefixCheck)->click();
    if (saved) {
      services_->fileAnswers.push_back(filesDir_->filePath("saved.cfg").toStdString());
      Window().configPage.OnSaveCfg();
    }
    services_->answers.push_back(answer);

    Leave(way);

    QCOMPARE(services_->questions.size(), saved ? size_t{0} : size_t{1});
    QCOMPARE(Window().isVisible(), !ends);
  }

  // Leaving while an exchange waits asks nothing until it has ended: a
  // question open meanwhile would hold the wait past its time limit, and a
  // record the reader took would be reported as not written. Edits the
  // exchange downloaded or replaced are not asked about at all.
  void leavingDuringAnExchangeAsksOnceItHasEnded_data() {
    QTest::addColumn<QString>("exchange");  // the button that starts it
    QTest::addColumn<int>("refusal");       // the reader's status, 0 none
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("asked");
    QTest::newRow("Download") << ConfigNames::kDownloadCfg << 0 << "Download Setting to the device success!!" << false;
    QTest::newRow("Upload") << ConfigNames::kUploadCfg << 0 << "Upload Setting from the device success!!" << false;
    QTest::newRow("Download refused")
        << ConfigNames::kDownloadCfg << 7 << "Download Setting to the device failed!!,Ret = 7" << true;
  }

  void leavingDuringAnExchangeAsksOnceItHasEnded() {
    QFETCH(QString, exchange);
    QFETCH(int, refusal);
    QFETCH(QString, status);
    QFETCH(bool, asked);
    MakeWindow(NewWindow(Extras(), Listing({})));
    Press("sim");
    Window().show();
    ConfigPage& page = Window().configPage;
    page.Button(ConfigNames::kStxEtxYes)->click();
    QVERIFY(page.HasUnsavedEdits());
    ReaderFaults faults;
    faults.replyDelayMs = 300;
    faults.status = static_cast<uint8_t>(refusal);
    reader_->SetFaults(faults);
    services_->answers.push_back(false);  // stay
    bool askedWhileBusy = false;
    services_->whileAsking = [&] {
      askedWhileBusy = askedWhileBusy || Window().Connection().Busy();
      // The operator reads the question a while.
      if (Window().Connection().Busy()) QTest::qWait(int(kCommandTimeoutMs) + 200);
    };

    QTimer::singleShot(50, [&] { Window().Button(kExit)->click(); });
    page.Button(exchange.toLatin1().constData())->click();
    QCoreApplication::processEvents();

    QVERIFY(!askedWhileBusy);
    QCOMPARE(QString::fromStdString(Window().StatusText), status);
    QCOMPARE(services_->questions.size(), asked ? size_t{1} : size_t{0});
    QCOMPARE(Window().isVisible(), asked);
  }

  // With no edits to ask about, leaving during an exchange does not wait for it.
  void leavingDuringAnExchangeWithNothingToAskIsAtOnce() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    Press("sim");
    Window().show();
    QVERIFY(!Window().configPage.HasUnsavedEdits());
    ReaderFaults faults;
    faults.replyDelayMs = 300;
    reader_->SetFaults(faults);
    bool leftWhileBusy = false;
    QTimer::singleShot(50, [&] {
      Window().Button(kExit)->click();
      leftWhileBusy = Window().Connection().Busy() && !Window().isVisible();
    });
    Window().configPage.Button(ConfigNames::kUploadCfg)->click();
    QCoreApplication::processEvents();

    QVERIFY(leftWhileBusy);
    QVERIFY(services_->questions.empty());
  }

  // Enter in a field is the field's own: it never presses "Exit".
  void enterNeverEndsTheWindow_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::newRow("prefix edit, Return") << "prefix" << int(Qt::Key_Return);
    QTest::newRow("port selector after Down, Return") << "ports" << int(Qt::Key_Return);
    QTest::newRow("check box on the page, keypad Enter") << "box" << int(Qt::Key_Enter);
    QTest::newRow("MSR Test capture field, Return") << "capture" << int(Qt::Key_Return);
  }

  void enterNeverEndsTheWindow() {
    QFETCH(QString, field);
    QFETCH(int, key);
    MakeWindow(NewWindow(Extras(), Listing({})));
    Window().show();
    ConfigPage& page = Window().configPage;
    QWidget* target = page.Button(ConfigNames::kSuffixCheck);
    if (field == "prefix") {
      page.Button(ConfigNames::kPrefixCheck)->click();
      target = page.Edit(ConfigNames::kPrefix);
      QTest::keyClicks(target, "ABC");
    }
    if (field == "ports") {
      target = &Ports();
      QTest::keyClick(target, Qt::Key_Down);
      QCOMPARE(Ports().currentIndex(), 1);
    }
    if (field == "capture") {
      Window().Tab(kTab)->Bar()->setCurrentIndex(1);
      target = Window().cardTestPage.Edit(CardTestNames::kCapture);
      QTest::keyClicks(target, ";123?");
    }
    target->setFocus();

    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    QVERIFY(Window().isVisible());
    QVERIFY(services_->questions.empty());
    if (field == "capture") QCOMPARE(Window().cardTestPage.WidgetText(CardTestNames::kCapture), std::string());
  }

  // Tab goes round every stop of the window, each one a control that shows
  // its focus: the tab row takes it, the tab control around the row and its
  // pages (which draws no focus and takes no keys) does not.
  void tabStopsOnlyAtControlsThatShowTheFocus() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    Window().show();
    QVERIFY(QTest::qWaitForWindowActive(&Window()));
    TabControl* tab = Window().Tab(kTab);
    QWidget* first = QApplication::focusWidget();
    QVERIFY(first != nullptr);
    QStringList stops;
    bool barReached = false;
    for (int press = 0; press < 200; ++press) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      QVERIFY(now != nullptr);
      stops << now->metaObject()->className();
      QVERIFY2(now != tab, qPrintable(stops.join(' ')));
      barReached = barReached || now == tab->Bar();
      if (now == first) break;
    }
    QCOMPARE(QApplication::focusWidget(), first);
    QVERIFY2(barReached, qPrintable(stops.join(' ')));
  }

  // The status line keeps its text; its tooltip and the log tell what the code means.
  void theStatusLineTellsWhatACodeMeans() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    Window().configPage.Button(ConfigNames::kUploadCfg)->click();
    QCOMPARE(StatusLabel().text(), QString("Upload Setting from the device failed!!,Ret = -105"));
    QCOMPARE(StatusLabel().toolTip(), QString("no port is open"));
    QVERIFY(log_.Since().find("Upload Setting from the device failed!!,Ret = -105: no port is open\n") !=
            std::string::npos);

    Press("sim");
    QCOMPARE(StatusLabel().toolTip(), QString());
  }

  // A text too long for the status line or the port selector shows its
  // start and its end around "…", and whole as the tooltip, before the
  // tooltip of its own; one that fits is shown as it is.
  void longTextsShowTheirStartAndEnd_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("meaning");
    QTest::addColumn<bool>("shortened");
    // A port path of this length, with the version texts behind it, makes a status that cannot
    // fit, while the same kind of status with /dev/ttyUSB0 does.
    const QString folder = "/tmp/tavrel-demo-Ab12Cd/q350";
    QTest::newRow("status that fits") << "Status: /dev/ttyUSB0-9600 has closed!" << "" << false;
    QTest::newRow("status after a long port path")
        << "Status: " + folder + "-9600 has opened! Hardware: Q350-HW-R2 : Firmware: Q350 FW 1.4.0 (built 2026-12-15)"
        << "" << true;
    QTest::newRow("status with a code") << "Upload Setting from the device failed!!,Ret = -105" << "no port is open"
                                        << false;
    QTest::newRow("long status with a code")
        << "Download Setting to the device failed!!,Ret = -101 " + QString(60, 'W') << "no reply in time" << true;
  }

  void longTextsShowTheirStartAndEnd() {
    QFETCH(QString, text);
    QFETCH(QString, meaning);
    QFETCH(bool, shortened);
    // Takes up to 30 characters from position 8, which is just past "Status: " in the rows that
    // start so. It merely gives the selector an extra entry that the test does not look at again.
    MakeWindow(NewWindow(std::vector<std::string>{text.mid(8, 30).toStdString()}, Listing({})));
    Window().StatusText = text.toStdString();
    Window().StatusMeaning = meaning.toStdString();
    // The two members are set directly, so ShowStatus() has to carry them to the label; no reader
    // or port is needed to produce the text.
    Window().ShowStatus();

    // text() and toolTip() must keep the full text and the bare meaning. ShownText() and
    // ToolTipText() give what the user sees, and only these differ when the text is shortened.
    auto& status = static_cast<ElidedLabel&>(StatusLabel());
    QCOMPARE(status.text(), text);
    QCOMPARE(status.toolTip(), meaning);
    if (!shortened) {
      QCOMPARE(status.ShownText(), text);
      QCOMPARE(status.ToolTipText(), meaning);
      return;
    }
    const QString shown = status.ShownText();
    QVERIFY2(shown.contains(QChar(0x2026)) && shown.size() < text.size(), qPrintable(shown));
    QVERIFY(status.fontMetrics().horizontalAdvance(shown) <= status.contentsRect().width());
    // Section 0 is what stands before the ellipsis and the rest is what stands after it. For
    // "Status…closed!" these are "Status" and "closed!", which must begin and end the full text
    // unchanged.
    QVERIFY(text.startsWith(shown.section(QChar(0x2026), 0, 0)));
    QVERIFY(text.endsWith(shown.section(QChar(0x2026), 1)));
    QVERIFY(shown.startsWith("Status: /tmp") || shown.startsWith("Download"));
    // When the text is cut, the tooltip starts with the whole of it, and a meaning, if there is
    // one, follows on a line of its own.
    QCOMPARE(status.ToolTipText(), meaning.isEmpty() ? text : text + "\n" + meaning);
  }

  // The port selector: a long entry shortened in the middle, whole as the
  // tooltip; its open list as wide as its longest entry. The End Mark lists
  // show "CR+LF" whole.
  void theSelectorAndTheListsShowTheirEntries() {
    const std::string longPort = "/tmp/tavrel-demo-Ab12Cd/q350";
    MakeWindow(NewWindow(std::vector<std::string>{longPort}, Listing({})));
    Window().show();
    QCOMPARE(Ports().ShownText(), QString("USB-HID"));
    QCOMPARE(Ports().ToolTipText(), QString());

    Ports().setCurrentIndex(Ports().findText(QString::fromStdString(longPort)));
    const QString shown = Ports().ShownText();
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith("/t") && shown.endsWith("50"));
    QCOMPARE(Ports().ToolTipText(), QString::fromStdString(longPort));

    Ports().showPopup();
    const int longest = Ports().view()->fontMetrics().horizontalAdvance(QString::fromStdString(longPort));
    QVERIFY2(Ports().view()->width() > longest, qPrintable(QString::number(Ports().view()->width())));
    Ports().hidePopup();

    for (const ConfigNames::TrackRowNames& row : ConfigNames::kTrackRows) {
      ComboBox& endMark = *Window().configPage.Combo(row.endMarkList);
      QCOMPARE(endMark.currentText(), QString("CR+LF"));
      QCOMPARE(endMark.ShownText(), QString("CR+LF"));
    }
  }

  void applicationRunsTheMainWindowModallyAndThenEnds() {
    QString caption;
    services_->modalSteps.push_back([&caption](TemplateDialog& dialog) {
      caption = dialog.windowTitle();
      dialog.reject();
    });
    TavrelApp app(TestReaderContext(testLog_.Log(), hid_.get()), *services_);
    QCOMPARE(app.Run(), int(QDialog::Rejected));
    QCOMPARE(services_->modalDialogs, std::vector<std::string>{"mainWindow"});
    QCOMPARE(caption, QString("Q350 Tavrel V1.4"));
  }

  // The rows of a test run once with a serial reader named by a link, once
  // with the USB-HID reader.
  static void SerialByLinkAndUsbHid() {
    QTest::addColumn<bool>("serial");
    QTest::newRow("serial, by its link") << true;
    QTest::newRow("usb-hid") << false;
  }

  // Opens, in a window that lists the link, the reader behind `linked` or the
  // USB-HID reader: the name the port selector gives it.
  QString OpenFollowedReader(const PtyReader& linked, bool serial) {
    const QString port = serial ? QString::fromStdString(linked.LinkPath()) : QString("USB-HID");
    MakeWindow(NewWindow(std::vector<std::string>{linked.LinkPath()}, Listing({})));
    Ports().setCurrentIndex(Ports().findText(port));
    Window().Button(kOpenPort)->click();
    return port;
  }

  // After a device event, the lost reader on `port` is back and open again.
  void ExpectBack(const QString& port) {
    // The caller must have plugged the reader in again first; this call makes the window notice. A
    // check that fails here returns only from this helper, so callers test currentTestFailed()
    // before they go on.
    Window().FollowDevices();
    QVERIFY2(Window().StatusText.starts_with("Status: The reader on " + port.toStdString() + " is back! Hardware: "),
             Window().StatusText.c_str());
    QCOMPARE(Window().StatusColor, kStatusGreen);
    QCOMPARE(ButtonText(), QString("Close Port"));
  }

  void followsAReaderThatGoesAndComesBack_data() { SerialByLinkAndUsbHid(); }

  void followsAReaderThatGoesAndComesBack() {
    QFETCH(bool, serial);
    PtyReader linked(PtyReaderOptions{}, filesDir_->path().toStdString() + "/q350");
    QVERIFY(linked.Start());
    const QString port = OpenFollowedReader(linked, serial);
    QCOMPARE(ButtonText(), QString("Close Port"));
    QCOMPARE(Window().StatusColor, kStatusGreen);
    // With the card page in front, the test can see polling stop at the loss and start again,
    // without a tab change, at the return.
    ShowTab(1);  // the card page polls

    serial ? linked.Vanish() : hid_->Unplug();
    Window().FollowDevices();
    QCOMPARE(QString::fromStdString(Window().StatusText), "Status: The reader on " + port + " was removed!");
    QCOMPARE(Window().StatusColor, kStatusRed);
    // A loss puts back the start-up caption "OpenPort", not the "Open Port" that follows a close
    // by the user.
    QCOMPARE(ButtonText(), QString("OpenPort"));
    QCOMPARE(TimerPeriods(Window().cardTestPage), QList<int>());
    QVERIFY(log_.Since().find("The reader on " + port.toStdString() + " was removed\n") != std::string::npos);

    // A second look must neither report the loss again as something new nor take the reader for
    // returned.
    Window().FollowDevices();  // still away: nothing changes
    QCOMPARE(Window().StatusColor, kStatusRed);

    // The cast discards the result of the serial call, so that both branches are void, as the
    // conditional operator requires here.
    serial ? (void)linked.Replug() : hid_->Replug();
    ExpectBack(port);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(TimerPeriods(Window().cardTestPage), QList<int>{int(CardTestPage::kPollPeriodMs)});
  }

  // Lost while an Upload waits, the reader is shown lost as when it goes
  // while idle; an open pressed while it is away fails and leaves it awaited,
  // and it is reopened, its settings read again, when it is back.
  void aReaderLostDuringAnExchangeIsFollowedAsWhenIdle_data() { SerialByLinkAndUsbHid(); }

  void aReaderLostDuringAnExchangeIsFollowedAsWhenIdle() {
    QFETCH(bool, serial);
    PtyReader linked(PtyReaderOptions{}, filesDir_->path().toStdString() + "/q350");
    QVERIFY(linked.Start());
    const QString port = OpenFollowedReader(linked, serial);
    QCOMPARE(Window().StatusColor, kStatusGreen);
    ReaderFaults slow;
    slow.replyDelayMs = 300;
    serial ? linked.SetFaults(slow) : hid_->SetReaderFaults(slow);

    QTimer::singleShot(50, &Window(), [&] { serial ? linked.Vanish() : hid_->Unplug(); });
    Window().configPage.Button(ConfigNames::kUploadCfg)->click();
    QVERIFY(log_.Since().find("Upload Setting from the device failed!!,Ret = -100") != std::string::npos);
    const std::string removed = "Status: The reader on " + port.toStdString() + " was removed!";
    QVERIFY2(WaitFor([&] { return Window().StatusText == removed; }), Window().StatusText.c_str());
    QCOMPARE(Window().StatusColor, kStatusRed);
    QCOMPARE(ButtonText(), QString("OpenPort"));

    Window().Button(kOpenPort)->click();
    QCOMPARE(QString::fromStdString(Window().StatusText), "Status: Open " + port + " failed!");
    QCOMPARE(Window().Connection().State(), ReaderConnection::Presence::Lost);

    serial ? linked.SetFaults({}) : hid_->SetReaderFaults({});
    serial ? (void)linked.Replug() : hid_->Replug();
    ExpectBack(port);
    if (QTest::currentTestFailed()) return;
    // A serial reader's swipes are split by its own settings again.
    QCOMPARE(Window().Connection().KnownRecord().has_value(), serial);
  }

  // While an exchange waits, what would start another is disabled (a press
  // on it does nothing), and comes back once the exchange has ended.
  void whileAnExchangeWaitsNothingStartsAnother() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    Press("sim");
    QCOMPARE(Window().StatusColor, kStatusGreen);
    ReaderFaults slow;
    slow.replyDelayMs = 300;
    reader_->SetFaults(slow);
    const std::vector<QAbstractButton*> starters = {
        Window().Button(kOpenPort), Window().configPage.Button(ConfigNames::kUploadCfg),
        Window().configPage.Button(ConfigNames::kDownloadCfg), Window().configPage.Button(ConfigNames::kSetDefault)};
    for (QAbstractButton* button : starters) QVERIFY(button && button->isEnabled());
    const size_t framesBefore = reader_->ReceivedFrames().size();

    std::vector<bool> enabledDuringTheWait;
    QTimer::singleShot(50, &Window(), [&] {
      for (QAbstractButton* button : starters) {
        enabledDuringTheWait.push_back(button->isEnabled());
        button->click();
      }
    });
    starters[1]->click();  // Upload CFG
    QCOMPARE(enabledDuringTheWait, std::vector<bool>(starters.size(), false));
    for (QAbstractButton* button : starters) QVERIFY(button->isEnabled());
    QCOMPARE(reader_->ReceivedFrames().size(), framesBefore + 1);
    QCOMPARE(Window().StatusText, std::string("Upload Setting from the device success!!"));
    QCOMPARE(ButtonText(), QString("Close Port"));
  }

  // While an exchange waits, nothing on the Configure page takes an edit or
  // another record: its end shows what the reader holds, with nothing lost
  // unasked. Exit and the port selector stay as they were, and every control
  // comes back as it was, those disabled before included.
  void whileAnExchangeWaitsTheConfigurePageTakesNothing_data() {
    QTest::addColumn<QString>("exchange");  // the button that starts it
    QTest::addColumn<QString>("control");   // what the operator acts on meanwhile
    QTest::newRow("typing during a Download") << ConfigNames::kDownloadCfg << ConfigNames::kPrefix;
    QTest::newRow("a check box during a Download") << ConfigNames::kDownloadCfg << ConfigNames::kPrefixCheck;
    QTest::newRow("a radio button during a Download") << ConfigNames::kDownloadCfg << ConfigNames::kStxEtxYes;
    QTest::newRow("the decode type during a Download") << ConfigNames::kDownloadCfg << ConfigNames::kTrackEncode;
    QTest::newRow("Open CFG during a Download") << ConfigNames::kDownloadCfg << ConfigNames::kOpenCfg;
    QTest::newRow("Save CFG during a Download") << ConfigNames::kDownloadCfg << ConfigNames::kSaveCfg;
    QTest::newRow("typing during an Upload") << ConfigNames::kUploadCfg << ConfigNames::kPrefix;
    QTest::newRow("a list during an Upload") << ConfigNames::kUploadCfg << ConfigNames::kTrackOrder;
    QTest::newRow("Open CFG during an Upload") << ConfigNames::kUploadCfg << ConfigNames::kOpenCfg;
  }

  void whileAnExchangeWaitsTheConfigurePageTakesNothing() {
    QFETCH(QString, exchange);
    QFETCH(QString, control);
    MakeWindow(NewWindow(Extras(), Listing({})));
    Press("sim");
    ConfigPage& page = Window().configPage;
    // An edit, downloaded: the reader holds what the page shows, and an
    // Upload shows it again.
    page.Button(ConfigNames::kPrefixCheck)->click();
    QTest::keyClicks(page.Edit(ConfigNames::kPrefix), "AB");
    page.Button(ConfigNames::kDownloadCfg)->click();
    QCOMPARE(Window().StatusText, std::string("Download Setting to the device success!!"));
    const QStringList shownBefore = ConfigPageState();
    // A file that Open CFG or Save CFG would be given.
    const std::string file = filesDir_->filePath("other.cfg").toStdString();
    QCOMPARE(SaveWorkParamFile(file, DefaultWorkParam(), testLog_.Log()), SaveResult::Saved);
    services_->fileAnswers.push_back(file);
    ReaderFaults slow;
    slow.replyDelayMs = 3 * kGreyWaitAfterMs;
    reader_->SetFaults(slow);

    QWidget* acted = page.Control(control.toLatin1().constData());
    QVERIFY(acted && acted->isEnabled());
    // Acted on early in the wait, before the page is greyed, then once it
    // is: the page takes neither.
    bool enabledEarly = false;
    bool takenEarly = true;
    bool enabledLate = true;
    bool exitEnabledDuringTheWait = false;
    bool portsEnabledDuringTheWait = false;
    QTimer::singleShot(kGreyWaitAfterMs / 4, &Window(), [&] {
      enabledEarly = acted->isEnabled();
      const QStringList shown = ConfigPageState();
      ActAsTheOperator(*acted);
      takenEarly = ConfigPageState() != shown || !services_->fileRequests.empty();
    });
    QTimer::singleShot(2 * kGreyWaitAfterMs, &Window(), [&] {
      enabledLate = acted->isEnabled();
      exitEnabledDuringTheWait = Window().Button(kExit)->isEnabled();
      portsEnabledDuringTheWait = Ports().isEnabled();
      ActAsTheOperator(*acted);
    });
    page.Button(exchange.toLatin1().constData())->click();

    QVERIFY(enabledEarly);
    QVERIFY(!takenEarly);
    QVERIFY(!enabledLate);
    QVERIFY(exitEnabledDuringTheWait);
    QVERIFY(portsEnabledDuringTheWait);
    const std::string succeeded =
        exchange == ConfigNames::kDownloadCfg ? "Download Setting to the device success!!"
                                              : "Upload Setting from the device success!!";
    QCOMPARE(Window().StatusText, succeeded);
    QCOMPARE(ConfigPageState(), shownBefore);
    const WorkParam held = reader_->Record();
    QCOMPARE(std::memcmp(&page.Record(), &held, sizeof held), 0);
    QVERIFY(!page.HasUnsavedEdits());
    QCOMPARE(services_->fileRequests.size(), size_t{0});
    QCOMPARE(services_->questions.size(), size_t{0});
  }

  // A control that had the focus when an exchange began has it again after;
  // meanwhile no other control has it, to take what the operator types.
  void theFocusWaitsOutAnExchange() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    Press("sim");
    Window().show();
    QVERIFY(QTest::qWaitForWindowActive(&Window()));
    ConfigPage& page = Window().configPage;
    page.Button(ConfigNames::kPrefixCheck)->click();
    QLineEdit* prefix = page.Edit(ConfigNames::kPrefix);
    prefix->setFocus();
    QCOMPARE(QApplication::focusWidget(), prefix);
    ReaderFaults slow;
    slow.replyDelayMs = 3 * kGreyWaitAfterMs;
    reader_->SetFaults(slow);

    QWidget* focusedOnceGreyed = prefix;
    QTimer::singleShot(2 * kGreyWaitAfterMs, &Window(), [&] { focusedOnceGreyed = QApplication::focusWidget(); });
    page.Button(ConfigNames::kDownloadCfg)->click();  // a click from code leaves the focus where it is

    QCOMPARE(focusedOnceGreyed, nullptr);
    QCOMPARE(QApplication::focusWidget(), prefix);
  }

  // A wait shorter than kGreyWaitAfterMs greys only the buttons that would
  // start another exchange; the rest of the page is left as it looks.
  void aShortExchangeGreysOnlyTheExchangeButtons() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    Press("sim");
    EnabledChanges changes(Window());
    Window().Button(kOpenPort)->click();  // closed
    Window().Button(kOpenPort)->click();  // opened again: the version asked
    QVERIFY2(Window().StatusText.find("Hardware") != std::string::npos, Window().StatusText.c_str());
    const QSet<QString> starters{kOpenPort, ConfigNames::kUploadCfg, ConfigNames::kDownloadCfg,
                                 ConfigNames::kSetDefault, CardTestNames::kDownloadCfg};
    QVERIFY2(changes.names.subtract(starters).isEmpty(), qPrintable(QStringList(changes.names.values()).join(' ')));
  }

  // Polling for swipes is no exchange: while the card page polls, nothing
  // anywhere in the window is disabled and enabled again, and an exchange
  // that waits meanwhile leaves its polling and its controls as they were.
  void theCardPageKeepsPollingThroughAnExchange() {
    MakeWindow(NewWindow(Extras(), Listing({})));
    Press("sim");
    ShowTab(1);
    QVERIFY(Window().cardTestPage.Polling());
    EnabledChanges changes(Window());
    QTest::qWait(3 * CardTestPage::kPollPeriodMs);
    QCOMPARE(changes.count, 0);

    ReaderFaults slow;
    slow.replyDelayMs = 300;
    reader_->SetFaults(slow);
    const QList<bool> cardControlsBefore = EnabledStates(Window().cardTestPage);
    bool pollingDuringTheWait = false;
    QList<bool> cardControlsDuringTheWait;
    QTimer::singleShot(50, &Window(), [&] {
      pollingDuringTheWait = Window().cardTestPage.Polling();
      cardControlsDuringTheWait = EnabledStates(Window().cardTestPage);
    });
    Window().configPage.OnDownloadCfg();  // as the card page's own Download runs it

    QCOMPARE(Window().StatusText, std::string("Download Setting to the device success!!"));
    QVERIFY(pollingDuringTheWait);
    QCOMPARE(cardControlsDuringTheWait, cardControlsBefore);
    QVERIFY(Window().cardTestPage.Polling());
  }

  void theSelectorFollowsPortsThatComeAndGo() {
    BarePty first;
    BarePty second;
    std::vector<std::string> present{first.Path()};
    auto watcher = std::make_unique<FakeDeviceWatcher>();
    FakeDeviceWatcher& events = *watcher;
    auto window = NewWindow(std::vector<std::string>{}, [&present] {
      std::vector<SerialPortEntry> entries;
      for (const std::string& path : present) entries.push_back({path, ""});
      return std::optional(entries);
    });
    window->SetDeviceWatcher(std::move(watcher));
    MakeWindow(std::move(window));
    const QString firstName = QString::fromStdString(first.Path()).mid(5);
    const QString secondName = QString::fromStdString(second.Path()).mid(5);
    Ports().setCurrentIndex(1);

    present.push_back(second.Path());
    events.Push(DeviceChange::Added, DeviceSubsystem::Tty, second.Path());
    Window().FollowDevices();
    QCOMPARE(Entries(), (QStringList{"USB-HID", firstName, secondName}));
    QCOMPARE(Ports().currentIndex(), 1);  // the selection stays on its port

    present.erase(present.begin());
    events.Push(DeviceChange::Removed, DeviceSubsystem::Tty, first.Path());
    Window().FollowDevices();
    QCOMPARE(Entries(), (QStringList{"USB-HID", secondName}));
    QCOMPARE(Ports().currentIndex(), 0);  // its port went: back to USB-HID
  }

  // With no port open the sample card would go nowhere: the button and F5
  // say so instead.
  void demoSaysWhenNoPortIsOpenToSwipeInto() {
    DemoReader demo;
    QVERIFY(demo.Start());
    MakeWindow(std::make_unique<MainWindow>(TestReaderContext(testLog_.Log(), &demo.Hid(), Listing({})), *services_,
                                            std::vector<std::string>{demo.SerialPath()}));
    demo.AddControls(Window());
    Window().show();
    QVERIFY(QTest::qWaitForWindowActive(&Window()));

    QTest::keyClick(&Window(), Qt::Key_F5);

    QCOMPARE(Window().StatusText, std::string(kNoPortForSwipe));
    QCOMPARE(Window().StatusColor, kStatusOrange);
    QCOMPARE(StatusLabel().text(), QString(kNoPortForSwipe));
  }

  void demoSwipesTheSampleCardOnBothLinks() {
    DemoReader demo;
    QVERIFY(demo.Start());
    MakeWindow(std::make_unique<MainWindow>(TestReaderContext(testLog_.Log(), &demo.Hid(), Listing({})), *services_,
                                            std::vector<std::string>{demo.SerialPath()}));
    demo.AddControls(Window());
    Window().show();
    QVERIFY(QTest::qWaitForWindowActive(&Window()));

    Ports().setCurrentIndex(1);
    Window().Button(kOpenPort)->click();
    QCOMPARE(Window().StatusColor, kStatusGreen);
    QPushButton* swipe = nullptr;
    for (QPushButton* button : Window().findChildren<QPushButton*>()) {
      if (button->text().startsWith("Swipe sample card")) swipe = button;
    }
    QVERIFY(swipe && swipe->isVisible());
    swipe->click();
    const std::string track2 = SampleCard().tracks[1].data;
    ReaderConnection& connection = Window().Connection();
    SwipeReader swipes(connection);
    std::string received;
    QVERIFY(WaitFor([&] {
      const TakenSwipe taken = swipes.Take();
      received.append(taken.Bytes.begin(), taken.Bytes.end());
      return received.find(track2) != std::string::npos;
    }));

    Ports().setCurrentIndex(0);
    Window().Button(kOpenPort)->click();  // closes the serial port, opens USB-HID
    QCOMPARE(connection.Link(), LinkKind::UsbHid);
    QTest::keyClick(&Window(), Qt::Key_F5);
    TakenSwipe card;
    QVERIFY(WaitFor([&] {
      card = swipes.Take();
      return card.Look != SwipeLook::Nothing;
    }));
    QCOMPARE(card.Look, SwipeLook::Card);
    QCOMPARE(std::string(reinterpret_cast<const char*>(card.Card.TrackData[1]), card.Card.TrackLength[1]), track2);
  }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
