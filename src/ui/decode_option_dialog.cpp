#include "ui/decode_option_dialog.h"

#include <QPushButton>
#include <QStringList>
#include <span>
#include <string>
#include <string_view>

#include "diag/log.h"
#include "resources/widget_names.h"
#include "settings/track_format.h"
#include "settings/work_param.h"
#include "ui/combo_box.h"
#include "ui/text.h"
#include "ui/ui_services.h"

namespace tavrel {

namespace {
using namespace DecodeNames;

constexpr int kBpcBase = 5;  // item i of a BPC list stands for i + 5 bits per character
constexpr const char* kBpcItems[] = {"5", "6", "7"};

// The index of c in the sentinel table for these bits, or -1.
int SentinelIndex(uint8_t bits, SentinelKind kind, char c) {
  const std::string_view chars = SentinelChars(bits, kind);
  const size_t at = chars.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The character of the list's chosen item.
uint8_t SelectedChar(const ComboBox& list) {
  const std::string text = ToStdString(list.currentText());
  return text.empty() ? 0 : static_cast<uint8_t>(text[0]);
}

QStringList Items(std::span<const char* const> names) {
  QStringList items;
  for (const char* name : names) items << ToQString(name);
  return items;
}
}  // namespace

DecodeOptionDialog::DecodeOptionDialog(WorkParam& record, UiServices& services, DiagnosticLog log, QWidget* parent)
    : TemplateDialog(DecodeOptionTemplate, services, parent), record_(record), log_(std::move(log)) {
  for (int track = 0; track < 3; ++track) {
    OnActivated(kTrackLists[track].bpc, [this, track] { OnBpcChange(track); });
  }
  OnClicked(kApply, [this] { OnApply(); });
  OnClicked(kCancel, [this] { reject(); });
}

ComboBox& DecodeOptionDialog::List(const char* name) const { return *Combo(name); }

void DecodeOptionDialog::SetUp() {
  // Not even a focused button takes Enter: Enter does nothing in this dialog.
  for (const char* name : {kApply, kCancel}) {
    if (auto* button = qobject_cast<QPushButton*>(Button(name))) button->setAutoDefault(false);
  }
  for (const auto& names : kTrackLists) {
    List(names.bpc).ReplaceItems(Items(kBpcItems));
    List(names.charSet).ReplaceItems(Items(CharSetNames));
  }
  LoadDecodeOptions();
}

void DecodeOptionDialog::FillSentinelList(uint8_t bits, SentinelKind kind, ComboBox& list) {
  QStringList items;
  for (char c : SentinelChars(bits, kind)) items << ToQString(std::string_view(&c, 1));
  list.ReplaceItems(items);
}

void DecodeOptionDialog::LoadDecodeOptions() {
  const WorkParam& record = record_;
  for (int t = 0; t < 3; ++t) {
    List(kTrackLists[t].bpc).setCurrentIndex(record.BitsPerChar[t] - kBpcBase);
    List(kTrackLists[t].charSet).setCurrentIndex(record.CharSet[t]);
  }
  for (int t = 0; t < 3; ++t) {
    const uint8_t bits = record.BitsPerChar[t];
    ComboBox& som = List(kTrackLists[t].som);
    FillSentinelList(bits, SentinelKind::Som, som);
    const auto shown = static_cast<char>(DecodeSentinel(bits, record.SomCode[t]));
    som.setCurrentIndex(SentinelIndex(bits, SentinelKind::Som, shown));
  }
  for (int t = 0; t < 3; ++t) {
    const uint8_t bits = record.BitsPerChar[t];
    ComboBox& eom = List(kTrackLists[t].eom);
    FillSentinelList(bits, SentinelKind::Eom, eom);
    const auto shown = static_cast<char>(DecodeSentinel(bits, record.EomCode[t]));
    eom.setCurrentIndex(SentinelIndex(bits, SentinelKind::Eom, shown));
  }
}

void DecodeOptionDialog::OnBpcChange(int track) {
  const auto& names = kTrackLists[track];
  const uint8_t bits = static_cast<uint8_t>(List(names.bpc).currentIndex() + kBpcBase);
  for (const auto& [kind, name] : {std::pair{SentinelKind::Som, names.som}, std::pair{SentinelKind::Eom, names.eom}}) {
    ComboBox& list = List(name);
    FillSentinelList(bits, kind, list);
    list.setCurrentIndex(SentinelIndex(bits, kind, DefaultSentinel(bits, kind)));
  }
}

// Refused, with a message, while any list has no selection: there would be
// no value to write for it.
void DecodeOptionDialog::OnApply() {
  for (const auto& names : kTrackLists) {
    for (const char* name : {names.bpc, names.charSet, names.som, names.eom}) {
      if (List(name).currentIndex() < 0) {
        Services().ShowMessage(this, "Choose a value in every list.", "", MessageIcon::Warning);
        return;
      }
    }
  }
  StoreDecodeOptions();
  accept();
}

void DecodeOptionDialog::StoreDecodeOptions() {
  WorkParam& record = record_;
  for (int t = 0; t < 3; ++t) {
    record.BitsPerChar[t] = static_cast<uint8_t>(List(kTrackLists[t].bpc).currentIndex() + kBpcBase);
  }
  for (int t = 0; t < 3; ++t) {
    record.CharSet[t] = static_cast<uint8_t>(List(kTrackLists[t].charSet).currentIndex());
  }
  for (int t = 0; t < 3; ++t) {
    record.SomCode[t] = EncodeSentinel(record.BitsPerChar[t], SelectedChar(List(kTrackLists[t].som)));
  }
  for (int t = 0; t < 3; ++t) {
    record.EomCode[t] = EncodeSentinel(record.BitsPerChar[t], SelectedChar(List(kTrackLists[t].eom)));
  }
  log_.HexDump(reinterpret_cast<const uint8_t*>(&record), kWorkParamSize, 5, "User define:");
}

}  // namespace tavrel
