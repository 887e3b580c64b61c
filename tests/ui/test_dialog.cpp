// The dialog framework's behaviour on built templates: loading and reading
// fields with their checks, typing limits, radio groups, lists without a
// selection, the tab control, texts of several lines, colours and scaling by
// the font.
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>
#include <string>
#include <vector>

#include "resources/widget_names.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/color_ref.h"
#include "ui/combo_box.h"
#include "ui/condensed_text.h"
#include "ui/dialog_units.h"
#include "ui/tab_control.h"
#include "ui/template_dialog.h"
#include "ui/widget_fields.h"

using namespace tavrel;

using namespace ConfigNames;

Q_DECLARE_METATYPE(const DialogTemplate*)

namespace {
// The configuration page with a few fields of each kind, loaded into its
// widgets as it is set up.
class FieldsPage : public TemplateDialog {
 public:
  explicit FieldsPage(UiServices& services) : TemplateDialog(ConfigPageTemplate, services) {}

  int hidMode = 1;
  int warning = 2;
  uint8_t spaceCount = 5;
  bool prefixOn = true;
  std::string prefix = "ABC";
  std::string ssText = "%";

  void Load() {
    LoadRadio(RadioGroup(kHidCompliant), hidMode);
    LoadRadio(RadioGroup(kWarnNever), warning);
    LoadNumber(Edit(kSpaceCount), spaceCount);
    LoadCheck(Button(kPrefixCheck), prefixOn);
    LoadText(Edit(kPrefix), prefix, 30);
    LoadText(Edit(kTrackRows[0].ssText), ssText, 1);
  }

  bool Read() {
    FieldReader read(*this);
    read.Radio(RadioGroup(kHidCompliant), hidMode);
    read.Radio(RadioGroup(kWarnNever), warning);
    read.InRange(Button(kWarnNever), warning, 0, 2);
    read.Number(Edit(kSpaceCount), spaceCount, 107);
    read.Check(Button(kPrefixCheck), prefixOn);
    read.Text(Edit(kPrefix), prefix, 30);
    read.Text(Edit(kTrackRows[0].ssText), ssText, 1);
    return !read.Failed();
  }

 protected:
  void SetUp() override { Load(); }
};

bool Checked(const TemplateDialog& d, const char* name) { return d.Button(name)->isChecked(); }

}  // namespace

class DialogTest : public QObject {
  Q_OBJECT
 private slots:
  void fieldsLoadIntoTheWidgetsAndAreReadBack() {
    ScriptedUiServices services;
    FieldsPage page(services);
    QVERIFY(page.Build(nullptr));  // its set-up loads the fields into the widgets
    QVERIFY(Checked(page, kSimulateKeyboard) && !Checked(page, kHidCompliant));
    QVERIFY(Checked(page, kWarnAllTracks));
    QCOMPARE(page.WidgetText(kSpaceCount), std::string("5"));
    QVERIFY(Checked(page, kPrefixCheck));
    QCOMPARE(page.WidgetText(kPrefix), std::string("ABC"));

    page.Button(kHidCompliant)->click();
    page.Button(kWarnNever)->click();
    page.SetWidgetText(kSpaceCount, "107");
    page.Button(kPrefixCheck)->click();
    page.SetWidgetText(kPrefix, "Pr\xC3\xA9");  // UTF-8 passes through unchanged
    QVERIFY(page.Read());
    QCOMPARE(page.hidMode, 0);
    QCOMPARE(page.warning, 0);
    QCOMPARE(page.spaceCount, uint8_t{107});
    QVERIFY(!page.prefixOn);
    QCOMPARE(page.prefix, std::string("Pr\xC3\xA9"));
    QVERIFY(services.messages.empty());
  }

  void failedCheckShowsMessageAndStops_data() {
    QTest::addColumn<QByteArray>("widget");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("above the range") << QByteArray(kSpaceCount) << "108" << "Enter an integer between 0 and 107.";
    QTest::newRow("not a number") << QByteArray(kSpaceCount) << "12a" << "Enter an integer between 0 and 255.";
    QTest::newRow("empty") << QByteArray(kSpaceCount) << "" << "Enter an integer between 0 and 255.";
    QTest::newRow("beyond a byte") << QByteArray(kSpaceCount) << "256" << "Enter an integer between 0 and 255.";
    QTest::newRow("negative") << QByteArray(kSpaceCount) << "-1" << "Enter an integer between 0 and 255.";
    QTest::newRow("too long") << QByteArray(kPrefix) << QString(31, 'x') << "Enter no more than 30 characters.";
  }
  void failedCheckShowsMessageAndStops() {
    QFETCH(QByteArray, widget);
    QFETCH(QString, text);
    QFETCH(QString, message);
    ScriptedUiServices services;
    FieldsPage page(services);
    QVERIFY(page.Build(nullptr));
    QLineEdit* edit = page.Edit(widget.constData());
    edit->setMaxLength(100);  // as if the text had come in by another way than typing
    edit->setText(text);
    page.Button(kHidCompliant)->click();  // read before the failing widget
    page.SetWidgetText(kTrackRows[0].ssText, "?");  // read after it

    QVERIFY(!page.Read());
    QCOMPARE(services.messages.size(), size_t{1});
    QCOMPARE(QString::fromStdString(services.messages[0].text), message);
    QCOMPARE(page.hidMode, 0);
    QCOMPARE(page.ssText, std::string("%"));  // the reading stopped at the failure
    QCOMPARE(page.focusWidget(), edit);
  }

  void noRadioCheckedFailsItsRange() {
    ScriptedUiServices services;
    FieldsPage page(services);
    page.warning = -1;  // clears the group
    QVERIFY(page.Build(nullptr));
    for (const char* name : {kWarnNever, kWarnAnyTrack, kWarnAllTracks}) QVERIFY(!Checked(page, name));
    QVERIFY(!page.Read());
    QCOMPARE(services.messages.size(), size_t{1});
    QCOMPARE(services.messages[0].text, std::string("Enter an integer between 0 and 2."));
    QCOMPARE(page.warning, -1);
  }

  void blanksAroundANumberAreAccepted() {
    ScriptedUiServices services;
    FieldsPage page(services);
    QVERIFY(page.Build(nullptr));
    page.SetWidgetText(kSpaceCount, " 42 ");
    QVERIFY(page.Read());
    QCOMPARE(page.spaceCount, uint8_t{42});
  }

  void typingLimitsComeWithTheLoad() {
    ScriptedUiServices services;
    FieldsPage page(services);
    QVERIFY(page.Build(nullptr));
    QCOMPARE(page.Edit(kPrefix)->maxLength(), 30);
    QLineEdit* ss = page.Edit(kTrackRows[0].ssText);
    QCOMPARE(ss->maxLength(), 1);
    QCOMPARE(page.Edit(kTrackRows[1].ssText)->maxLength(), 32767);  // not loaded: no limit
    ss->clear();
    QTest::keyClicks(ss, "abc");
    QCOMPARE(ss->text(), QString("a"));
  }

  void radioGroupsRunFromGroupStartToGroupStart() {
    ScriptedUiServices services;
    TemplateDialog page(ConfigPageTemplate, services);
    QVERIFY(page.Build(nullptr));
    const std::vector<std::vector<const char*>> groups = {
        {kHidCompliant, kSimulateKeyboard}, {kHeadTrack12, kHeadTrack23},
        {kStxEtxNo, kStxEtxYes},           {kSpaceNoChange, kSpaceTrim},
        {kWarnNever, kWarnAnyTrack, kWarnAllTracks},
        {kErrorOutputNo, kErrorOutputYes}, {kStandardMode, kDriverLicenseMode},
    };
    for (const std::vector<const char*>& group : groups) {
      QButtonGroup* buttons = page.RadioGroup(group.front());
      QVERIFY(buttons);
      QVERIFY(buttons->exclusive());
      QCOMPARE(buttons->buttons().size(), qsizetype(group.size()));
      for (size_t i = 0; i < group.size(); ++i) QCOMPARE(buttons->button(int(i)), page.Button(group[i]));
    }
    QVERIFY(!page.RadioGroup(kSimulateKeyboard));  // not the first of its group

    // Clicking checks within the group only.
    page.Button(kHeadTrack12)->click();
    page.Button(kHidCompliant)->click();
    page.Button(kSimulateKeyboard)->click();
    QVERIFY(!Checked(page, kHidCompliant));
    QVERIFY(Checked(page, kHeadTrack12));

    TemplateDialog cardPage(CardTestPageTemplate, services);
    QVERIFY(cardPage.Build(nullptr));
    QCOMPARE(cardPage.RadioGroup(CardTestNames::kShowAscii)->buttons().size(), 3);
  }

  void clickAndChoiceHandlersRunForTheOperatorOnly() {
    ScriptedUiServices services;
    TemplateDialog page(ConfigPageTemplate, services);
    std::vector<std::string> calls;
    page.OnClicked(kPrefixCheck, [&] { calls.push_back("prefix"); });
    page.OnActivated(kTrackEncode, [&] { calls.push_back("encode " + page.WidgetText(kTrackEncode)); });
    QVERIFY(page.Build(nullptr));
    ComboBox* encode = page.Combo(kTrackEncode);
    encode->ReplaceItems({"ISO", "AAMVA"});
    encode->setCurrentIndex(0);
    page.Button(kPrefixCheck)->setChecked(true);
    QVERIFY(calls.empty());  // changes made by code report nothing

    page.Button(kPrefixCheck)->click();
    QTest::keyClick(encode, Qt::Key_Down);
    QCOMPARE(calls, (std::vector<std::string>{"prefix", "encode AAMVA"}));
  }

  void listsCanShowNoSelection() {
    ScriptedUiServices services;
    TemplateDialog page(ConfigPageTemplate, services);
    QVERIFY(page.Build(nullptr));
    ComboBox* keys = page.Combo(kTrackRows[0].startKeyList);
    keys->ReplaceItems({"NULL", "CTL"});
    QCOMPARE(keys->count(), 2);
    QCOMPARE(keys->currentIndex(), -1);
    QCOMPARE(page.WidgetText(kTrackRows[0].startKeyList), std::string());
    keys->setCurrentIndex(1);
    keys->addItem("ESC");
    QCOMPARE(keys->currentIndex(), 1);
    QCOMPARE(page.WidgetText(kTrackRows[0].startKeyList), std::string("CTL"));
    keys->setCurrentIndex(3);  // out of range: the choice is cleared
    QCOMPARE(keys->currentIndex(), -1);
    QCOMPARE(keys->itemText(2), QString("ESC"));
    QCOMPARE(keys->itemText(3), QString());
    keys->setCurrentIndex(0);
    keys->ReplaceItems({"F1"});  // a chosen item does not carry over
    QCOMPARE(keys->currentIndex(), -1);
    QCOMPARE(page.WidgetText(kTrackRows[0].startKeyList), std::string());
    keys->clear();
    QCOMPARE(keys->count(), 0);
    QCOMPARE(keys->currentIndex(), -1);
  }

  void tabControlReportsOnlyTheOperatorsChoice() {
    ScriptedUiServices services;
    TemplateDialog window(MainWindowTemplate, services);
    std::vector<int> changes;
    window.OnActivated(MainNames::kTab, [&] { changes.push_back(window.Tab(MainNames::kTab)->CurrentIndex()); });
    QVERIFY(window.Build(nullptr));
    TabControl* tab = window.Tab(MainNames::kTab);
    QCOMPARE(tab->CurrentIndex(), -1);
    QCOMPARE(tab->InsertTab(0, "Configure"), 0);
    QCOMPARE(tab->InsertTab(1, "MSR Test"), 1);
    QCOMPARE(tab->SetCurrentIndex(1), 0);
    QCOMPARE(tab->SetCurrentIndex(0), 1);
    QCOMPARE(tab->SetCurrentIndex(2), -1);
    QCOMPARE(tab->CurrentIndex(), 0);
    QVERIFY(changes.empty());

    const QRect item1 = tab->TabRect(1);
    QVERIFY(!item1.isEmpty());
    QVERIFY(tab->rect().contains(item1));
    QVERIFY(tab->TabRect(0).right() < item1.left());
    QTest::mouseClick(tab->Bar(), Qt::LeftButton, {}, item1.center() - tab->Bar()->pos());
    QCOMPARE(changes, std::vector<int>{1});
    QVERIFY(tab->TabRect(2).isEmpty());
  }

  void textsOfSeveralLinesKeepCrLf() {
    ScriptedUiServices services;
    TemplateDialog page(CardTestPageTemplate, services);
    QVERIFY(page.Build(nullptr));
    page.SetWidgetText(CardTestNames::kOutput, "Track 1 = A\r\n\r\nTrack 2 = Error\r\n\r\n");
    QCOMPARE(page.MultiLineEdit(CardTestNames::kOutput)->document()->blockCount(), 5);
    QCOMPARE(page.WidgetText(CardTestNames::kOutput), std::string("Track 1 = A\r\n\r\nTrack 2 = Error\r\n\r\n"));

    TemplateDialog window(MainWindowTemplate, services);
    QVERIFY(window.Build(nullptr));
    QCOMPARE(window.Label(MainNames::kLogoText)->text(),
             QString("Wait For Company Image Logo Here\n\nWait For Company Image Logo Here"));
  }

  void colorsReachTheScreen() {
    QCOMPARE(MakeColorRef(255, 128, 0), 0x000080FFu);
    QCOMPARE(ToQColor(MakeColorRef(17, 128, 12)), QColor(17, 128, 12));

    ScriptedUiServices services;
    TemplateDialog page(CardTestPageTemplate, services);
    QVERIFY(page.Build(nullptr));
    page.SetBackgroundColor(Qt::white);
    page.SetWidgetText(CardTestNames::kOutput, "MMMMMMMMMMMMMMMMMMMM");
    page.SetWidgetTextColor(CardTestNames::kOutput, QColor(0, 0, 255));
    page.SetWidgetBackground(CardTestNames::kOutput, Qt::white);
    page.SetWidgetTextColor(CardTestNames::kSwipeStatus, QColor(255, 0, 0));
    page.SetWidgetBackground(CardTestNames::kSwipeStatus, Qt::transparent);

    const QImage shot = page.grab().toImage();
    const auto countPixels = [&](const QRect& area, QRgb rgb) {
      int n = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += (shot.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
      return n;
    };
    const QRect output = page.Control(CardTestNames::kOutput)->geometry();
    QVERIFY(countPixels(output, qRgb(0, 0, 255)) > 0);
    QVERIFY(countPixels(output, qRgb(255, 255, 255)) > output.width() * output.height() / 2);
    const QRect status = page.Control(CardTestNames::kSwipeStatus)->geometry();
    QVERIFY(countPixels(status, qRgb(255, 0, 0)) > 0);
    QVERIFY(countPixels(status, qRgb(255, 255, 255)) > 0);  // the page's white shows through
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
    ScriptedUiServices services;
    TemplateDialog dialog(DecodeOptionTemplate, services);
    QVERIFY(dialog.Build(nullptr));
    const DialogUnits actual(dialog.font());
    QCOMPARE(dialog.Button(DecodeNames::kCancel)->geometry(), actual.ToPixels(135, 181, 63, 20));
    QCOMPARE(dialog.size(), QSize(actual.ToPixelsX(203), actual.ToPixelsY(207)));
  }

  // Every button, check box and radio button shows its whole text, in the
  // template's face and in a wider one standing in for it (DejaVu Sans, the
  // usual face of a system without Liberation Sans): "SS:" lost its colon,
  // and "Any Track Failed" its last letter.
  void buttonTextsFitTheirControls_data() {
    QTest::addColumn<const DialogTemplate*>("layout");
    QTest::addColumn<QString>("face");
    for (const DialogTemplate* layout :
         {&MainWindowTemplate, &ConfigPageTemplate, &CardTestPageTemplate, &DecodeOptionTemplate}) {
      for (const char* face : {layout->fontFace, "DejaVu Sans"}) {
        QTest::addRow("%s, %s", layout->name, face) << layout << QString(face);
      }
    }
  }
  void buttonTextsFitTheirControls() {
    QFETCH(const DialogTemplate*, layout);
    QFETCH(QString, face);
    const QByteArray faceName = face.toUtf8();
    DialogTemplate shown = *layout;
    shown.fontFace = faceName.constData();
    ScriptedUiServices services;
    TemplateDialog dialog(shown, services);
    QVERIFY(dialog.Build(nullptr));
    int buttons = 0;
    QStringList cut;
    for (const BuiltControl& control : dialog.Controls()) {
      const auto* button = qobject_cast<const QAbstractButton*>(control.widget);
      if (button == nullptr || button->text().isEmpty() || (control.entry->style & kHidden)) continue;
      ++buttons;
      const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
      const int room = TextRoom(*button);
      if (textWidth > room) cut << QString("%1 (%2 > %3)").arg(button->text()).arg(textWidth).arg(room);
    }
    QVERIFY(buttons > 0);
    QCOMPARE(cut.join("; "), QString());
  }

  // A button given a text that fits after one that did not is set in its
  // face's own width again.
  void aButtonCondensedForALongTextIsWideAgainForAShortOne() {
    QPushButton button;
    button.resize(80, 24);
    button.setText("A text far too wide for its button");
    CondenseToFit(button);
    QCOMPARE_LT(button.font().stretch(), int(QFont::Unstretched));
    button.setText("OK");
    CondenseToFit(button);
    QCOMPARE(button.font().stretch(), int(QFont::Unstretched));
  }
};

QTEST_MAIN(DialogTest)
#include "test_dialog.moc"
