// The "User Decode Data Type" dialog: for each track the bits per character,
// the character set and the start and end sentinels that the reader uses with
// the decode type "USER". It starts from the record each time it is shown
// and, on "Apply", writes offsets 4 to 15 of it back; nothing else changes.
#pragma once

#include <cstdint>

#include "card/decode_options.h"
#include "diag/log.h"
#include "settings/work_param.h"
#include "ui/template_dialog.h"

namespace tavrel {

class ComboBox;

class DecodeOptionDialog : public TemplateDialog {
  Q_OBJECT
 public:
  // The dialog loads from and stores into `record` (offsets 4 to 15), and
  // logs what it stored in `log`.
  DecodeOptionDialog(WorkParam& record, UiServices& services, DiagnosticLog log, QWidget* parent = nullptr);

  // Empties a SOM or EOM list and fills it with the sentinel characters that
  // suit `bits` bits per character, one character an item.
  static void FillSentinelList(uint8_t bits, SentinelKind kind, ComboBox& list);

 protected:
  // Fills the lists and loads them. Neither button is a default button, so
  // Enter does nothing (it would otherwise accept without writing); only
  // "Apply" accepts, and Escape cancels.
  void SetUp() override;

 private:
  // Selects every list from the record; a value that matches no item
  // leaves its list without a selection.
  void LoadDecodeOptions();
  // A new BPC for the track: its sentinel lists are refilled for it, with the
  // default start sentinel and '?' selected.
  void OnBpcChange(int track);
  // Writes the twelve selections into the record (offsets 4 to 15) and
  // logs the record. Every list has a selection when it runs.
  void StoreDecodeOptions();
  void OnApply();

  ComboBox& List(const char* name) const;

  WorkParam& record_;
  DiagnosticLog log_;
};

}  // namespace tavrel
