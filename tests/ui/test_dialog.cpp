// The dialog framework's behaviour on built templates: data exchange and its
// checks, typing limits, radio groups, lists without a selection, the tab
// control, texts of several lines, colours, timers and scaling by the font.
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QtTest>
#include <map>
#include <string>
#include <vector>

#include "resources/dialog_ids.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/color_ref.h"
#include "ui/combo_box.h"
#include "ui/data_exchange.h"
#include "ui/dialog_units.h"
#include "ui/tab_control.h"
#include "ui/template_dialog.h"

using namespace tavrel;

using namespace ConfigIds;

namespace {
// The configuration page with a few members of each kind bound to its controls.
class ExchangePage : public TemplateDialog {
 public:
  ExchangePage() : TemplateDialog(IDD_CONFIG_PAGE) {}

  int hidMode = 1;
  int warning = 2;
  uint8_t spaceCount = 5;
  bool prefixOn = true;
  std::string prefix = "ABC";
  std::string ssText = "%";

 protected:
  void DoDataExchange(DataExchange& dx) override {
    dx.Radio(IDC_HID_COMPLIANT, hidMode);
    dx.Radio(IDC_WARN_NEVER, warning);
    dx.MinMax(warning, 0, 2);
    dx.Number(IDC_SPACE_COUNT, spaceCount);
    dx.MinMax(spaceCount, 0, 107);
    dx.Check(IDC_PREFIX_CHECK, prefixOn);
    dx.Text(IDC_PREFIX, prefix);
    dx.MaxChars(prefix, 30);
    dx.Text(TRACK_ROWS[0].ssText, ssText);
    dx.MaxChars(ssText, 1);
  }
};

// Counts timer messages by id.
class TimerPage : public TemplateDialog {
 public:
  TimerPage() : TemplateDialog(IDD_CARD_TEST_PAGE) {}
  void OnTimer(unsigned id) override { ++fired[id]; }
  std::map<unsigned, int> fired;
};

bool Checked(const TemplateDialog& d, int id) { return d.Button(id)->isChecked(); }
}  // namespace

class DialogTest : public QObject {
  Q_OBJECT
 private slots:
  void exchangeShowsMembersThenReadsControls() {
    ScriptedUiServices services;
    ExchangePage page;
    QVERIFY(page.Create(nullptr));  // initialisation pushes the members into the controls
    QVERIFY(Checked(page, IDC_SIMULATE_KEYBOARD) && !Checked(page, IDC_HID_COMPLIANT));
    QVERIFY(Checked(page, IDC_WARN_ALL_TRACKS));
    QCOMPARE(page.ItemText(IDC_SPACE_COUNT), std::string("5"));
    QVERIFY(Checked(page, IDC_PREFIX_CHECK));
    QCOMPARE(page.ItemText(IDC_PREFIX), std::string("ABC"));

    page.Button(IDC_HID_COMPLIANT)->click();
    page.Button(IDC_WARN_NEVER)->click();
    page.SetItemText(IDC_SPACE_COUNT, "107");
    page.Button(IDC_PREFIX_CHECK)->click();
    page.SetItemText(IDC_PREFIX, "Pr\xC3\xA9");  // UTF-8 passes through unchanged
    QVERIFY(page.UpdateData(true));
    QCOMPARE(page.hidMode, 0);
    QCOMPARE(page.warning, 0);
    QCOMPARE(page.spaceCount, uint8_t{107});
    QVERIFY(!page.prefixOn);
    QCOMPARE(page.prefix, std::string("Pr\xC3\xA9"));
    QVERIFY(services.messages.empty());
  }

  void failedCheckShowsMessageAndStops_data() {
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("above the range") << IDC_SPACE_COUNT << "108" << "Enter an integer between 0 and 107.";
    QTest::newRow("not a number") << IDC_SPACE_COUNT << "12a" << "Enter an integer between 0 and 255.";
    QTest::newRow("empty") << IDC_SPACE_COUNT << "" << "Enter an integer between 0 and 255.";
    QTest::newRow("beyond a byte") << IDC_SPACE_COUNT << "256" << "Enter an integer between 0 and 255.";
    QTest::newRow("negative") << IDC_SPACE_COUNT << "-1" << "Enter an integer between 0 and 255.";
    QTest::newRow("too long") << IDC_PREFIX << QString(31, 'x') << "Enter no more than 30 characters.";
  }
  void failedCheckShowsMessageAndStops() {
    QFETCH(int, control);
    QFETCH(QString, text);
    QFETCH(QString, message);
    ScriptedUiServices services;
    ExchangePage page;
    QVERIFY(page.Create(nullptr));
    page.Edit(control)->setMaxLength(100);  // as if the text had come in by another way than typing
    page.Edit(control)->setText(text);
    page.Button(IDC_HID_COMPLIANT)->click();  // exchanged before the failing control
    page.SetItemText(TRACK_ROWS[0].ssText, "?");  // exchanged after it

    QVERIFY(!page.UpdateData(true));
    QCOMPARE(services.messages.size(), size_t{1});
    QCOMPARE(QString::fromStdString(services.messages[0].text), message);
    QCOMPARE(page.hidMode, 0);
    QCOMPARE(page.ssText, std::string("%"));  // the exchange stopped at the failure
  }

  void noRadioCheckedFailsItsRange() {
    ScriptedUiServices services;
    ExchangePage page;
    page.warning = -1;  // clears the group
    QVERIFY(page.Create(nullptr));
    for (int id : {IDC_WARN_NEVER, IDC_WARN_ANY_TRACK, IDC_WARN_ALL_TRACKS}) QVERIFY(!Checked(page, id));
    QVERIFY(!page.UpdateData(true));
    QCOMPARE(services.messages.size(), size_t{1});
    QCOMPARE(services.messages[0].text, std::string("Enter an integer between 0 and 2."));
    QCOMPARE(page.warning, -1);
  }

  void blanksAroundANumberAreAccepted() {
    ScriptedUiServices services;
    ExchangePage page;
    QVERIFY(page.Create(nullptr));
    page.SetItemText(IDC_SPACE_COUNT, " 42 ");
    QVERIFY(page.UpdateData(true));
    QCOMPARE(page.spaceCount, uint8_t{42});
  }

  void typingLimitsComeWithThePush() {
    ExchangePage page;
    QVERIFY(page.Create(nullptr));
    QCOMPARE(page.Edit(IDC_PREFIX)->maxLength(), 30);
    QLineEdit* ss = page.Edit(TRACK_ROWS[0].ssText);
    QCOMPARE(ss->maxLength(), 1);
    QCOMPARE(page.Edit(TRACK_ROWS[1].ssText)->maxLength(), 32767);  // not exchanged: no limit
    ss->clear();
    QTest::keyClicks(ss, "abc");
    QCOMPARE(ss->text(), QString("a"));
  }

  void radioGroupsRunFromGroupStartToGroupStart() {
    TemplateDialog page(IDD_CONFIG_PAGE);
    QVERIFY(page.Create(nullptr));
    const std::vector<std::vector<int>> groups = {
        {IDC_HID_COMPLIANT, IDC_SIMULATE_KEYBOARD}, {IDC_HEAD_TRACK12, IDC_HEAD_TRACK23},
        {IDC_STXETX_NO, IDC_STXETX_YES},           {IDC_SPACE_NO_CHANGE, IDC_SPACE_TRIM},
        {IDC_WARN_NEVER, IDC_WARN_ANY_TRACK, IDC_WARN_ALL_TRACKS},
        {IDC_ERROR_OUTPUT_NO, IDC_ERROR_OUTPUT_YES}, {IDC_STANDARD_MODE, IDC_DRIVER_LICENSE_MODE},
    };
    for (const std::vector<int>& group : groups) {
      QButtonGroup* buttons = page.RadioGroup(group.front());
      QVERIFY(buttons);
      QVERIFY(buttons->exclusive());
      QCOMPARE(buttons->buttons().size(), qsizetype(group.size()));
      for (size_t i = 0; i < group.size(); ++i) QCOMPARE(buttons->button(int(i)), page.Button(group[i]));
    }
    QVERIFY(!page.RadioGroup(IDC_SIMULATE_KEYBOARD));  // not the first of its group

    // Clicking checks within the group only.
    page.Button(IDC_HEAD_TRACK12)->click();
    page.Button(IDC_HID_COMPLIANT)->click();
    page.Button(IDC_SIMULATE_KEYBOARD)->click();
    QVERIFY(!Checked(page, IDC_HID_COMPLIANT));
    QVERIFY(Checked(page, IDC_HEAD_TRACK12));

    TemplateDialog cardPage(IDD_CARD_TEST_PAGE);
    QVERIFY(cardPage.Create(nullptr));
    QCOMPARE(cardPage.RadioGroup(CardTestIds::IDC_SHOW_ASCII)->buttons().size(), 3);
  }

  void clickAndSelectionHandlersRunForTheOperatorOnly() {
    TemplateDialog page(IDD_CONFIG_PAGE);
    std::vector<std::string> calls;
    page.OnClicked(IDC_PREFIX_CHECK, [&] { calls.push_back("prefix"); });
    page.OnSelChange(IDC_TRACK_ENCODE, [&] { calls.push_back("encode " + page.ItemText(IDC_TRACK_ENCODE)); });
    QVERIFY(page.Create(nullptr));
    ComboBox* encode = page.Combo(IDC_TRACK_ENCODE);
    encode->AddString("ISO");
    encode->AddString("AAMVA");
    encode->SetCurSel(0);
    page.Button(IDC_PREFIX_CHECK)->setChecked(true);
    QVERIFY(calls.empty());  // changes made by code report nothing

    page.Button(IDC_PREFIX_CHECK)->click();
    QTest::keyClick(encode, Qt::Key_Down);
    QCOMPARE(calls, (std::vector<std::string>{"prefix", "encode AAMVA"}));
  }

  void listsCanShowNoSelection() {
    TemplateDialog page(IDD_CONFIG_PAGE);
    QVERIFY(page.Create(nullptr));
    ComboBox* keys = page.Combo(TRACK_ROWS[0].startKeyList);
    QCOMPARE(keys->AddString("NULL"), 0);
    QCOMPARE(keys->AddString("CTL"), 1);
    QCOMPARE(keys->GetCurSel(), -1);
    QCOMPARE(page.ItemText(TRACK_ROWS[0].startKeyList), std::string());
    QCOMPARE(keys->SetCurSel(1), 1);
    keys->AddString("ESC");
    QCOMPARE(keys->GetCurSel(), 1);
    QCOMPARE(page.ItemText(TRACK_ROWS[0].startKeyList), std::string("CTL"));
    QCOMPARE(keys->SetCurSel(3), -1);
    QCOMPARE(keys->GetCurSel(), -1);
    QCOMPARE(keys->GetLBText(2), std::string("ESC"));
    QCOMPARE(keys->GetLBText(3), std::string());
    keys->ResetContent();
    QCOMPARE(keys->GetCount(), 0);
    QCOMPARE(keys->GetCurSel(), -1);
  }

  void tabControlReportsOnlyTheOperatorsChoice() {
    TemplateDialog window(IDD_TAVREL_DIALOG);
    std::vector<int> changes;
    window.OnSelChange(MainIds::IDC_TAB, [&] { changes.push_back(window.Tab(MainIds::IDC_TAB)->GetCurSel()); });
    QVERIFY(window.Create(nullptr));
    TabControl* tab = window.Tab(MainIds::IDC_TAB);
    QCOMPARE(tab->GetCurSel(), -1);
    QCOMPARE(tab->InsertItem(0, "Configure"), 0);
    QCOMPARE(tab->InsertItem(1, "MSR Test"), 1);
    QCOMPARE(tab->SetCurSel(1), 0);
    QCOMPARE(tab->SetCurSel(0), 1);
    QCOMPARE(tab->SetCurSel(2), -1);
    QCOMPARE(tab->GetCurSel(), 0);
    QVERIFY(changes.empty());

    const QRect item1 = tab->GetItemRect(1);
    QVERIFY(!item1.isEmpty());
    QVERIFY(tab->rect().contains(item1));
    QVERIFY(tab->GetItemRect(0).right() < item1.left());
    QTest::mouseClick(tab->Bar(), Qt::LeftButton, {}, item1.center() - tab->Bar()->pos());
    QCOMPARE(changes, std::vector<int>{1});
    QVERIFY(tab->GetItemRect(2).isEmpty());
  }

  void textsOfSeveralLinesKeepCrLf() {
    TemplateDialog page(IDD_CARD_TEST_PAGE);
    QVERIFY(page.Create(nullptr));
    page.SetItemText(CardTestIds::IDC_OUTPUT, "Track 1 = A\r\n\r\nTrack 2 = Error\r\n\r\n");
    QCOMPARE(page.MultiLineEdit(CardTestIds::IDC_OUTPUT)->document()->blockCount(), 5);
    QCOMPARE(page.ItemText(CardTestIds::IDC_OUTPUT), std::string("Track 1 = A\r\n\r\nTrack 2 = Error\r\n\r\n"));

    TemplateDialog window(IDD_TAVREL_DIALOG);
    QVERIFY(window.Create(nullptr));
    QCOMPARE(window.Static(MainIds::IDC_LOGO_TEXT)->text(),
             QString("Wait For Company Image Logo Here\n\nWait For Company Image Logo Here"));
  }

  void colorsReachTheScreen() {
    QCOMPARE(MakeColorRef(255, 128, 0), 0x000080FFu);
    QCOMPARE(ToQColor(MakeColorRef(17, 128, 12)), QColor(17, 128, 12));

    TemplateDialog page(IDD_CARD_TEST_PAGE);
    QVERIFY(page.Create(nullptr));
    page.SetBackgroundColor(Qt::white);
    page.SetItemText(CardTestIds::IDC_OUTPUT, "MMMMMMMMMMMMMMMMMMMM");
    page.SetItemTextColor(CardTestIds::IDC_OUTPUT, QColor(0, 0, 255));
    page.SetItemBackground(CardTestIds::IDC_OUTPUT, Qt::white);
    page.SetItemTextColor(CardTestIds::IDC_SWIPE_STATUS, QColor(255, 0, 0));
    page.SetItemBackground(CardTestIds::IDC_SWIPE_STATUS, Qt::transparent);

    const QImage shot = page.grab().toImage();
    const auto countPixels = [&](const QRect& area, QRgb rgb) {
      int n = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += (shot.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
      return n;
    };
    const QRect output = page.Control(CardTestIds::IDC_OUTPUT)->geometry();
    QVERIFY(countPixels(output, qRgb(0, 0, 255)) > 0);
    QVERIFY(countPixels(output, qRgb(255, 255, 255)) > output.width() * output.height() / 2);
    const QRect status = page.Control(CardTestIds::IDC_SWIPE_STATUS)->geometry();
    QVERIFY(countPixels(status, qRgb(255, 0, 0)) > 0);
    QVERIFY(countPixels(status, qRgb(255, 255, 255)) > 0);  // the page's white shows through
  }

  void timersByIdReachOnTimer() {
    TimerPage page;
    QCOMPARE(page.SetTimer(1, 10), uintptr_t{0});  // no window yet
    QVERIFY(page.Create(nullptr));
    QCOMPARE(page.SetTimer(1, 10), uintptr_t{1});
    QCOMPARE(page.SetTimer(7, 10), uintptr_t{7});
    QTRY_VERIFY(page.fired[1] >= 2 && page.fired[7] >= 2);

    QVERIFY(page.KillTimer(1));
    QVERIFY(!page.KillTimer(1));
    const int afterKill = page.fired[1];
    QTRY_VERIFY(page.fired[7] >= 6);
    QCOMPARE(page.fired[1], afterKill);
    QVERIFY(page.fired.size() == 2);  // only ids that were set ever fire

    // Setting a timer again replaces it: the long period gives way to the short one.
    QVERIFY(page.KillTimer(7));
    page.SetTimer(3, 60000);
    page.SetTimer(3, 10);
    QTRY_VERIFY(page.fired[3] >= 1);
  }

  void layoutFollowsTheFontMetrics() {
    const QFont normal = DialogFont("MS Shell Dlg", 9);
    const QFont large = DialogFont("MS Shell Dlg", 18);
    QVERIFY(!QFontInfo(normal).fixedPitch());
    QCOMPARE(QFontInfo(normal).pointSize(), 9);
    QVERIFY(QFontInfo(normal).family() != "MS Shell Dlg");

    for (const QFont& font : {normal, large}) {
      const QFontMetrics metrics(font);
      const DialogUnits units(font);
      const double averageWidth =
          metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
      QVERIFY(std::abs(units.BaseX() - averageWidth) <= 0.5 + 1e-9);
      QCOMPARE(units.BaseY(), metrics.height());
      for (int dlu : {0, 1, 3, 57, 582}) {
        QCOMPARE(units.ToPixelsX(dlu), qRound(dlu * units.BaseX() / 4.0));
        QCOMPARE(units.ToPixelsY(dlu), qRound(dlu * units.BaseY() / 8.0));
      }
    }
    QVERIFY(DialogUnits(large).BaseY() > DialogUnits(normal).BaseY() * 3 / 2);

    // A built dialog places its controls in units of the font it actually uses.
    TemplateDialog dialog(IDD_DECODE_OPTION);
    QVERIFY(dialog.Create(nullptr));
    const DialogUnits actual(dialog.font());
    QCOMPARE(dialog.Button(DecodeIds::IDC_CANCEL)->geometry(), actual.ToPixels(135, 181, 63, 20));
    QCOMPARE(dialog.size(), QSize(actual.ToPixelsX(203), actual.ToPixelsY(207)));
  }
};

QTEST_MAIN(DialogTest)
#include "test_dialog.moc"
