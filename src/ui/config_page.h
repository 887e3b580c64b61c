// The "Configure" tab: shows the reader's work parameters, lets the operator
// edit them, and moves them between the page, configuration files and the reader.
//
// The page holds the record it shows: ShowWorkParam sets every widget from
// it and CollectWorkParam writes every widget into it. Texts of
// the record are 8-bit characters; the page shows each byte as the Latin-1
// character of that value and writes each such character back as that byte,
// so a record with bytes of 0x80 and above comes back unchanged, and its
// edits refuse a typed character that has no such byte. The prefix, suffix
// and error characters show a control character as "\x0D" and a backslash as
// "\\", and take those forms back (record_text.h). A text longer than
// its field's typing limit (a 31-byte prefix, a "NULL" start mark of four
// characters) is shown whole and written back whole until the operator
// changes it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "reader/reader_connection.h"
#include "ui/decode_option_dialog.h"
#include "ui/status_line.h"
#include "ui/template_dialog.h"

namespace tavrel {

class ConfigPage : public TemplateDialog {
  Q_OBJECT
 public:
  // Upload, Download and Set Default go to the reader over `connection`;
  // `services` asks the operator and shows the page's messages.
  ConfigPage(StatusLine& status, ReaderConnection& connection, UiServices& services, QWidget* parent = nullptr);

  // The record the page shows and edits (the user decode dialog edits its
  // offsets 4 to 15).
  WorkParam& Record() { return record_; }

  // Sets every widget from the page's record.
  void ShowWorkParam();
  // Reads the widgets with their limit checks and, when every check passes,
  // writes them over the page's record (fields the page does not show keep
  // their bytes). False, with the framework's message shown and the record
  // untouched, when a value fails its check.
  bool CollectWorkParam();
  // Reads the widgets and refuses a checked start mark without a key, or of
  // "NULL" or a modifier key without a text ("Wrong combination of the
  // StartMark !"), and a value that fails its limit check (the framework's
  // message): -1 after the message, 0 when the start marks may be used.
  int CheckStartMarks();

  // True once the operator has changed a widget since the record was last
  // shown, saved to a file or downloaded to the reader.
  bool HasUnsavedEdits() const { return unsavedEdits_; }

  // While the page holds unsaved edits, asks whether they may be lost: the
  // question says the edits were neither saved nor downloaded, then
  // `consequence`. True when there are none or the operator says yes.
  bool MayLoseEdits(std::string_view consequence);

  // The five buttons. Open and Save say on the status line which file they
  // read or wrote, or why they could not; Open names, in orange, the fields
  // of a record outside their encodings (the record is taken all the same).
  // Open asks before it replaces unsaved edits, Save before it replaces a
  // file, and Set Default, with a port open, before it resets the reader.
  void OnOpenCfg();
  void OnSaveCfg();
  void OnSetDefaultCfg();
  // "Download CFG": writes the page's settings to the reader. The card test
  // page runs the same operation.
  void OnDownloadCfg();
  void OnUploadCfg();

 protected:
  void SetUp() override;

 private:
  // The fields below into the widgets, with the edits' typing limits.
  void LoadWidgets();
  // The widgets into the fields below, with their checks: false after the
  // first that failed, whose message has been shown (the fields after it
  // keep their values).
  [[nodiscard]] bool ReadWidgets();
  // The fields as ReadWidgets read them into `record` (bytes the page does
  // not show keep their values).
  void WriteFields(WorkParam& record) const;

  // Sets the status line's text and colour, and what a code in the text
  // means (nothing when it has no code).
  void SetStatus(std::string text, uint32_t color, std::string meaning = {});
  // A failed exchange: the message with ",Ret = " and the code, in red, with
  // the code's meaning.
  void SetFailure(std::string_view message, int code, bool garbled = false);
  // The common end of every button: the status text is logged with the
  // meaning of its code, the widgets get the fields back and the status
  // line is shown.
  void Finish();
  // Edits are noticed as the operator makes them (typing, clicks, choices).
  void WatchForEdits();
  // A check box was clicked: the widgets are read, and the ones that depend
  // on the box follow its state.
  void OnCheckBox(const char* box, std::initializer_list<const char*> dependents);
  void OnTrackEncodeChange();

  int CurrentIndex(const char* list) const;
  void SetCurrentIndex(const char* list, int index);

  StatusLine& status_;
  ReaderConnection& connection_;
  WorkParam record_{};  // the record the page shows and edits
  DecodeOptionDialog decodeOption_;

  // The fields that LoadWidgets shows and ReadWidgets reads.
  int hidMode_ = 0;         // 0 "HID Compliant", 1 "Simulate Keyboard"
  int head_ = 0;            // 0 "On The Track1/2", 1 "On The Track2/3"
  int stxEtx_ = 0;          // 0 "NO", 1 "YES"
  int space_ = 0;           // 0 "No Change", 1 trim, keeping spaceCount_
  int warning_ = 0;         // 0 "Never", 1 "Any Track Failed", 2 "All Tracks Failed"
  int errorOutput_ = 0;     // 0 "NO", 1 "YES"
  int driverLicense_ = 0;   // hidden for the whole run
  uint8_t spaceCount_ = 0;
  bool startMarkCheck_[3] = {};
  std::string startMarkText_[3];
  bool ssCheck_[3] = {};
  std::string ssText_[3];
  bool esCheck_[3] = {};
  std::string esText_[3];
  bool endMarkCheck_[3] = {};
  bool prefixCheck_ = false;
  std::string prefix_;
  bool suffixCheck_ = false;
  std::string suffix_;
  bool errorCharsCheck_ = false;
  std::string errorChars_;
  std::string driverLicenseList_;

  // The texts as ShowWorkParam last showed them from the record: a text longer
  // than its typing limit passes the limit check while it is unchanged.
  std::string shownStartMarkText_[3];
  std::string shownPrefix_;
  std::string shownSuffix_;

  bool unsavedEdits_ = false;
};

}  // namespace tavrel
