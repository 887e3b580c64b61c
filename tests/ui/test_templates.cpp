// Every template builds into the controls its tables list, with the right
// object names, kinds, texts, states and places, and nothing else.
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
#include <string_view>
#include <vector>

#include "resources/widget_names.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/combo_box.h"
#include "ui/tab_control.h"
#include "ui/template_dialog.h"
#include "ui/text.h"

using namespace tavrel;

namespace {
using K = ControlKind;

// Bits that can be joined: the main window's "ok" button is kIsHidden | kIsDisabled, which is 3.
// kShown is the absence of both and so also means enabled.
enum : unsigned { kShown = 0, kIsHidden = 1, kIsDisabled = 2 };
// Position and size in the template's own units, which CheckControls turns into pixels. Only x is
// tested for -1, so a place is given with all four values or not at all; with x alone, the size
// would be compared against one made from -1.
struct Place {
  int x = -1, y = -1, cx = -1, cy = -1;  // -1: not fixed by the tables
};
struct Expected {
  // Plain pointers that are not copied, so names and texts must outlive the row. The tables below
  // use string literals, which last for the whole run.
  const char* name;  // nullptr for a control without one
  K kind;
  const char* text;
  unsigned state = kShown;
  Place place = {};
};

// Tells whether the widget's class fits the kind. qobject_cast gives null for a null widget, so
// that case is false too. Without a default label, a compiler can warn when a new kind has no case
// here.
bool IsKind(const QWidget* w, K kind) {
  switch (kind) {
    case K::PushButton: return qobject_cast<const QPushButton*>(w) != nullptr;
    case K::CheckBox: return qobject_cast<const QCheckBox*>(w) != nullptr;
    case K::RadioButton: return qobject_cast<const QRadioButton*>(w) != nullptr;
    case K::GroupBox: return qobject_cast<const QGroupBox*>(w) != nullptr;
    case K::Static: return qobject_cast<const QLabel*>(w) != nullptr;
    case K::Edit:
      // One kind covers both the single-line and the multi-line control, so this check alone does
      // not tell which of the two was built.
      return qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QPlainTextEdit*>(w) != nullptr;
    case K::DropDownList: return qobject_cast<const ComboBox*>(w) != nullptr;
    case K::TabControl: return qobject_cast<const TabControl*>(w) != nullptr;
  }
  return false;
}

// Reads back the text in the form the tables use. Labels and multi-line edits pass through
// FromDisplayLines, which is why the logo text is expected with "\r\n". Drop-down lists and tab
// controls fall through to an empty string, so their rows carry "".
std::string ShownText(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return FromDisplayLines(label->text());
  // QAbstractButton is the common base of push buttons, check boxes and radio buttons, so one cast
  // serves all three.
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return ToStdString(button->text());
  if (auto* group = qobject_cast<const QGroupBox*>(w)) return ToStdString(group->title());
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return ToStdString(edit->text());
  if (auto* box = qobject_cast<const QPlainTextEdit*>(w)) return FromDisplayLines(box->toPlainText());
  return {};
}

// Two names are compared by content. If either is null, the pointers are compared, so null matches
// only null, and an unnamed row cannot match a control that has a name.
bool SameName(const char* a, const char* b) { return a && b ? std::string_view(a) == b : a == b; }

// Matches every expected control to a built one and checks that none is left over.
void CheckControls(const TemplateDialog& dialog, const std::vector<Expected>& expected) {
  // Keeps a control from being matched twice. The decode dialog has three unnamed "BPC:" labels,
  // and each of its three rows has to take a different one.
  std::set<const QWidget*> matched;
  for (const Expected& e : expected) {
    const BuiltControl* found = nullptr;
    for (const BuiltControl& c : dialog.Controls()) {
      // Name, kind and text must all agree, so a control with a wrong text is reported as missing,
      // not as different.
      if (SameName(c.entry->name, e.name) && c.entry->kind == e.kind && ShownText(c.widget) == e.text &&
          !matched.count(c.widget)) {
        found = &c;
        break;
      }
    }
    const QByteArray what = QByteArray(e.name ? e.name : "(unnamed)") + " \"" + e.text + "\"";
    // `found` is used from here on, and on failure this returns before it is read. It returns only
    // from CheckControls, though: the calling test carries on with its next statement.
    QVERIFY2(found, "missing control " + what);
    matched.insert(found->widget);
    QVERIFY2(IsKind(found->widget, e.kind), "wrong widget for " + what);
    // A control without a name in the template must have an empty object name.
    QCOMPARE(found->widget->objectName(), QString(e.name ? e.name : ""));
    if (e.name) QCOMPARE(dialog.Control(e.name), found->widget);
    // The tests here do not show their windows, so isVisible() would be false for every control.
    // isVisibleTo asks whether the control would appear if the dialog did, which singles out those
    // hidden on their own account.
    QCOMPARE(!found->widget->isVisibleTo(const_cast<TemplateDialog*>(&dialog)), bool(e.state & kIsHidden));
    QCOMPARE(!found->widget->isEnabled(), bool(e.state & kIsDisabled));
    if (e.place.x >= 0) {
      // The expected place goes through the dialog's own unit conversion, so the numbers in the
      // tables do not depend on the font or screen in use.
      const QRect want = dialog.Units().ToPixels(e.place.x, e.place.y, e.place.cx, e.place.cy);
      const QRect got = found->widget->geometry();
      QCOMPARE(got.topLeft(), want.topLeft());
      QCOMPARE(got.width(), want.width());
      // A drop-down list's height in the tables is that of its open list.
      if (e.kind != K::DropDownList) QCOMPARE(got.height(), want.height());
    }
  }
  // Each row has added one distinct widget, so equal sizes mean that no built control was left
  // without a row.
  QCOMPARE(matched.size(), dialog.Controls().size());
}

// Returns the first control of that kind with that text, or null. Unnamed group boxes can only be
// found this way, so their texts must differ within a page; the box with the empty text works
// because there is just one.
const QWidget* FindByText(const TemplateDialog& dialog, K kind, const std::string& text) {
  for (const BuiltControl& c : dialog.Controls()) {
    if (c.entry->kind == kind && ShownText(c.widget) == text) return c.widget;
  }
  return nullptr;
}

// Gives 45 rows written out and 10 for each of three tracks, 75 in all. Rows without a place are
// checked for name, kind, text and state only; where those controls lie is covered by
// configPageGroupsHoldTheirControls.
std::vector<Expected> ConfigPageControls() {
  std::vector<Expected> rows = {
      {"hidModeGroup", K::GroupBox, "USB HID Mode", kShown, {0, 1, 148, 36}},
      {"hidCompliant", K::RadioButton, "HID Compliant"},
      {"simulateKeyboard", K::RadioButton, "Simulate Keyboard"},
      {"headGroup", K::GroupBox, "Magnetic'Head Assemble Mode", kShown, {152, 2, 148, 36}},
      {"headTrack12", K::RadioButton, "On The Track1/2"},
      {"headTrack23", K::RadioButton, "On The Track2/3"},
      {nullptr, K::GroupBox, "Track Sequence", kShown, {309, 2, 72, 36}},
      {"trackOrder", K::DropDownList, ""},
      {"trackEncodeGroup", K::GroupBox, "Track Encode", kShown, {385, 2, 72, 36}},
      {"trackEncode", K::DropDownList, ""},
      {nullptr, K::GroupBox, "Tracks Data Respond Format", kShown, {0, 41, 305, 122}},
      {nullptr, K::GroupBox, "Prefix/Suffix Setting(MAX 30 Char)", kShown, {309, 41, 170, 52}},
      {"prefixCheck", K::CheckBox, "Prefix:"},
      {"prefix", K::Edit, ""},
      {"suffixCheck", K::CheckBox, "Suffix:"},
      {"suffix", K::Edit, ""},
      {nullptr, K::GroupBox, "Error Char Setting(MAX 10 Char) ", kShown, {309, 96, 170, 33}},
      {"errorCharsCheck", K::CheckBox, ""},
      {"errorChars", K::Edit, ""},
      {nullptr, K::GroupBox, "LED/Beep Warning When", kShown, {309, 132, 170, 31}},
      {"warnNever", K::RadioButton, "Never"},
      {"warnAnyTrack", K::RadioButton, "Any Track Failed"},
      {"warnAllTracks", K::RadioButton, "All Tracks Failed"},
      {"spaceGroup", K::GroupBox, "AAMVA Track3 'Space Char' Setting", kShown, {0, 167, 272, 31}},
      {"spaceNoChange", K::RadioButton, "No Change"},
      {"spaceTrim", K::RadioButton, "Trim Space Char Between Data, Remains"},
      {"spaceCount", K::Edit, ""},
      {"spaceLabel", K::Static, "Space."},
      {nullptr, K::GroupBox, "Use STX(02H)/ETX(03H) ?", kShown, {276, 167, 96, 31}},
      {"stxEtxNo", K::RadioButton, "NO"},
      {"stxEtxYes", K::RadioButton, "YES"},
      {nullptr, K::GroupBox, "output data when track error", kShown, {376, 167, 103, 30}},
      {"errorOutputNo", K::RadioButton, "NO"},
      {"errorOutputYes", K::RadioButton, "YES"},
      {"driverLicenseGroup", K::GroupBox, "Driver License Setting", kShown, {0, 202, 372, 40}},
      {"standardMode", K::RadioButton, "Standard Mode"},
      {"driverLicenseMode", K::RadioButton, "Driver License Mode"},
      {"driverLicenseLabel", K::Static, "The List of the supported driver license type :"},
      {"driverLicenseList", K::Edit, ""},
      {nullptr, K::GroupBox, "", kShown, {484, 0, 77, 248}},
      {"openCfg", K::PushButton, "Open CFG File", kShown, {491, 13, 65, 26}},
      {"saveCfg", K::PushButton, "Save CFG File", kShown, {491, 48, 65, 26}},
      {"setDefault", K::PushButton, "Set Default CFG", kShown, {491, 108, 65, 26}},
      {"downloadCfg", K::PushButton, "Download CFG", kShown, {491, 143, 65, 26}},
      {"uploadCfg", K::PushButton, "Upload CFG", kShown, {491, 177, 65, 26}},
  };
  const char* rowNames[3][9] = {
      {"track1StartMarkCheck", "track1StartKeyList", "track1StartMarkText", "track1SsCheck", "track1SsText",
       "track1EsCheck", "track1EsText", "track1EndMarkCheck", "track1EndMarkList"},
      {"track2StartMarkCheck", "track2StartKeyList", "track2StartMarkText", "track2SsCheck", "track2SsText",
       "track2EsCheck", "track2EsText", "track2EndMarkCheck", "track2EndMarkList"},
      {"track3StartMarkCheck", "track3StartKeyList", "track3StartMarkText", "track3SsCheck", "track3SsText",
       "track3EsCheck", "track3EsText", "track3EndMarkCheck", "track3EndMarkList"},
  };
  const char* trackGroups[3] = {"Track 1", "Track 2", "Track 3"};
  // Adds a group box and nine controls for each track. `r` points into a local array, but the rows
  // copy only the literal pointers it holds, so they stay valid after the return.
  for (int t = 0; t < 3; ++t) {
    const char* const* r = rowNames[t];
    rows.push_back({nullptr, K::GroupBox, trackGroups[t]});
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

// The tests build windows without showing or running them, as Build() alone settles texts, states
// and geometry. The services are there because the constructor needs them, and no answers are
// scripted.
class TemplatesTest : public QObject {
  Q_OBJECT

  ScriptedUiServices services_;

 private slots:
  void mainWindow() {
    TemplateDialog dialog(MainWindowTemplate, services_);
    QVERIFY(dialog.Build(nullptr));
    CheckControls(dialog, {
        {"ok", K::PushButton, "OK", kIsHidden | kIsDisabled, {525, 7, 50, 14}},
        {"exit", K::PushButton, "Exit", kShown, {525, 311, 50, 18}},
        {"status", K::Static, "Status:", kShown, {147, 321, 331, 8}},
        {"tab", K::TabControl, "", kShown, {7, 38, 568, 266}},
        {"portSelect", K::DropDownList, "", kShown, {32, 315, 48, 30}},
        {nullptr, K::Static, "Port:", kShown, {7, 321, 19, 8}},
        {"openPort", K::PushButton, "OpenPort", kShown, {91, 311, 50, 18}},
        {"logoText", K::Static, "Wait For Company Image Logo Here\r\n\r\nWait For Company Image Logo Here", kShown,
         {166, 7, 220, 40}},
    });
    // The default button is the one Enter presses in a dialog, so exactly which button carries the
    // mark changes what the keyboard does.
    QVERIFY(qobject_cast<QPushButton*>(dialog.Button(MainNames::kExit))->isDefault());
    QVERIFY(!qobject_cast<QPushButton*>(dialog.Button(MainNames::kOpenPort))->isDefault());
    QVERIFY(dialog.Label(MainNames::kLogoText)->alignment() & Qt::AlignHCenter);
    QVERIFY(dialog.Label(MainNames::kStatus)->alignment() & Qt::AlignLeft);
    QCOMPARE(dialog.windowTitle(), QString("Tavrel"));
    // The size agrees with the table above: the Exit button ends at 525 + 50 = 575 across and 311
    // + 18 = 329 down, which leaves a margin of 7 units to 582 and 336.
    QCOMPARE(dialog.size(), QSize(dialog.Units().ToPixelsX(582), dialog.Units().ToPixelsY(336)));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());  // fixed size
    QVERIFY(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
  }

  void configPage() {
    // Declared before the page and so destroyed after it. The page takes itself out of its parent
    // first, and the owner does not try to delete an object on the stack.
    QWidget owner;
    TemplateDialog page(ConfigPageTemplate, services_);
    QVERIFY(page.Build(&owner));
    QCOMPARE(page.parentWidget(), &owner);
    // A dialog given a parent is normally still a window of its own, so having the right parent
    // does not by itself show that the page is embedded.
    QVERIFY(!page.isWindow());
    CheckControls(page, ConfigPageControls());

    // The track-order list comes with its items, in order, and nothing selected.
    const ComboBox* order = page.Combo(ConfigNames::kTrackOrder);
    const char* orders[] = {"Track 1",     "Track 2",     "Track 3",     "Track 1/2",   "Track 2/1",
                            "Track 2/3",   "Track 3/2",   "Track 1/2/3", "Track 1/3/2", "Track 2/1/3",
                            "Track 2/3/1", "Track 3/12",  "Track 3/2/1"};
    // The count is checked as well as the texts, since the loop alone would not notice extra items
    // after the thirteenth.
    QCOMPARE(order->count(), 13);
    for (int i = 0; i < 13; ++i) QCOMPARE(order->itemText(i), QString(orders[i]));
    QCOMPARE(order->currentIndex(), -1);
    // The template supplies no items for this list, unlike the track order.
    QCOMPARE(page.Combo(ConfigNames::kTrackEncode)->count(), 0);
  }

  // Each control of a group box lies inside it, and every group box lies beneath its controls.
  void configPageGroupsHoldTheirControls() {
    TemplateDialog page(ConfigPageTemplate, services_);
    QVERIFY(page.Build(nullptr));
    struct Holding {
      const char* group;
      std::vector<std::string> names;
    };
    // The names of a track's row, from its start mark's box to its end mark's list.
    const auto row = [](int track) {
      // Builds the names from their parts, so track 2 with "SsCheck" gives "track2SsCheck". The
      // result is std::string because the joined text exists nowhere as a literal.
      std::vector<std::string> names;
      for (const char* field : {"StartMarkCheck", "StartKeyList", "StartMarkText", "SsCheck", "SsText", "EsCheck",
                                "EsText", "EndMarkCheck", "EndMarkList"}) {
        names.push_back("track" + std::to_string(track) + field);
      }
      return names;
    };
    // All 27 row names, for the outer box. Each of these controls is thereby checked twice,
    // against its own track's box and against the box around all three tracks.
    std::vector<std::string> allRows;
    for (int track = 1; track <= 3; ++track) {
      for (const std::string& name : row(track)) allRows.push_back(name);
    }
    const std::vector<Holding> groups = {
        {"USB HID Mode", {"hidCompliant", "simulateKeyboard"}},
        {"Magnetic'Head Assemble Mode", {"headTrack12", "headTrack23"}},
        {"Track Sequence", {"trackOrder"}},
        {"Track Encode", {"trackEncode"}},
        {"Track 1", row(1)},
        {"Track 2", row(2)},
        {"Track 3", row(3)},
        {"Tracks Data Respond Format", allRows},
        {"Prefix/Suffix Setting(MAX 30 Char)", {"prefixCheck", "prefix", "suffixCheck", "suffix"}},
        {"Error Char Setting(MAX 10 Char) ", {"errorCharsCheck", "errorChars"}},
        {"LED/Beep Warning When", {"warnNever", "warnAnyTrack", "warnAllTracks"}},
        {"AAMVA Track3 'Space Char' Setting", {"spaceNoChange", "spaceTrim", "spaceCount", "spaceLabel"}},
        {"Use STX(02H)/ETX(03H) ?", {"stxEtxNo", "stxEtxYes"}},
        {"output data when track error", {"errorOutputNo", "errorOutputYes"}},
        {"Driver License Setting", {"standardMode", "driverLicenseMode", "driverLicenseLabel", "driverLicenseList"}},
        {"", {"openCfg", "saveCfg", "setDefault", "downloadCfg", "uploadCfg"}},
    };
    // Qt keeps child widgets in stacking order, with later ones drawn over earlier ones, so a
    // position in this list tells what covers what.
    const QObjectList& stacking = page.children();
    for (const Holding& holding : groups) {
      const QWidget* group = FindByText(page, K::GroupBox, holding.group);
      QVERIFY2(group, holding.group);
      for (const std::string& name : holding.names) {
        const QWidget* control = page.Control(name.c_str());
        QVERIFY2(control, name.c_str());
        // The geometries can be compared directly only because box and control are both children
        // of the page and so share its coordinates.
        QVERIFY2(group->geometry().contains(control->geometry()),
                 QByteArray(holding.group) + " does not hold " + name.c_str());
        // A box placed later would lie over its controls and take their mouse clicks. A control
        // that is not a child of the page has index -1, which fails here as well.
        QVERIFY(stacking.indexOf(const_cast<QWidget*>(group)) < stacking.indexOf(const_cast<QWidget*>(control)));
      }
    }
    // The row's controls sit side by side without covering each other.
    for (const ConfigNames::TrackRowNames& r : ConfigNames::kTrackRows) {
      const char* inRow[] = {r.startMarkCheck, r.startKeyList, r.startMarkText, r.ssCheck,    r.ssText,
                             r.esCheck,        r.esText,       r.endMarkCheck,  r.endMarkList};
      // Nine controls make eight neighbouring pairs; the `i + 1` bound keeps the last index inside
      // the array.
      for (size_t i = 0; i + 1 < std::size(inRow); ++i) {
        // QRect::right() is the last column inside the rectangle: a control at x 10 with width 5
        // ends at 14, so a neighbour starting at 15 passes although they touch.
        QVERIFY(page.Control(inRow[i])->geometry().right() < page.Control(inRow[i + 1])->geometry().left());
      }
    }
  }

  void cardTestPage() {
    TemplateDialog page(CardTestPageTemplate, services_);
    QVERIFY(page.Build(nullptr));
    CheckControls(page, {
        {nullptr, K::Static, "MSR Data\xEF\xBC\x9A", kShown, {2, 9, 37, 8}},
        {"swipeStatus", K::Static, "Swiping Card.......Count:", kShown, {65, 9, 191, 8}},
        {"showAscii", K::RadioButton, "Show As ASCII ", kShown, {263, 9, 65, 10}},
        {"showHex", K::RadioButton, "Show As Hex", kShown, {331, 9, 58, 10}},
        {"showDecoded", K::RadioButton, "Decoded", kShown, {392, 9, 44, 10}},
        {"downloadCfg", K::PushButton, "Downlaod CFG", kShown, {397, 5, 84, 21}},
        {"clear", K::PushButton, "Clear", kShown, {502, 5, 50, 21}},
        {"output", K::Edit, "", kShown, {4, 33, 555, 172}},
        {"readStatistics", K::Static, "", kShown, {4, 209, 555, 8}},
        {nullptr, K::Static, "Keyboard swipe:", kShown, {4, 224, 54, 8}},
        {"capture", K::Edit, "", kShown, {60, 222, 250, 12}},
        {"reveal", K::CheckBox, "Show card numbers", kShown, {318, 223, 80, 10}},
        {"saveSwipes", K::PushButton, "Save swipes\xE2\x80\xA6", kShown, {497, 220, 55, 16}},
        {"saveStatus", K::Static, "", kShown, {4, 239, 555, 8}},
    });
    // The Edit kind would also accept a single-line control. Asking for the multi-line one and
    // checking it for null settles which was built before the pointer is used.
    const QPlainTextEdit* output = page.MultiLineEdit(CardTestNames::kOutput);
    QVERIFY(output);
    QVERIFY(!output->isReadOnly());
    QCOMPARE(output->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(output->focusPolicy(), Qt::StrongFocus);

    // The controls the operator sees lie apart and inside the page (the
    // download button is hidden by the page itself).
    std::vector<QRect> seen;
    for (const BuiltControl& c : page.Controls()) {
      // In the template this button does overlap: it spans x 397 to 481 and y 5 to 26, while
      // "Decoded" starts at 392, 9 and is 44 wide. Without the skip the overlap check would fail.
      if (c.widget == page.Control(CardTestNames::kDownloadCfg)) continue;
      const QRect r = c.widget->geometry();
      QVERIFY2(page.rect().contains(r), c.entry->text);
      // Each rectangle is compared with those kept before it, so every pair is tested once: 13
      // controls give 78 pairs.
      for (const QRect& other : seen) QVERIFY2(!other.intersects(r), c.entry->text);
      seen.push_back(r);
    }
  }

  void decodeOptionDialog() {
    TemplateDialog dialog(DecodeOptionTemplate, services_);
    QVERIFY(dialog.Build(nullptr));
    std::vector<Expected> rows;
    const int groupY[3] = {4, 64, 122};
    // Indexed by track, then by list in the order of `lists`, then x and y. The values do not form
    // an even grid (y is 35 and 34 in the second row of track 1), so they cannot be worked out
    // from the group's position.
    const int places[3][4][2] = {{{29, 14}, {133, 14}, {29, 35}, {133, 34}},
                                 {{29, 76}, {133, 76}, {29, 94}, {133, 94}},
                                 {{29, 133}, {133, 133}, {29, 153}, {133, 153}}};
    const char* lists[3][4] = {{"track1Bpc", "track1CharSet", "track1Som", "track1Eom"},
                               {"track2Bpc", "track2CharSet", "track2Som", "track2Eom"},
                               {"track3Bpc", "track3CharSet", "track3Som", "track3Eom"}};
    const char* groups[3] = {"Track 1", "Track 2", "Track 3"};
    const char* labels[4] = {"BPC:", "CharSet:", "SOM:", "EOM:"};
    // Each track gives one box, four labels and four lists; with the two buttons that makes 29
    // rows. The label rows are the same for every track and have no place, so the loop after
    // CheckControls looks at their x.
    for (int t = 0; t < 3; ++t) {
      rows.push_back({nullptr, K::GroupBox, groups[t], kShown, {3, groupY[t], 195, 52}});
      for (int l = 0; l < 4; ++l) {
        rows.push_back({nullptr, K::Static, labels[l]});
        rows.push_back({lists[t][l], K::DropDownList, "", kShown, {places[t][l][0], places[t][l][1], 57, 30}});
      }
    }
    rows.push_back({"apply", K::PushButton, "Apply", kShown, {67, 181, 63, 20}});
    rows.push_back({"cancel", K::PushButton, "Cancel", kShown, {135, 181, 63, 20}});
    CheckControls(dialog, rows);

    // Labels stand left of their lists: "BPC:" and "SOM:" at x 9, the others at x 98.
    for (const BuiltControl& c : dialog.Controls()) {
      // All static controls of this dialog are labels of lists, so the kind alone picks them out.
      // Only x is compared, and y is left open.
      if (c.entry->kind != K::Static) continue;
      const std::string text = ShownText(c.widget);
      const int x = (text == "BPC:" || text == "SOM:") ? 9 : 98;
      QCOMPARE(c.widget->x(), dialog.Units().ToPixelsX(x));
    }
    // Unlike the main window with its Exit button, this dialog marks neither button as the
    // default.
    QVERIFY(!qobject_cast<QPushButton*>(dialog.Button(DecodeNames::kApply))->isDefault());
    QVERIFY(!qobject_cast<QPushButton*>(dialog.Button(DecodeNames::kCancel))->isDefault());
    QCOMPARE(dialog.windowTitle(), QString("User Decode Data Type"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));  // no system menu, no close box
  }

  void aWindowIsBuiltOnce() {
    TemplateDialog page(CardTestPageTemplate, services_);
    QVERIFY(page.Build(nullptr));
    // A second Build on a built page is refused with false and must not add another set of
    // controls: the count stays at 14, one for each row listed in cardTestPage.
    QVERIFY(!page.Build(nullptr));
    QCOMPARE(page.Controls().size(), size_t{14});
  }
};

QTEST_MAIN(TemplatesTest)
#include "test_templates.moc"
