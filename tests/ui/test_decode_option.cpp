// The user decode dialog: the lists it opens with, what a new BPC does to a
// track's sentinel lists, the bytes "Apply" writes and how they show again,
// values that match no item, the refused "Apply", and the keys.
#include <QAbstractButton>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <ctime>
#include <memory>
#include <string>

#include "diag/log.h"
#include "resources/widget_names.h"
#include "settings/track_format.h"
#include "settings/work_param.h"
#include "tests/support/test_log.h"
#include "tests/support/test_util.h"
#include "tests/ui/support/scripted_ui_services.h"
#include "ui/combo_box.h"
#include "ui/decode_option_dialog.h"

using namespace tavrel;

using DecodeNames::kTrackLists;

namespace {
QByteArray Bytes(const WorkParam& record) {
  return QByteArray(reinterpret_cast<const char*>(&record), static_cast<qsizetype>(kWorkParamSize));
}

// The selected item's text of each of a track's lists: BPC, CharSet, SOM, EOM.
std::array<std::string, 4> TrackSelection(const TemplateDialog& dialog, int track) {
  const auto& names = kTrackLists[track];
  return {dialog.WidgetText(names.bpc), dialog.WidgetText(names.charSet), dialog.WidgetText(names.som),
          dialog.WidgetText(names.eom)};
}

// The operator chooses an item of a BPC list.
void ChooseBpc(TemplateDialog& dialog, int track, int index) {
  ComboBox* bpc = dialog.Combo(kTrackLists[track].bpc);
  bpc->setCurrentIndex(index);
  Q_EMIT bpc->activated(index);
}

// Selects the item of that text; false when there is none.
bool ChooseItem(TemplateDialog& dialog, const char* name, char c) {
  ComboBox* list = dialog.Combo(name);
  const int index = list->findText(QString(QLatin1Char(c)));
  if (index < 0) return false;
  list->setCurrentIndex(index);
  return list->currentIndex() == index;
}
}  // namespace

class DecodeOptionTest : public QObject {
  Q_OBJECT

  TestLog testLog_;
  LogMark log_{testLog_};
  std::unique_ptr<ScriptedUiServices> services_;
  WorkParam record_{};
  std::unique_ptr<DecodeOptionDialog> dialog_;

  // Shows the dialog with the step as the operator's doing; the dialog's result.
  int Show(ScriptedUiServices::ModalStep step) {
    services_->modalSteps.push_back(std::move(step));
    return dialog_->exec();
  }

 private slots:
  void init() {
    log_ = LogMark(testLog_);
    record_ = DefaultWorkParam();
    services_ = std::make_unique<ScriptedUiServices>();
    dialog_ = std::make_unique<DecodeOptionDialog>(record_, *services_, testLog_.Log());
  }

  void cleanup() {
    dialog_.reset();
    services_.reset();
  }

  void opensWithTheDefaultDecodingAndCancelWritesNothing() {
    const QByteArray before = Bytes(record_);
    std::array<std::array<std::string, 4>, 3> shown;
    std::array<std::array<int, 4>, 3> counts{};
    const int result = Show([&](TemplateDialog& dialog) {
      for (int t = 0; t < 3; ++t) {
        shown[t] = TrackSelection(dialog, t);
        const auto& names = kTrackLists[t];
        counts[t] = {dialog.Combo(names.bpc)->count(), dialog.Combo(names.charSet)->count(),
                     dialog.Combo(names.som)->count(), dialog.Combo(names.eom)->count()};
      }
      QCOMPARE(dialog.windowTitle(), QString("User Decode Data Type"));
      dialog.Button(DecodeNames::kCancel)->click();
    });

    QCOMPARE(result, int(QDialog::Rejected));
    using Texts = std::array<std::string, 4>;
    QCOMPARE(shown[0], (Texts{"7", "IATA", "%", "?"}));
    QCOMPARE(shown[1], (Texts{"5", "ISO", ";", "?"}));
    QCOMPARE(shown[2], (Texts{"5", "ISO", ";", "?"}));
    QCOMPARE(counts[0], (std::array<int, 4>{3, 4, 16, 32}));
    QCOMPARE(counts[1], (std::array<int, 4>{3, 4, 8, 16}));
    QCOMPARE(Bytes(record_), before);
    QVERIFY(log_.Since().find("User define:") == std::string::npos);
  }

  void aNewBpcRefillsOnlyThatTracksSentinels_data() {
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("bpcIndex");
    QTest::addColumn<int>("somCount");
    QTest::addColumn<QString>("som");
    QTest::addColumn<int>("eomCount");
    QTest::newRow("track 1 to 5 bits") << 0 << 0 << 8 << ";" << 16;
    QTest::newRow("track 2 to 6 bits") << 1 << 1 << 16 << "%" << 32;
    QTest::newRow("track 3 to 7 bits") << 2 << 2 << 16 << "%" << 32;
    QTest::newRow("track 1 to 7 bits again") << 0 << 2 << 16 << "%" << 32;
  }

  void aNewBpcRefillsOnlyThatTracksSentinels() {
    QFETCH(int, track);
    QFETCH(int, bpcIndex);
    QFETCH(int, somCount);
    QFETCH(QString, som);
    QFETCH(int, eomCount);
    record_.EomCode[track] = EncodeSentinel(record_.BitsPerChar[track], '=');
    Show([&](TemplateDialog& dialog) {
      std::array<std::array<std::string, 4>, 3> before;
      for (int t = 0; t < 3; ++t) before[t] = TrackSelection(dialog, t);

      ChooseBpc(dialog, track, bpcIndex);

      const auto& names = kTrackLists[track];
      QCOMPARE(dialog.Combo(names.som)->count(), somCount);
      QCOMPARE(QString::fromStdString(dialog.WidgetText(names.som)), som);
      QCOMPARE(dialog.Combo(names.eom)->count(), eomCount);
      QCOMPARE(dialog.WidgetText(names.eom), std::string("?"));
      QCOMPARE(dialog.WidgetText(names.charSet), before[track][1]);
      for (int t = 0; t < 3; ++t) {
        if (t != track) QCOMPARE(TrackSelection(dialog, t), before[t]);
      }
    });
    QVERIFY(log_.Since().find("User define:") == std::string::npos);
  }

  // The bytes "Apply" writes, and the item the next showing selects for them.
  void applyWritesEncodedSentinels_data() {
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("bpcIndex");
    QTest::addColumn<int>("charSet");
    QTest::addColumn<char>("som");
    QTest::addColumn<char>("eom");
    QTest::addColumn<int>("somByte");
    QTest::addColumn<int>("eomByte");
    QTest::addColumn<char>("eomShownAgain");
    QTest::newRow("track 2, 5 bits, ';' and '?'") << 1 << 0 << 3 << ';' << '?' << 0x58 << 0xF8 << '?';
    QTest::newRow("track 1, 7 bits, '%' and '?'") << 0 << 2 << 0 << '%' << '?' << 0x8A << 0x3E << '?';
    QTest::newRow("track 3, 5 bits, '1' and '0'") << 2 << 0 << 2 << '1' << '0' << 0x08 << 0x80 << '0';
    QTest::newRow("track 1, 6 bits, '!' and '<'") << 0 << 1 << 1 << '!' << '<' << 0x04 << 0x70 << '<';
    QTest::newRow("grave accent at 7 bits is a space") << 0 << 2 << 0 << '%' << '`' << 0x8A << 0x80 << ' ';
    QTest::newRow("underscore at 6 bits is '?'") << 2 << 1 << 3 << '%' << '_' << 0x94 << 0xFC << '?';
  }

  void applyWritesEncodedSentinels() {
    QFETCH(int, track);
    QFETCH(int, bpcIndex);
    QFETCH(int, charSet);
    QFETCH(char, som);
    QFETCH(char, eom);
    QFETCH(int, somByte);
    QFETCH(int, eomByte);
    QFETCH(char, eomShownAgain);
    // Every byte outside offsets 4 to 15 differs from the ones Apply writes.
    QByteArray before(kWorkParamSize, '\x5A');
    before.replace(4, 12, Bytes(DefaultWorkParam()).mid(4, 12));
    std::memcpy(&record_, before.constData(), kWorkParamSize);

    const int result = Show([&](TemplateDialog& dialog) {
      const auto& names = kTrackLists[track];
      ChooseBpc(dialog, track, bpcIndex);
      dialog.Combo(names.charSet)->setCurrentIndex(charSet);
      QVERIFY(ChooseItem(dialog, names.som, som));
      QVERIFY(ChooseItem(dialog, names.eom, eom));
      dialog.Button(DecodeNames::kApply)->click();
    });

    QCOMPARE(result, int(QDialog::Accepted));
    QByteArray expected = before;
    expected[4 + track] = static_cast<char>(bpcIndex + 5);
    expected[7 + track] = static_cast<char>(charSet);
    expected[10 + track] = static_cast<char>(somByte);
    expected[13 + track] = static_cast<char>(eomByte);
    QCOMPARE(Bytes(record_).toHex(' '), expected.toHex(' '));
    QCOMPARE(Occurrences(log_.Since(), "User define:"), size_t{1});

    std::array<std::string, 4> shownAgain;
    Show([&](TemplateDialog& dialog) { shownAgain = TrackSelection(dialog, track); });
    QCOMPARE(shownAgain, (std::array<std::string, 4>{std::to_string(bpcIndex + 5), CharSetNames[charSet],
                                                     std::string(1, som), std::string(1, eomShownAgain)}));
  }

  void valuesThatMatchNoItemShowNoSelection() {
    record_.BitsPerChar[0] = 4;  // the 5-bit tables, nothing selected
    record_.CharSet[1] = 4;
    record_.SomCode[2] = EncodeSentinel(5, '0');  // even: not a start sentinel
    std::array<std::array<std::string, 4>, 3> shown;
    int somCount = 0;
    Show([&](TemplateDialog& dialog) {
      for (int t = 0; t < 3; ++t) shown[t] = TrackSelection(dialog, t);
      somCount = dialog.Combo(kTrackLists[0].som)->count();
      for (int t = 0; t < 3; ++t) {
        const auto& names = kTrackLists[t];
        for (const char* name : {names.bpc, names.charSet, names.som, names.eom}) {
          if (dialog.WidgetText(name).empty()) QCOMPARE(dialog.Combo(name)->currentIndex(), -1);
        }
      }
    });
    using Texts = std::array<std::string, 4>;
    QCOMPARE(shown[0], (Texts{"", "IATA", "", ""}));
    QCOMPARE(somCount, 8);
    QCOMPARE(shown[1], (Texts{"5", "", ";", "?"}));
    QCOMPARE(shown[2], (Texts{"5", "ISO", "", "?"}));
  }

  void applyIsRefusedWhileAListHasNoSelection() {
    record_.BitsPerChar[1] = 7;
    record_.SomCode[1] = EncodeSentinel(7, '$');  // '$' is no 7-bit start sentinel
    record_.EomCode[1] = EncodeSentinel(7, '?');
    const QByteArray before = Bytes(record_);
    int finished = 0;
    const int result = Show([&](TemplateDialog& dialog) {
      QObject::connect(&dialog, &QDialog::finished, [&finished] { ++finished; });
      QCOMPARE(dialog.Combo(kTrackLists[1].som)->currentIndex(), -1);
      dialog.Button(DecodeNames::kApply)->click();
      QCOMPARE(finished, 0);
      QCOMPARE(Bytes(record_), before);

      QVERIFY(ChooseItem(dialog, kTrackLists[1].som, '#'));
      dialog.Button(DecodeNames::kApply)->click();
    });

    QCOMPARE(services_->messages.size(), size_t{1});
    QCOMPARE(services_->messages[0].text, std::string("Choose a value in every list."));
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(finished, 1);
    QCOMPARE(record_.SomCode[1], EncodeSentinel(7, '#'));
    QCOMPARE(Occurrences(log_.Since(), "User define:"), size_t{1});
  }

  void enterDoesNothingAndEscapeCancels() {
    record_.CharSet[0] = 2;
    const QByteArray before = Bytes(record_);
    int finished = 0;
    const int result = Show([&](TemplateDialog& dialog) {
      QObject::connect(&dialog, &QDialog::finished, [&finished] { ++finished; });
      dialog.Combo(kTrackLists[0].charSet)->setCurrentIndex(3);
      for (const char* name : {DecodeNames::kApply, DecodeNames::kCancel, kTrackLists[0].bpc}) {
        QTest::keyClick(dialog.Control(name), Qt::Key_Return);
        QTest::keyClick(dialog.Control(name), Qt::Key_Enter, Qt::KeypadModifier);
      }
      QCOMPARE(finished, 0);
      QTest::keyClick(dialog.Control(kTrackLists[0].bpc), Qt::Key_Escape);
      QCOMPARE(finished, 1);
    });

    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(Bytes(record_), before);
    QVERIFY(log_.Since().find("User define:") == std::string::npos);
  }
};

QTEST_MAIN(DecodeOptionTest)
#include "test_decode_option.moc"
