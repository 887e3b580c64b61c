// The "Configure" tab: shows the reader's work parameters, lets the operator
// edit them, and moves them between the page, configuration files and the reader.
//
// The page keeps no copy of the record: ShowWorkParam sets every control from
// CurrentWorkParam and CollectWorkParam writes every control into it. Texts of
// the record are 8-bit characters; the page shows each byte as the Latin-1
// character of that value and writes each such character back as that byte,
// so a record with bytes of 0x80 and above comes back unchanged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "reader/reader_connection.h"
#include "ui/decode_option_dialog.h"
#include "ui/status_line.h"
#include "ui/template_dialog.h"

class ConfigPage : public TemplateDialog {
  Q_OBJECT
 public:
  // Upload, Download and Set Default go to the reader over `connection`.
  ConfigPage(StatusLine& status, ReaderConnection& connection, QWidget* parent = nullptr);

  // Sets every control from CurrentWorkParam.
  void ShowWorkParam();
  // Reads the controls with their limit checks and, when every check passes,
  // writes them over CurrentWorkParam (fields the page does not show keep
  // their bytes). False, with the framework's message shown and the record
  // untouched, when a value fails its check.
  bool CollectWorkParam();
  // Reads the controls and refuses a checked start mark without a key, or of
  // "NULL" or a modifier key without a text ("Wrong combination of the
  // StartMark !"), and a value that fails its limit check (the framework's
  // message): -1 after the message, 0 when the start marks may be used.
  int CheckStartMarks();

  // The five buttons.
  void OnOpenCfg();
  void OnSaveCfg();
  void OnSetDefaultCfg();
  // "Download CFG": writes the page's settings to the reader. The card test
  // page runs the same operation.
  void OnDownloadCfg();
  void OnUploadCfg();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;

 private:
  // The common end of Upload, Download and Set Default: the status text is
  // logged, the controls get the member values back and the status line is
  // shown.
  void Finish();
  // A check box was clicked: the controls are read, and the ones that depend
  // on the box follow its state.
  void OnCheckBox(int boxId, std::initializer_list<int> dependents);
  void OnTrackEncodeChange();

  int CurSel(int listId) const;
  void SetCurSel(int listId, int index);

  StatusLine& status_;
  ReaderConnection& connection_;
  DecodeOptionDialog decodeOption_;

  // Member values exchanged with the controls (DoDataExchange).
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
};
