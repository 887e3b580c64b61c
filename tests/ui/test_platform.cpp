// What the windows get from the platform layer: message boxes, file dialogs and
// modal runs (the real ones, answered by a timer, and the scripted ones), the
// filter conversion, the message pump hook, the embedded images, and a
// window's picture.
#include <QApplication>
#include <QBackingStore>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "resources/dialog_ids.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/combo_box.h"
#include "ui/file_filter.h"
#include "ui/logo.h"
#include "ui/main_window.h"
#include "ui/tab_control.h"
#include "ui/template_dialog.h"
#include "ui/ui_services.h"
#include "ui/ui_startup.h"
#include "ui/window_picture.h"
#include "tests/support/reader_contexts.h"
#include "tests/ui/support/ui_test_main.h"

using namespace tavrel;

namespace {
// Runs `answer` on the modal window once the nested event loop shows it; a
// window that the answer left open (after a failed check) is closed, so that
// no test can hang.
void WhenModal(std::function<void(QWidget*)> answer) {
  QTimer::singleShot(0, [answer] {
    answer(QApplication::activeModalWidget());
    if (QWidget* left = QApplication::activeModalWidget()) left->close();
  });
}

class CountingDialog : public TemplateDialog {
 public:
  explicit CountingDialog(int id) : TemplateDialog(id) {}
  int initialised = 0;
  int cancelled = 0;

 protected:
  bool OnInitDialog() override {
    ++initialised;
    return TemplateDialog::OnInitDialog();
  }
  void OnCancel() override {
    ++cancelled;
    TemplateDialog::OnCancel();
  }
};
}  // namespace

class PlatformTest : public QObject {
  Q_OBJECT
 private slots:
  void filtersBecomeQtFilters_data() {
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("qt");
    // A description that names its patterns already shows them once.
    QTest::newRow("configuration files") << "Config File(*.cfg)|*.cfg;||" << "Config File(*.cfg)";
    QTest::newRow("swipe files") << "CSV File(*.csv)|*.csv|JSON File(*.json)|*.json||"
                                 << "CSV File(*.csv);;JSON File(*.json)";
    QTest::newRow("two filters, two patterns")
        << "Text|*.txt;*.log|All Files (*.*)|*.*||" << "Text (*.txt *.log);;All Files (*.*)";
    QTest::newRow("a description naming other patterns") << "Text(*.txt)|*.log||" << "Text(*.txt) (*.log)";
    QTest::newRow("a description naming some of them") << "Text(*.txt)|*.txt;*.log||" << "Text(*.txt) (*.txt *.log)";
    QTest::newRow("no closing bars") << "Data|*.bin" << "Data (*.bin)";
    QTest::newRow("description without patterns") << "Broken|" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("stops at the empty description") << "A|*.a||B|*.b" << "A (*.a)";
  }
  void filtersBecomeQtFilters() {
    QFETCH(QString, windows);
    QFETCH(QString, qt);
    QCOMPARE(QString::fromStdString(ToQtFileFilter(windows.toStdString())), qt);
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
      QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
      QCOMPARE(dialog->selectedFiles().value(0).section('/', -1), QString("DeviceCfg.cfg"));
      dialog->setDirectory(dir.path());
      dialog->selectFile("saved");
      QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    const std::optional<std::string> path =
        Services().FileDialog(nullptr, {false, "Config File(*.cfg)|*.cfg;||", "DeviceCfg", "cfg"});
    QVERIFY(path);
    QCOMPARE(QString::fromStdString(*path), dir.filePath("saved.cfg"));
  }

  void realOpenDialogCancelled() {
    WhenModal([](QWidget* window) {
      auto* dialog = qobject_cast<QFileDialog*>(window);
      QVERIFY(dialog);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
      QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
      dialog->reject();
    });
    QVERIFY(!Services().FileDialog(nullptr, {true, "Config File(*.cfg)|*.cfg;||", "", ""}));
  }

  void realMessageBox() {
    WhenModal([](QWidget* window) {
      auto* box = qobject_cast<QMessageBox*>(window);
      QVERIFY(box);
      QCOMPARE(box->text(), QString("Can't Recgnize Selected Port!"));
      QCOMPARE(box->windowTitle(), QString("Error Information"));
      QCOMPARE(box->icon(), QMessageBox::Critical);
      box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(Services().MessageBox(nullptr, "Can't Recgnize Selected Port!", "Error Information",
                                   MessageIcon::Error),
             IDOK);
  }

  // The real modal run returns what EndDialog was given, not Qt's accepted/rejected.
  void realModalRunReturnsTheEndDialogValue() {
    TemplateDialog dialog(IDD_DECODE_OPTION);
    dialog.OnClicked(DecodeIds::IDC_CANCEL, [&] { dialog.EndDialog(IDCANCEL); });
    dialog.OnClicked(DecodeIds::IDC_APPLY, [&] { dialog.EndDialog(IDOK); });
    WhenModal([&](QWidget* window) {
      QCOMPARE(window, &dialog);
      dialog.Button(DecodeIds::IDC_CANCEL)->click();
    });
    QCOMPARE(dialog.DoModal(), IDCANCEL);
    WhenModal([&](QWidget*) { dialog.Button(DecodeIds::IDC_APPLY)->click(); });
    QCOMPARE(dialog.DoModal(), IDOK);
  }

  void scriptedAnswersFileDialogsAndRecordsMessages() {
    ScriptedUiServices services;
    services.fileAnswers = {std::string("/tmp/a.cfg"), std::nullopt};
    QCOMPARE(*Services().FileDialog(nullptr, {true, "F|*.cfg||", "", ""}), std::string("/tmp/a.cfg"));
    QVERIFY(!Services().FileDialog(nullptr, {false, "F|*.cfg||", "DeviceCfg", "cfg"}));
    QVERIFY(!Services().FileDialog(nullptr, {}));  // answers used up: cancelled
    QCOMPARE(services.fileRequests.size(), size_t{3});
    QCOMPARE(services.fileRequests[1].defaultName, std::string("DeviceCfg"));
    QVERIFY(!services.fileRequests[1].open);

    Services().MessageBox(nullptr, "Wrong combination of the StartMark !", "", MessageIcon::None);
    QCOMPARE(services.messages.size(), size_t{1});
    QCOMPARE(services.messages[0].text, std::string("Wrong combination of the StartMark !"));
  }

  // Each showing builds the window anew and initialises it; Escape cancels.
  void everyShowingStartsAfresh() {
    ScriptedUiServices services;
    CountingDialog dialog(IDD_DECODE_OPTION);
    const int bpc = DecodeIds::TRACK_LISTS[0].bpc;
    services.modalSteps.push_back([&](TemplateDialog& d) {
      d.Combo(bpc)->AddString("5");
      d.Combo(bpc)->SetCurSel(0);
      d.EndDialog(IDOK);
    });
    services.modalSteps.push_back([&](TemplateDialog& d) {
      QCOMPARE(d.Combo(bpc)->GetCount(), 0);
      QTest::keyClick(&d, Qt::Key_Escape);
    });
    QCOMPARE(dialog.DoModal(), IDOK);
    QCOMPARE(dialog.DoModal(), IDCANCEL);
    QCOMPARE(dialog.DoModal(), IDCANCEL);  // no step left: cancelled as by Escape
    QCOMPARE(dialog.initialised, 3);
    QCOMPARE(dialog.cancelled, 1);
    QCOMPARE(services.modalTemplates, (std::vector<int>{IDD_DECODE_OPTION, IDD_DECODE_OPTION, IDD_DECODE_OPTION}));
  }

  // A page leaves Escape to the window it lies in.
  void escapeOnAPageCancelsItsWindow() {
    ScriptedUiServices services;
    CountingDialog window(IDD_TAVREL_DIALOG);
    CountingDialog page(IDD_CARD_TEST_PAGE);
    services.modalSteps.push_back([&](TemplateDialog& w) {
      QVERIFY(page.Create(w.Control(MainIds::IDC_TAB)));
      QTest::keyClick(page.Control(CardTestIds::IDC_OUTPUT), Qt::Key_Escape);
    });
    QCOMPARE(window.DoModal(), IDCANCEL);
    QCOMPARE(window.cancelled, 1);
    QCOMPARE(page.cancelled, 0);
  }

  void theWindowsConnectionPumpsPendingEvents() {
    InitUiResources();
    MainWindow window(TestReaderContext());
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    window.Connection().Control().PumpMessages();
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
      QPainter painter(&canvas);
      QVERIFY(DrawLogo(painter, QPoint(0, 0)));
    }
    QCOMPARE(canvas.pixel(opaque), logo.pixel(opaque));
    QCOMPARE(canvas.pixel(clear), qRgb(255, 255, 255));
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        if (x >= 96 || y >= 20) QCOMPARE(canvas.pixel(x, y), qRgb(255, 255, 255));
      }
    }
  }

  void imagesByResourceId() {
    QVERIFY(ImageResourcePath(999).isEmpty());
    QVERIFY(DecodePremultiplied(ImageResourcePath(999)).isNull());
    QVERIFY(DecodePremultiplied(":/tavrel/missing.png").isNull());
    const QImage icon = DecodePremultiplied(ImageResourcePath(IDR_MAINFRAME));
    QCOMPARE(icon.size(), QSize(64, 64));
    QVERIFY(!AppIcon().isNull());
  }

  void aWindowsPictureIsWhatItShowsNow() {
    TemplateDialog window(IDD_TAVREL_DIALOG);
    QVERIFY(window.Create(nullptr));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const QImage before = WindowPicture(window);

    // A change made since the last paint is in the picture, which is the
    // window's own store of what it painted on screen, not a second rendering.
    window.SetItemText(MainIds::IDC_STATUS, "Status: changed since the last paint");
    const QImage after = WindowPicture(window);
    QVERIFY(after != before);
    QCOMPARE(after.convertToFormat(QImage::Format_RGB32), window.grab().toImage().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(after.constBits(), static_cast<const QImage*>(window.backingStore()->paintDevice())->constBits());
  }

  void aWindowNotOnScreenIsRenderedForItsPicture() {
    TemplateDialog window(IDD_TAVREL_DIALOG);
    QVERIFY(window.Create(nullptr));
    const QImage picture = WindowPicture(window);
    QCOMPARE(picture.size(), window.size());
    QCOMPARE(picture, window.grab().toImage());
  }
};

TAVREL_QTEST_MAIN(PlatformTest)
#include "test_platform.moc"
