#include "ui/decode_option_dialog.h"

#include <QPushButton>
#include <string>
#include <string_view>

#include "resources/dialog_ids.h"
#include "settings/track_format.h"
#include "settings/work_param.h"
#include "ui/combo_box.h"
#include "ui/ui_services.h"

namespace tavrel {

namespace {
using DecodeIds::TRACK_LISTS;

constexpr int kBpcBase = 5;  // item i of a BPC list stands for i + 5 bits per character
constexpr const char* kBpcItems[] = {"5", "6", "7"};

// The index of c in the sentinel table for these bits, or -1.
int SentinelIndex(uint8_t bits, SentinelKind kind, char c) {
  const std::string_view chars = SentinelChars(bits, kind);
  const size_t at = chars.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The character of the list's selected item.
uint8_t SelectedChar(const ComboBox& list) {
  const std::string text = list.GetLBText(list.GetCurSel());
  return text.empty() ? 0 : static_cast<uint8_t>(text[0]);
}
}  // namespace

DecodeOptionDialog::DecodeOptionDialog(WorkParam& record, DiagnosticLog log, QWidget* parent)
    : TemplateDialog(IDD_DECODE_OPTION, parent), record_(record), log_(std::move(log)) {
  for (int track = 0; track < 3; ++track) {
    OnSelChange(TRACK_LISTS[track].bpc, [this, track] { OnBpcChange(track); });
  }
  OnClicked(DecodeIds::IDC_APPLY, [this] { OnApply(); });
  OnClicked(DecodeIds::IDC_CANCEL, [this] { EndDialog(IDCANCEL); });
}

ComboBox& DecodeOptionDialog::List(int id) const { return *Combo(id); }

bool DecodeOptionDialog::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  // Not even a focused button takes Enter: Enter does nothing in this dialog.
  for (int id : {DecodeIds::IDC_APPLY, DecodeIds::IDC_CANCEL}) {
    if (auto* button = qobject_cast<QPushButton*>(Button(id))) button->setAutoDefault(false);
  }
  for (const auto& ids : TRACK_LISTS) {
    for (const char* item : kBpcItems) List(ids.bpc).AddString(item);
    for (const char* name : CharSetNames) List(ids.charSet).AddString(name);
  }
  LoadDecodeOptions();
  return true;
}

void DecodeOptionDialog::FillSentinelList(uint8_t bits, SentinelKind kind, ComboBox& list) {
  list.ResetContent();
  for (char c : SentinelChars(bits, kind)) list.AddString(std::string(1, c));
}

void DecodeOptionDialog::LoadDecodeOptions() {
  const WorkParam& record = record_;
  for (int t = 0; t < 3; ++t) {
    List(TRACK_LISTS[t].bpc).SetCurSel(record.BitsPerChar[t] - kBpcBase);
    List(TRACK_LISTS[t].charSet).SetCurSel(record.CharSet[t]);
  }
  for (int t = 0; t < 3; ++t) {
    const uint8_t bits = record.BitsPerChar[t];
    ComboBox& som = List(TRACK_LISTS[t].som);
    FillSentinelList(bits, SentinelKind::Som, som);
    som.SetCurSel(SentinelIndex(bits, SentinelKind::Som, static_cast<char>(DecodeSentinel(bits, record.SomCode[t]))));
  }
  for (int t = 0; t < 3; ++t) {
    const uint8_t bits = record.BitsPerChar[t];
    ComboBox& eom = List(TRACK_LISTS[t].eom);
    FillSentinelList(bits, SentinelKind::Eom, eom);
    eom.SetCurSel(SentinelIndex(bits, SentinelKind::Eom, static_cast<char>(DecodeSentinel(bits, record.EomCode[t]))));
  }
}

void DecodeOptionDialog::OnBpcChange(int track) {
  const auto& ids = TRACK_LISTS[track];
  const uint8_t bits = static_cast<uint8_t>(List(ids.bpc).GetCurSel() + kBpcBase);
  for (const auto& [kind, id] : {std::pair{SentinelKind::Som, ids.som}, std::pair{SentinelKind::Eom, ids.eom}}) {
    ComboBox& list = List(id);
    FillSentinelList(bits, kind, list);
    list.SetCurSel(SentinelIndex(bits, kind, DefaultSentinel(bits, kind)));
  }
}

// Refused, with a message, while any list has no selection: there would be
// no value to write for it.
void DecodeOptionDialog::OnApply() {
  for (const auto& ids : TRACK_LISTS) {
    for (int id : {ids.bpc, ids.charSet, ids.som, ids.eom}) {
      if (List(id).GetCurSel() < 0) {
        Services().MessageBox(this, "Choose a value in every list.", "", MessageIcon::Warning);
        return;
      }
    }
  }
  StoreDecodeOptions();
  EndDialog(IDOK);
}

void DecodeOptionDialog::StoreDecodeOptions() {
  WorkParam& record = record_;
  for (int t = 0; t < 3; ++t) {
    record.BitsPerChar[t] = static_cast<uint8_t>(List(TRACK_LISTS[t].bpc).GetCurSel() + kBpcBase);
  }
  for (int t = 0; t < 3; ++t) {
    record.CharSet[t] = static_cast<uint8_t>(List(TRACK_LISTS[t].charSet).GetCurSel());
  }
  for (int t = 0; t < 3; ++t) {
    record.SomCode[t] = EncodeSentinel(record.BitsPerChar[t], SelectedChar(List(TRACK_LISTS[t].som)));
  }
  for (int t = 0; t < 3; ++t) {
    record.EomCode[t] = EncodeSentinel(record.BitsPerChar[t], SelectedChar(List(TRACK_LISTS[t].eom)));
  }
  log_.HexDump(reinterpret_cast<const uint8_t*>(&record), kWorkParamSize, 5, "User define:");
}

}  // namespace tavrel
