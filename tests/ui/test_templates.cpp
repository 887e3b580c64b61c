// Every template builds into the controls its tables list, with the right ids,
// kinds, texts, states and places, and nothing else.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <set>
#include <string>
#include <vector>

#include "resources/dialog_ids.h"
#include "ui/combo_box.h"
#include "ui/tab_control.h"
#include "ui/template_dialog.h"
#include "ui/text.h"

using namespace tavrel;

namespace {
using K = ControlKind;

enum : unsigned { kShown = 0, kIsHidden = 1, kIsDisabled = 2 };
struct Place {
  int x = -1, y = -1, cx = -1, cy = -1;  // -1: not fixed by the tables
};
struct Expected {
  int id;
  K kind;
  const char* text;
  unsigned state = kShown;
  Place place = {};
};

bool IsKind(const QWidget* w, K kind) {
  switch (kind) {
    case K::PushButton: return qobject_cast<const QPushButton*>(w) != nullptr;
    case K::CheckBox: return qobject_cast<const QCheckBox*>(w) != nullptr;
    case K::RadioButton: return qobject_cast<const QRadioButton*>(w) != nullptr;
    case K::GroupBox: return qobject_cast<const QGroupBox*>(w) != nullptr;
    case K::Static: return qobject_cast<const QLabel*>(w) != nullptr;
    case K::Edit:
      return qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QPlainTextEdit*>(w) != nullptr;
    case K::DropDownList: return qobject_cast<const ComboBox*>(w) != nullptr;
    case K::TabControl: return qobject_cast<const TabControl*>(w) != nullptr;
  }
  return false;
}

std::string ShownText(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return FromDisplayLines(label->text());
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return ToStdString(button->text());
  if (auto* group = qobject_cast<const QGroupBox*>(w)) return ToStdString(group->title());
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return ToStdString(edit->text());
  if (auto* box = qobject_cast<const QPlainTextEdit*>(w)) return FromDisplayLines(box->toPlainText());
  return {};
}

// Matches every expected control to a built one and checks that none is left over.
void CheckControls(const TemplateDialog& dialog, const std::vector<Expected>& expected) {
  std::set<const QWidget*> matched;
  for (const Expected& e : expected) {
    const BuiltControl* found = nullptr;
    for (const BuiltControl& c : dialog.Controls()) {
      if (c.entry->id == e.id && c.entry->kind == e.kind && ShownText(c.widget) == e.text &&
          !matched.count(c.widget)) {
        found = &c;
        break;
      }
    }
    const QByteArray what = QByteArray::number(e.id) + " \"" + e.text + "\"";
    QVERIFY2(found, "missing control " + what);
    matched.insert(found->widget);
    QVERIFY2(IsKind(found->widget, e.kind), "wrong widget for " + what);
    if (e.id != IDC_STATIC) QCOMPARE(dialog.Control(e.id), found->widget);
    QCOMPARE(!found->widget->isVisibleTo(const_cast<TemplateDialog*>(&dialog)), bool(e.state & kIsHidden));
    QCOMPARE(!found->widget->isEnabled(), bool(e.state & kIsDisabled));
    if (e.place.x >= 0) {
      const QRect want = dialog.Units().ToPixels(e.place.x, e.place.y, e.place.cx, e.place.cy);
      const QRect got = found->widget->geometry();
      QCOMPARE(got.topLeft(), want.topLeft());
      QCOMPARE(got.width(), want.width());
      // A drop-down list's height in the tables is that of its open list.
      if (e.kind != K::DropDownList) QCOMPARE(got.height(), want.height());
    }
  }
  QCOMPARE(matched.size(), dialog.Controls().size());
}

const QWidget* FindByText(const TemplateDialog& dialog, K kind, const std::string& text) {
  for (const BuiltControl& c : dialog.Controls()) {
    if (c.entry->kind == kind && ShownText(c.widget) == text) return c.widget;
  }
  return nullptr;
}

std::vector<Expected> ConfigPageControls() {
  std::vector<Expected> rows = {
      {1057, K::GroupBox, "USB HID Mode", kShown, {0, 1, 148, 36}},
      {1006, K::RadioButton, "HID Compliant"},
      {1007, K::RadioButton, "Simulate Keyboard"},
      {1056, K::GroupBox, "Magnetic'Head Assemble Mode", kShown, {152, 2, 148, 36}},
      {1008, K::RadioButton, "On The Track1/2"},
      {1009, K::RadioButton, "On The Track2/3"},
      {-1, K::GroupBox, "Track Sequence", kShown, {309, 2, 72, 36}},
      {1002, K::DropDownList, ""},
      {1062, K::GroupBox, "Track Encode", kShown, {385, 2, 72, 36}},
      {1003, K::DropDownList, ""},
      {-1, K::GroupBox, "Tracks Data Respond Format", kShown, {0, 41, 305, 122}},
      {-1, K::GroupBox, "Prefix/Suffix Setting(MAX 30 Char)", kShown, {309, 41, 170, 52}},
      {1027, K::CheckBox, "Prefix:"},
      {1028, K::Edit, ""},
      {1029, K::CheckBox, "Suffix:"},
      {1030, K::Edit, ""},
      {-1, K::GroupBox, "Error Char Setting(MAX 10 Char) ", kShown, {309, 96, 170, 33}},
      {1031, K::CheckBox, ""},
      {1032, K::Edit, ""},
      {-1, K::GroupBox, "LED/Beep Warning When", kShown, {309, 132, 170, 31}},
      {1038, K::RadioButton, "Never"},
      {1039, K::RadioButton, "Any Track Failed"},
      {1040, K::RadioButton, "All Tracks Failed"},
      {1063, K::GroupBox, "AAMVA Track3 'Space Char' Setting", kShown, {0, 167, 272, 31}},
      {1035, K::RadioButton, "No Change"},
      {1036, K::RadioButton, "Trim Space Char Between Data, Remains"},
      {1037, K::Edit, ""},
      {1064, K::Static, "Space."},
      {-1, K::GroupBox, "Use STX(02H)/ETX(03H) ?", kShown, {276, 167, 96, 31}},
      {1033, K::RadioButton, "NO"},
      {1034, K::RadioButton, "YES"},
      {-1, K::GroupBox, "output data when track error", kShown, {376, 167, 103, 30}},
      {1058, K::RadioButton, "NO"},
      {1059, K::RadioButton, "YES"},
      {1060, K::GroupBox, "Driver License Setting", kShown, {0, 202, 372, 40}},
      {1053, K::RadioButton, "Standard Mode"},
      {1054, K::RadioButton, "Driver License Mode"},
      {1061, K::Static, "The List of the supported driver license type :"},
      {1055, K::Edit, ""},
      {-1, K::GroupBox, "", kShown, {484, 0, 77, 248}},
      {1001, K::PushButton, "Open CFG File", kShown, {491, 13, 65, 26}},
      {1004, K::PushButton, "Save CFG File", kShown, {491, 48, 65, 26}},
      {1041, K::PushButton, "Set Default CFG", kShown, {491, 108, 65, 26}},
      {1042, K::PushButton, "Download CFG", kShown, {491, 143, 65, 26}},
      {1043, K::PushButton, "Upload CFG", kShown, {491, 177, 65, 26}},
  };
  const int rowIds[3][9] = {{1044, 1045, 1046, 1010, 1011, 1012, 1013, 1014, 1005},
                            {1047, 1048, 1049, 1015, 1016, 1017, 1018, 1019, 1020},
                            {1050, 1051, 1052, 1021, 1022, 1023, 1024, 1025, 1026}};
  const char* trackGroups[3] = {"Track 1", "Track 2", "Track 3"};
  for (int t = 0; t < 3; ++t) {
    const int* r = rowIds[t];
    rows.push_back({-1, K::GroupBox, trackGroups[t]});
    rows.push_back({r[0], K::CheckBox, "Start Mark:"});
    rows.push_back({r[1], K::DropDownList, ""});
    rows.push_back({r[2], K::Edit, ""});
    rows.push_back({r[3], K::CheckBox, "SS:"});
    rows.push_back({r[4], K::Edit, ""});
    rows.push_back({r[5], K::CheckBox, "ES:"});
    rows.push_back({r[6], K::Edit, ""});
    rows.push_back({r[7], K::CheckBox, "End Mark:"});
    rows.push_back({r[8], K::DropDownList, ""});
  }
  return rows;
}
}  // namespace

class TemplatesTest : public QObject {
  Q_OBJECT
 private slots:
  void mainWindow() {
    TemplateDialog dialog(IDD_TAVREL_DIALOG);
    QVERIFY(dialog.Create(nullptr));
    CheckControls(dialog, {
        {1, K::PushButton, "OK", kIsHidden | kIsDisabled, {525, 7, 50, 14}},
        {2, K::PushButton, "Exit", kShown, {525, 311, 50, 18}},
        {1005, K::Static, "Status:", kShown, {147, 321, 331, 8}},
        {1000, K::TabControl, "", kShown, {7, 38, 568, 266}},
        {1002, K::DropDownList, "", kShown, {32, 315, 48, 30}},
        {-1, K::Static, "Port:", kShown, {7, 321, 19, 8}},
        {1003, K::PushButton, "OpenPort", kShown, {91, 311, 50, 18}},
        {1019, K::Static, "Wait For Company Image Logo Here\r\n\r\nWait For Company Image Logo Here", kShown,
         {166, 7, 220, 40}},
    });
    QVERIFY(qobject_cast<QPushButton*>(dialog.Button(IDCANCEL))->isDefault());
    QVERIFY(!qobject_cast<QPushButton*>(dialog.Button(MainIds::IDC_OPEN_PORT))->isDefault());
    QVERIFY(dialog.Static(MainIds::IDC_LOGO_TEXT)->alignment() & Qt::AlignHCenter);
    QVERIFY(dialog.Static(MainIds::IDC_STATUS)->alignment() & Qt::AlignLeft);
    QCOMPARE(dialog.windowTitle(), QString("Tavrel"));
    QCOMPARE(dialog.size(), QSize(dialog.Units().ToPixelsX(582), dialog.Units().ToPixelsY(336)));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());  // fixed size
    QVERIFY(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
  }

  void configPage() {
    QWidget owner;
    TemplateDialog page(IDD_CONFIG_PAGE);
    QVERIFY(page.Create(&owner));
    QCOMPARE(page.parentWidget(), &owner);
    QVERIFY(!page.isWindow());
    CheckControls(page, ConfigPageControls());

    // The track-order list comes with its items, in order, and nothing selected.
    const ComboBox* order = page.Combo(ConfigIds::IDC_TRACK_ORDER);
    const char* orders[] = {"Track 1",     "Track 2",     "Track 3",     "Track 1/2",   "Track 2/1",
                            "Track 2/3",   "Track 3/2",   "Track 1/2/3", "Track 1/3/2", "Track 2/1/3",
                            "Track 2/3/1", "Track 3/12",  "Track 3/2/1"};
    QCOMPARE(order->GetCount(), 13);
    for (int i = 0; i < 13; ++i) QCOMPARE(order->GetLBText(i), std::string(orders[i]));
    QCOMPARE(order->GetCurSel(), -1);
    QCOMPARE(page.Combo(ConfigIds::IDC_TRACK_ENCODE)->GetCount(), 0);
  }

  // Each control of a group box lies inside it, and every group box lies beneath its controls.
  void configPageGroupsHoldTheirControls() {
    TemplateDialog page(IDD_CONFIG_PAGE);
    QVERIFY(page.Create(nullptr));
    struct Holding {
      const char* group;
      std::vector<int> ids;
    };
    const std::vector<Holding> groups = {
        {"USB HID Mode", {1006, 1007}},
        {"Magnetic'Head Assemble Mode", {1008, 1009}},
        {"Track Sequence", {1002}},
        {"Track Encode", {1003}},
        {"Track 1", {1044, 1045, 1046, 1010, 1011, 1012, 1013, 1014, 1005}},
        {"Track 2", {1047, 1048, 1049, 1015, 1016, 1017, 1018, 1019, 1020}},
        {"Track 3", {1050, 1051, 1052, 1021, 1022, 1023, 1024, 1025, 1026}},
        {"Tracks Data Respond Format", {1044, 1045, 1046, 1010, 1011, 1012, 1013, 1014, 1005, 1047, 1048, 1049,
                                        1015, 1016, 1017, 1018, 1019, 1020, 1050, 1051, 1052, 1021, 1022, 1023,
                                        1024, 1025, 1026}},
        {"Prefix/Suffix Setting(MAX 30 Char)", {1027, 1028, 1029, 1030}},
        {"Error Char Setting(MAX 10 Char) ", {1031, 1032}},
        {"LED/Beep Warning When", {1038, 1039, 1040}},
        {"AAMVA Track3 'Space Char' Setting", {1035, 1036, 1037, 1064}},
        {"Use STX(02H)/ETX(03H) ?", {1033, 1034}},
        {"output data when track error", {1058, 1059}},
        {"Driver License Setting", {1053, 1054, 1061, 1055}},
        {"", {1001, 1004, 1041, 1042, 1043}},
    };
    const QObjectList& stacking = page.children();
    for (const Holding& holding : groups) {
      const QWidget* group = FindByText(page, K::GroupBox, holding.group);
      QVERIFY2(group, holding.group);
      for (int id : holding.ids) {
        const QWidget* control = page.Control(id);
        QVERIFY(control);
        QVERIFY2(group->geometry().contains(control->geometry()),
                 QByteArray(holding.group) + " does not hold " + QByteArray::number(id));
        QVERIFY(stacking.indexOf(const_cast<QWidget*>(group)) < stacking.indexOf(const_cast<QWidget*>(control)));
      }
    }
    // The row's controls sit side by side without covering each other.
    for (const ConfigIds::TrackRowIds& r : ConfigIds::TRACK_ROWS) {
      const int row[] = {r.startMarkCheck, r.startKeyList, r.startMarkText, r.ssCheck,    r.ssText,
                         r.esCheck,        r.esText,       r.endMarkCheck,  r.endMarkList};
      for (size_t i = 0; i + 1 < std::size(row); ++i) {
        QVERIFY(page.Control(row[i])->geometry().right() < page.Control(row[i + 1])->geometry().left());
      }
    }
  }

  void cardTestPage() {
    TemplateDialog page(IDD_CARD_TEST_PAGE);
    QVERIFY(page.Create(nullptr));
    CheckControls(page, {
        {-1, K::Static, "MSR Data\xEF\xBC\x9A", kShown, {2, 9, 37, 8}},
        {1005, K::Static, "Swiping Card.......Count:", kShown, {65, 9, 191, 8}},
        {1006, K::RadioButton, "Show As ASCII ", kShown, {263, 9, 65, 10}},
        {1007, K::RadioButton, "Show As Hex", kShown, {331, 9, 58, 10}},
        {1008, K::RadioButton, "Decoded", kShown, {392, 9, 44, 10}},
        {1065, K::PushButton, "Downlaod CFG", kShown, {397, 5, 84, 21}},
        {1016, K::PushButton, "Clear", kShown, {502, 5, 50, 21}},
        {1018, K::Edit, "", kShown, {4, 33, 555, 172}},
        {1009, K::Static, "", kShown, {4, 209, 555, 8}},
        {-1, K::Static, "Keyboard swipe:", kShown, {4, 224, 54, 8}},
        {1010, K::Edit, "", kShown, {60, 222, 250, 12}},
        {1011, K::CheckBox, "Show card numbers", kShown, {318, 223, 80, 10}},
        {1012, K::PushButton, "Save swipes\xE2\x80\xA6", kShown, {497, 220, 55, 16}},
        {1013, K::Static, "", kShown, {4, 239, 555, 8}},
    });
    const QPlainTextEdit* output = page.MultiLineEdit(CardTestIds::IDC_OUTPUT);
    QVERIFY(output);
    QVERIFY(!output->isReadOnly());
    QCOMPARE(output->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(output->focusPolicy(), Qt::StrongFocus);

    // The controls the operator sees lie apart and inside the page (the
    // download button is hidden by the page itself).
    std::vector<QRect> seen;
    for (const BuiltControl& c : page.Controls()) {
      if (c.entry->id == CardTestIds::IDC_DOWNLOAD_CFG) continue;
      const QRect r = c.widget->geometry();
      QVERIFY2(page.rect().contains(r), c.entry->text);
      for (const QRect& other : seen) QVERIFY2(!other.intersects(r), c.entry->text);
      seen.push_back(r);
    }
  }

  void decodeOptionDialog() {
    TemplateDialog dialog(IDD_DECODE_OPTION);
    QVERIFY(dialog.Create(nullptr));
    std::vector<Expected> rows;
    const int groupY[3] = {4, 64, 122};
    const int lists[3][4][3] = {{{1002, 29, 14}, {1003, 133, 14}, {1005, 29, 35}, {1020, 133, 34}},
                                {{1026, 29, 76}, {1004, 133, 76}, {1006, 29, 94}, {1007, 133, 94}},
                                {{1008, 29, 133}, {1009, 133, 133}, {1010, 29, 153}, {1011, 133, 153}}};
    const char* groups[3] = {"Track 1", "Track 2", "Track 3"};
    const char* labels[4] = {"BPC:", "CharSet:", "SOM:", "EOM:"};
    for (int t = 0; t < 3; ++t) {
      rows.push_back({-1, K::GroupBox, groups[t], kShown, {3, groupY[t], 195, 52}});
      for (int l = 0; l < 4; ++l) {
        rows.push_back({-1, K::Static, labels[l]});
        rows.push_back({lists[t][l][0], K::DropDownList, "", kShown, {lists[t][l][1], lists[t][l][2], 57, 30}});
      }
    }
    rows.push_back({1016, K::PushButton, "Apply", kShown, {67, 181, 63, 20}});
    rows.push_back({1017, K::PushButton, "Cancel", kShown, {135, 181, 63, 20}});
    CheckControls(dialog, rows);

    // Labels stand left of their lists: "BPC:" and "SOM:" at x 9, the others at x 98.
    for (const BuiltControl& c : dialog.Controls()) {
      if (c.entry->kind != K::Static) continue;
      const std::string text = ShownText(c.widget);
      const int x = (text == "BPC:" || text == "SOM:") ? 9 : 98;
      QCOMPARE(c.widget->x(), dialog.Units().ToPixelsX(x));
    }
    QVERIFY(!qobject_cast<QPushButton*>(dialog.Button(DecodeIds::IDC_APPLY))->isDefault());
    QVERIFY(!qobject_cast<QPushButton*>(dialog.Button(DecodeIds::IDC_CANCEL))->isDefault());
    QCOMPARE(dialog.windowTitle(), QString("User Decode Data Type"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));  // no system menu, no close box
  }

  void unknownTemplateBuildsNothing() {
    TemplateDialog dialog(999);
    QVERIFY(!dialog.Create(nullptr));
    QCOMPARE(dialog.DoModal(), -1);
    QVERIFY(dialog.Controls().empty());
  }

  void aWindowIsBuiltOnce() {
    TemplateDialog page(IDD_CARD_TEST_PAGE);
    QVERIFY(page.Create(nullptr));
    QVERIFY(!page.Create(nullptr));
    QCOMPARE(page.Controls().size(), size_t{14});
  }
};

QTEST_MAIN(TemplatesTest)
#include "test_templates.moc"
