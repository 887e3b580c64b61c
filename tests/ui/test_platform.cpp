// What the windows get from the platform layer: message boxes, file dialogs and
// modal runs (the real ones, answered by a timer, and the scripted ones), the
// filter conversion, the message pump hook, the embedded images, and a
// window's picture.
#include <QApplication>
#include <QBackingStore>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "resources/widget_names.h"
#include "settings/track_format.h"
#include "settings/work_param.h"
#include "sim/pty_reader.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/combo_box.h"
#include "ui/decode_option_dialog.h"
#include "ui/file_filter.h"
#include "ui/logo.h"
#include "ui/main_window.h"
#include "ui/qt_ui_services.h"
#include "ui/tab_control.h"
#include "ui/template_dialog.h"
#include "ui/ui_startup.h"
#include "ui/window_picture.h"
#include "tests/support/reader_contexts.h"
#include "tests/support/test_log.h"

using namespace tavrel;

namespace {
// Runs `answer` on the modal window once the nested event loop shows it; a
// window that the answer left open (after a failed check) is closed, so that
// no test can hang.
void WhenModal(std::function<void(QWidget*)> answer) {
  // The timer has no delay, yet the answer waits until events are next processed, which is in the
  // loop the modal call starts. WhenModal therefore comes before the call that blocks. The lambda
  // holds a copy of `answer`, since the parameter is gone when the timer fires; what the answer
  // itself captured by reference has to live until the modal call returns.
  QTimer::singleShot(0, [answer] {
    answer(QApplication::activeModalWidget());
    // A failed QVERIFY or QCOMPARE returns only from the answer, so control still arrives here.
    // The modal window is asked for again instead of being remembered, because after a good answer
    // it is already closed and there may be none.
    if (QWidget* left = QApplication::activeModalWidget()) left->close();
  });
}

// Counts how often a window is set up and how often it is cancelled through reject(). QDialog
// turns Escape into a virtual reject() call, so a key press is counted the same way as a direct
// call.
class CountingDialog : public TemplateDialog {
 public:
  CountingDialog(const DialogTemplate& layout, UiServices& services) : TemplateDialog(layout, services) {}
  int setUp = 0;
  int cancelled = 0;

  // The base call must stay: it is what ends the modal run with Rejected. Without it the count
  // would rise but the window would stay open.
  void reject() override {
    ++cancelled;
    TemplateDialog::reject();
  }

 protected:
  void SetUp() override { ++setUp; }
};
}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus `_data`. The QFETCH names have to match the column names given there.
class PlatformTest : public QObject {
  Q_OBJECT

  QtUiServices qtServices_;

 private slots:
  void filtersBecomeQtFilters_data() {
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("qt");
    // A description that names its patterns already shows them once.
    QTest::newRow("configuration files") << "Config File(*.cfg)|*.cfg;||" << "Config File(*.cfg)";
    // The input alternates description and pattern list, split by single bars, so this row holds
    // two pairs. Each pair gives one Qt filter, and the filters are joined by ";;".
    QTest::newRow("swipe files") << "CSV File(*.csv)|*.csv|JSON File(*.json)|*.json||"
                                 << "CSV File(*.csv);;JSON File(*.json)";
    // "Text" names no pattern, so its list is added in parentheses with the semicolon turned into
    // a space: "Text (*.txt *.log)". The second description already holds "*.*" and stays as it
    // is.
    QTest::newRow("two filters, two patterns")
        << "Text|*.txt;*.log|All Files (*.*)|*.*||" << "Text (*.txt *.log);;All Files (*.*)";
    // Parentheses in the description are not enough: it names *.txt while the pattern is *.log, so
    // the real pattern is added after it. The next row does the same when only one of two patterns
    // is named.
    QTest::newRow("a description naming other patterns") << "Text(*.txt)|*.log||" << "Text(*.txt) (*.log)";
    QTest::newRow("a description naming some of them") << "Text(*.txt)|*.txt;*.log||" << "Text(*.txt) (*.txt *.log)";
    QTest::newRow("no closing bars") << "Data|*.bin" << "Data (*.bin)";
    // A description with nothing after its bar gives no filter at all, not one with empty
    // parentheses.
    QTest::newRow("description without patterns") << "Broken|" << "";
    QTest::newRow("empty") << "" << "";
    // After "*.a" the double bar leaves an empty description, which ends the list, so the pair for
    // B is not read.
    QTest::newRow("stops at the empty description") << "A|*.a||B|*.b" << "A (*.a)";
  }
  void filtersBecomeQtFilters() {
    QFETCH(QString, windows);
    QFETCH(QString, qt);
    QCOMPARE(QString::fromStdString(ToQtFileFilter(windows.toStdString())), qt);
  }

  void aFilterGivesTheExtensionOfItsFirstPattern_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("extension");
    QTest::newRow("one pattern") << "JSON File(*.json)" << "json";
    QTest::newRow("first of two") << "Text (*.txt *.log)" << "txt";
    // Only a literal extension counts. "*.*", "*" and "*.c*" all give an empty result, since none
    // of them says what to append to a typed name.
    QTest::newRow("any extension") << "All Files (*.*)" << "";
    QTest::newRow("any name") << "All (*)" << "";
    QTest::newRow("wildcard in the extension") << "C (*.c*)" << "";
    QTest::newRow("no patterns") << "Broken" << "";
  }
  void aFilterGivesTheExtensionOfItsFirstPattern() {
    QFETCH(QString, filter);
    QFETCH(QString, extension);
    QCOMPARE(QString::fromStdString(FilterExtension(filter.toStdString())), extension);
  }

  void realSaveDialogTakesTheRequest() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WhenModal([&](QWidget* window) {
      auto* dialog = qobject_cast<QFileDialog*>(window);
      QVERIFY(dialog);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
      QCOMPARE(dialog->nameFilters(), QStringList{"Config File(*.cfg)"});
      QCOMPARE(dialog->defaultSuffix(), QString("cfg"));
      // With this option Qt's dialog raises no overwrite question of its own when a file is
      // accepted.
      QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
      // selectedFiles() gives full paths, so only the part after the last slash is compared. The
      // requested name "DeviceCfg" has already gained the extension "cfg". value(0) yields an
      // empty string if nothing is selected, which fails the check instead of stopping the
      // program.
      QCOMPARE(dialog->selectedFiles().value(0).section('/', -1), QString("DeviceCfg.cfg"));
      dialog->setDirectory(dir.path());
      dialog->selectFile("saved");
      // QFileDialog declares accept() protected, so it is called by name through the meta-object.
      // The direct connection runs it before invokeMethod returns, so the dialog has been answered
      // before WhenModal looks for a window left open.
      QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    const std::optional<std::string> path =
        qtServices_.FileDialog(nullptr, {false, "Config File(*.cfg)|*.cfg;||", "DeviceCfg", "cfg"});
    QVERIFY(path);
    QCOMPARE(QString::fromStdString(*path), dir.filePath("saved.cfg"));
  }

  // A name typed without an extension takes that of the file type the
  // operator chose in the dialog: "swipes" under "JSON File(*.json)" was
  // saved as swipes.csv, in CSV.
  void realSaveDialogExtendsANameByTheChosenType_data() {
    QTest::addColumn<int>("steps");  // down the file type list
    QTest::addColumn<QString>("saved");
    QTest::newRow("first type") << 0 << "swipes.csv";
    QTest::newRow("second type") << 1 << "swipes.json";
    QTest::newRow("there and back") << -1 << "swipes.csv";
  }
  void realSaveDialogExtendsANameByTheChosenType() {
    QFETCH(int, steps);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WhenModal([&](QWidget* window) {
      auto* dialog = qobject_cast<QFileDialog*>(window);
      QVERIFY(dialog);
      dialog->setDirectory(dir.path());
      // This is the object name of the type list inside Qt's own widget dialog, so the test relies
      // on that dialog being the one shown.
      auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
      QVERIFY(types);
      // Any step other than 0 presses Down, and a negative one then presses Up as well. So 1 ends
      // on the JSON type, while -1 visits it and returns to the CSV type, which must bring the
      // extension back too.
      if (steps != 0) QTest::keyClick(types, Qt::Key_Down);
      if (steps < 0) QTest::keyClick(types, Qt::Key_Up);
      dialog->selectFile("swipes");
      QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    const std::optional<std::string> path =
        qtServices_.FileDialog(nullptr, {false, "CSV File(*.csv)|*.csv|JSON File(*.json)|*.json||", "swipes", "csv"});
    QVERIFY(path);
    // The request passes "csv" as its extension in every row, so "swipes.json" in the second row
    // shows that the chosen type outweighs it.
    QCOMPARE(QString::fromStdString(*path), dir.filePath(saved));
  }

  void realOpenDialogCancelled() {
    WhenModal([](QWidget* window) {
      auto* dialog = qobject_cast<QFileDialog*>(window);
      QVERIFY(dialog);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
      QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
      // Cancelling has to come back as an empty optional, which the caller can tell apart from a
      // path.
      dialog->reject();
    });
    QVERIFY(!qtServices_.FileDialog(nullptr, {true, "Config File(*.cfg)|*.cfg;||", "", ""}));
  }

  void realMessageBox() {
    // Set as the last step of the answer, after its checks. It stays false if ShowMessage returns
    // without running a modal loop, a case in which no check inside the answer would have run.
    bool answered = false;
    WhenModal([&answered](QWidget* window) {
      auto* box = qobject_cast<QMessageBox*>(window);
      QVERIFY(box);
      QCOMPARE(box->text(), QString("Can't Recgnize Selected Port!"));
      QCOMPARE(box->windowTitle(), QString("Error Information"));
      QCOMPARE(box->icon(), QMessageBox::Critical);
      box->button(QMessageBox::Ok)->click();
      answered = true;
    });
    qtServices_.ShowMessage(nullptr, "Can't Recgnize Selected Port!", "Error Information", MessageIcon::Error);
    QVERIFY(answered);
  }

  // The real modal run builds the dialog and returns what done() was given.
  void realModalRunReturnsTheDoneValue() {
    TemplateDialog dialog(DecodeOptionTemplate, qtServices_);
    // Handlers are attached by control name before exec() has built any control, and both are
    // attached once for the two runs below. The Apply handler therefore has to work in the second
    // showing as well.
    dialog.OnClicked(DecodeNames::kCancel, [&] { dialog.reject(); });
    dialog.OnClicked(DecodeNames::kApply, [&] { dialog.accept(); });
    WhenModal([&](QWidget* window) {
      QCOMPARE(window, &dialog);
      dialog.Button(DecodeNames::kCancel)->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    WhenModal([&](QWidget*) { dialog.Button(DecodeNames::kApply)->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
  }

  void scriptedAnswersFileDialogsAndRecordsMessages() {
    ScriptedUiServices services;
    // Answers are used up in order, one for each request, and nullopt stands for a cancelled
    // dialog. A request that finds no answer left is still recorded, hence three requests for two
    // answers.
    services.fileAnswers = {std::string("/tmp/a.cfg"), std::nullopt};
    QCOMPARE(*services.FileDialog(nullptr, {true, "F|*.cfg||", "", ""}), std::string("/tmp/a.cfg"));
    QVERIFY(!services.FileDialog(nullptr, {false, "F|*.cfg||", "DeviceCfg", "cfg"}));
    QVERIFY(!services.FileDialog(nullptr, {}));  // answers used up: cancelled
    QCOMPARE(services.fileRequests.size(), size_t{3});
    QCOMPARE(services.fileRequests[1].defaultName, std::string("DeviceCfg"));
    QVERIFY(!services.fileRequests[1].open);

    services.ShowMessage(nullptr, "Wrong combination of the StartMark !", "", MessageIcon::None);
    QCOMPARE(services.messages.size(), size_t{1});
    QCOMPARE(services.messages[0].text, std::string("Wrong combination of the StartMark !"));
  }

  // Each showing builds the window anew and sets it up; Escape cancels.
  void everyShowingStartsAfresh() {
    ScriptedUiServices services;
    CountingDialog dialog(DecodeOptionTemplate, services);
    const char* bpc = DecodeNames::kTrackLists[0].bpc;
    // Each exec() takes the next step. This one leaves an item in the list, so the count of 0 in
    // the second step shows that the controls were built anew and not reused.
    services.modalSteps.push_back([&](TemplateDialog& d) {
      d.Combo(bpc)->addItem("5");
      d.Combo(bpc)->setCurrentIndex(0);
      d.accept();
    });
    services.modalSteps.push_back([&](TemplateDialog& d) {
      QCOMPARE(d.Combo(bpc)->count(), 0);
      QTest::keyClick(&d, Qt::Key_Escape);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));  // no step left: cancelled as by Escape
    QCOMPARE(dialog.setUp, 3);
    // Three showings and two Rejected results, but only one call of reject(): Escape goes through
    // it, whereas the run without a step returns Rejected without calling it.
    QCOMPARE(dialog.cancelled, 1);
    QCOMPARE(services.modalDialogs, (std::vector<std::string>{"decodeOption", "decodeOption", "decodeOption"}));
  }

  // A dialog runs modally and shows its messages through the services it was
  // given, and no other: two dialogs side by side, each with its own.
  void eachDialogKeepsToItsOwnServices() {
    WorkParam record = DefaultWorkParam();
    record.BitsPerChar[1] = 7;
    record.SomCode[1] = EncodeSentinel(7, '$');  // no 7-bit start sentinel: Apply is refused with a message
    ScriptedUiServices first;
    ScriptedUiServices second;
    const TestLog log;
    DecodeOptionDialog refused(record, first, log.Log());
    DecodeOptionDialog untouched(record, second, log.Log());
    first.modalSteps.push_back([](TemplateDialog& dialog) { dialog.Button(DecodeNames::kApply)->click(); });

    // The only step clicks Apply and does not close the window. As Apply is refused, the step
    // returns with the dialog still open, and the scripted run reports that as Rejected.
    QCOMPARE(refused.exec(), int(QDialog::Rejected));
    QCOMPARE(first.modalDialogs, std::vector<std::string>{"decodeOption"});
    QCOMPARE(first.messages.size(), size_t{1});
    QCOMPARE(first.messages[0].text, std::string("Choose a value in every list."));
    QVERIFY(second.modalDialogs.empty() && second.messages.empty());
  }

  // A page leaves Escape to the window it lies in.
  void escapeOnAPageCancelsItsWindow() {
    ScriptedUiServices services;
    CountingDialog window(MainWindowTemplate, services);
    // The page gets a parent inside `window` but lives on the stack. Being declared later it is
    // destroyed first and leaves its parent; the other way round, the parent would delete an
    // object it does not own.
    CountingDialog page(CardTestPageTemplate, services);
    services.modalSteps.push_back([&](TemplateDialog& w) {
      QVERIFY(page.Build(w.Control(MainNames::kTab)));
      // The key goes to a control within the page. The page must not take it for itself, so that
      // it travels up the parents to the window, whose count becomes 1 while the page's stays 0.
      QTest::keyClick(page.Control(CardTestNames::kOutput), Qt::Key_Escape);
    });
    QCOMPARE(window.exec(), int(QDialog::Rejected));
    QCOMPARE(window.cancelled, 1);
    QCOMPARE(page.cancelled, 0);
  }

  void theWindowsConnectionPumpsPendingEventsWhileItWaits() {
    InitUiResources();
    PtyReader reader;
    QVERIFY(reader.Start());
    ReaderFaults late;
    late.replyDelayMs = 50;
    reader.SetFaults(late);
    ScriptedUiServices services;
    const TestLog log;
    MainWindow window(TestReaderContext(log.Log()), services);
    QVERIFY(window.Connection().Open(reader.SlavePath()).Usable());
    bool ran = false;
    // Set only after Open() has returned, so the wait for the version reply is what has to run it.
    // The test runs no event loop itself; `ran` turns true only if the 50 ms wait processes
    // events.
    QTimer::singleShot(0, &window, [&] { ran = true; });
    QVERIFY(window.Connection().RequestReaderVersion().Version);
    QVERIFY(ran);
  }

  void logoIsPremultipliedAndBlended() {
    const QImage& logo = LoadLogo();
    QVERIFY(!logo.isNull());
    QCOMPARE(logo.size(), QSize(96, 20));
    QCOMPARE(logo.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(&LoadLogo(), &logo);  // decoded once and kept

    QPoint opaque(-1, -1), clear(-1, -1);
    bool translucent = false;
    for (int y = 0; y < logo.height(); ++y) {
      for (int x = 0; x < logo.width(); ++x) {
        const QRgb p = logo.pixel(x, y);  // pixel() returns the premultiplied value for this format
        const int a = qAlpha(p);
        // Premultiplied colours are already scaled by alpha, so no channel may exceed it: full red
        // at alpha 128 is stored as 128, and a stored 200 there would be invalid.
        QVERIFY(qRed(p) <= a && qGreen(p) <= a && qBlue(p) <= a);
        if (a == 255 && opaque.x() < 0) opaque = QPoint(x, y);
        if (a == 0 && clear.x() < 0) clear = QPoint(x, y);
        translucent = translucent || (a > 0 && a < 255);
      }
    }
    QVERIFY(opaque.x() >= 0 && clear.x() >= 0 && translucent);

    // Blended over white: opaque pixels replace it, clear ones leave it, and
    // nothing is drawn beyond the logo's own 96 x 20 pixels.
    QImage canvas(100, 24, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
      // The inner block ends the painter before the canvas is read, so that all drawing is
      // finished by then.
      QPainter painter(&canvas);
      QVERIFY(DrawLogo(painter, QPoint(0, 0)));
    }
    QCOMPARE(canvas.pixel(opaque), logo.pixel(opaque));
    QCOMPARE(canvas.pixel(clear), qRgb(255, 255, 255));
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        // The canvas is 4 pixels wider and 4 higher than the logo, which leaves a strip on the
        // right and at the bottom where stray drawing would show.
        if (x >= 96 || y >= 20) QCOMPARE(canvas.pixel(x, y), qRgb(255, 255, 255));
      }
    }
  }

  void embeddedImages() {
    QVERIFY(DecodePremultiplied(QString()).isNull());
    QVERIFY(DecodePremultiplied(":/tavrel/missing.png").isNull());
    const QImage icon = DecodePremultiplied(kIconPath);
    QCOMPARE(icon.size(), QSize(64, 64));
    QVERIFY(!AppIcon().isNull());
  }

  void aWindowsPictureIsWhatItShowsNow() {
    ScriptedUiServices services;
    TemplateDialog window(MainWindowTemplate, services);
    QVERIFY(window.Build(nullptr));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const QImage before = WindowPicture(window);

    // A change made since the last paint is in the picture, which is the
    // window's own store of what it painted on screen, not a second rendering.
    window.SetWidgetText(MainNames::kStatus, "Status: changed since the last paint");
    const QImage after = WindowPicture(window);
    QVERIFY(after != before);
    // Images of different formats do not compare equal, so both are brought to one format first.
    QCOMPARE(after.convertToFormat(QImage::Format_RGB32), window.grab().toImage().convertToFormat(QImage::Format_RGB32));
    // This compares addresses, not pixels: the picture must share the memory of the backing store.
    // The cast holds only where the store paints into a QImage.
    QCOMPARE(after.constBits(), static_cast<const QImage*>(window.backingStore()->paintDevice())->constBits());
  }

  void aWindowNotOnScreenIsRenderedForItsPicture() {
    ScriptedUiServices services;
    TemplateDialog window(MainWindowTemplate, services);
    QVERIFY(window.Build(nullptr));
    const QImage picture = WindowPicture(window);
    QCOMPARE(picture.size(), window.size());
    // Without show() there is no painted store to share, so the picture has to equal a fresh grab,
    // here with no format conversion in between.
    QCOMPARE(picture, window.grab().toImage());
  }
};

QTEST_MAIN(PlatformTest)
#include "test_platform.moc"
