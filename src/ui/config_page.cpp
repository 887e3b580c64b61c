#include "ui/config_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "diag/format.h"
#include "diag/log.h"
#include "resources/widget_names.h"
#include "settings/config_file.h"
#include "settings/record_check.h"
#include "settings/track_format.h"
#include "settings/work_param.h"
#include "ui/combo_box.h"
#include "ui/record_text.h"
#include "ui/record_text_validator.h"
#include "ui/text.h"
#include "ui/ui_services.h"
#include "ui/widget_fields.h"

namespace tavrel {

namespace {
using namespace ConfigNames;

constexpr const char* kConfigFilter = "Config File(*.cfg)|*.cfg;||";
constexpr int kSpaceCountMax = 107;
constexpr int kMarkCharsMax = 1;
constexpr int kPrefixCharsMax = 30;
constexpr int kErrorCharsMax = 10;
constexpr int kDriverLicenseCharsMax = 60;

// One character field (OutputSS, OutputES): a non-zero byte checks the box and
// shows the character; 0 clears the box and leaves the text as it was.
void ShowCharacter(uint8_t value, bool& check, std::string& text) {
  check = value != 0;
  if (check) text = ShownRecordText(std::string_view(reinterpret_cast<const char*>(&value), 1), TextForm::Plain);
}

uint8_t CollectCharacter(bool check, const std::string& text) {
  const std::string bytes = RecordTextBytes(text, TextForm::Plain);
  return check && !bytes.empty() ? static_cast<uint8_t>(bytes[0]) : 0;
}

// A text field with its length byte (Prefix, Suffix, ErrorChars), shown in
// the escaped form: a control character there would not be seen.
void ShowAreaText(const uint8_t* area, size_t areaSize, uint8_t length, bool& check, std::string& text) {
  check = length != 0 && area[0] != 0;
  text = check ? ShownRecordText(RecordText(area, areaSize, length), TextForm::Escaped) : std::string();
}

// A list's items: the names, in order.
QStringList ListItems(std::span<const char* const> names) {
  QStringList items;
  for (const char* name : names) items << ToQString(name);
  return items;
}

QStringList ListItems(std::span<const MarkCode> marks) {
  QStringList items;
  for (const MarkCode& mark : marks) items << ToQString(mark.name);
  return items;
}

// The text's bytes go to the start of the area, without a terminator, and the
// bytes behind them keep their values; an unchecked box or an empty text
// clears the length and the whole area.
void CollectAreaText(bool check, const std::string& text, uint8_t& length, uint8_t* area, size_t areaSize) {
  const std::string bytes = RecordTextBytes(text, TextForm::Escaped);
  if (check && !bytes.empty()) {
    const size_t count = std::min(bytes.size(), areaSize);
    length = static_cast<uint8_t>(count);
    std::memcpy(area, bytes.data(), count);
  } else {
    length = 0;
    std::memset(area, 0, areaSize);
  }
}

std::string WithCode(std::string_view message, int code) {
  return std::string(message) + ",Ret = " + std::to_string(code);
}

// The decode type the page shows for a record: the one its decoding fields
// are recognised as, when that preset would write them just as they are;
// otherwise "USER", which carries offsets 4 to 15 through Save and Download
// unchanged.
int ShownDecodeType(const WorkParam& record) {
  const int index = DecodeTypeIndex(record);
  if (index < 0) return kDecodeTypeUser;
  WorkParam applied = record;
  ApplyDecodePreset(DecodeTypeNames[static_cast<size_t>(index)], applied);
  return std::memcmp(&applied, &record, sizeof record) == 0 ? index : kDecodeTypeUser;
}

// True when the file holds exactly one record that could be read whole.
bool IsWholeRecordFile(const std::string& path, int bytesRead) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return !error && size == kWorkParamSize && bytesRead == static_cast<int>(kWorkParamSize);
}

constexpr const char* kSetDefaultQuestion =
    "Set Default CFG returns every setting of the reader to its default value: the settings it holds now are "
    "lost.\nDo you want to go on?";
constexpr const char* kEditsNotKept =
    "The settings on the Configure page were changed, and neither saved to a file nor downloaded to the reader. ";

// The status line's text for a whole record read from `path`, and what is
// wrong with it: its fields outside their encodings, named as the command
// line names them, each with why in `meaning`.
std::string ReadStatus(const std::string& path, const WorkParam& record, std::string& meaning) {
  const std::vector<RecordFault> faults = CheckRecordEncodings(record);
  std::string text = FormatText("Settings read from %s", path.c_str());
  if (faults.empty()) return text;
  std::string fields;
  for (const RecordFault& fault : faults) {
    fields += (fields.empty() ? "" : ", ") + fault.field;
    meaning += (meaning.empty() ? "" : "; ") + fault.field + ": " + fault.reason;
  }
  return text + ", with fields outside their encodings: " + fields;
}
}  // namespace

ConfigPage::ConfigPage(StatusLine& status, ReaderConnection& connection, UiServices& services, QWidget* parent)
    : TemplateDialog(ConfigPageTemplate, services, parent),
      status_(status),
      connection_(connection),
      decodeOption_(record_, services, connection.Log(), this) {
  OnClicked(kOpenCfg, [this] { OnOpenCfg(); });
  OnClicked(kSaveCfg, [this] { OnSaveCfg(); });
  OnClicked(kSetDefault, [this] { OnSetDefaultCfg(); });
  OnClicked(kDownloadCfg, [this] { OnDownloadCfg(); });
  OnClicked(kUploadCfg, [this] { OnUploadCfg(); });

  for (const TrackRowNames& row : kTrackRows) {
    OnClicked(row.startMarkCheck, [this, row] { OnCheckBox(row.startMarkCheck, {row.startKeyList, row.startMarkText}); });
    OnClicked(row.ssCheck, [this, row] { OnCheckBox(row.ssCheck, {row.ssText}); });
    OnClicked(row.esCheck, [this, row] { OnCheckBox(row.esCheck, {row.esText}); });
    OnClicked(row.endMarkCheck, [this, row] { OnCheckBox(row.endMarkCheck, {row.endMarkList}); });
  }
  OnClicked(kPrefixCheck, [this] { OnCheckBox(kPrefixCheck, {kPrefix}); });
  OnClicked(kSuffixCheck, [this] { OnCheckBox(kSuffixCheck, {kSuffix}); });
  OnClicked(kErrorCharsCheck, [this] { OnCheckBox(kErrorCharsCheck, {kErrorChars}); });

  OnClicked(kSpaceNoChange, [this] { SetWidgetEnabled(kSpaceCount, false); });
  OnClicked(kSpaceTrim, [this] { SetWidgetEnabled(kSpaceCount, true); });
  OnClicked(kStandardMode, [this] { SetWidgetEnabled(kDriverLicenseList, false); });
  OnClicked(kDriverLicenseMode, [this] { SetWidgetEnabled(kDriverLicenseList, true); });

  OnActivated(kTrackEncode, [this] { OnTrackEncodeChange(); });
}

void ConfigPage::SetUp() {
  LoadWidgets();  // the fields' first values, until the record is shown below
  SetBackgroundColor(Qt::white);

  // The driver-licence settings are not part of the record: hidden for good.
  for (const char* name : {kDriverLicenseGroup, kDriverLicenseLabel, kStandardMode, kDriverLicenseMode,
                           kDriverLicenseList}) {
    SetWidgetVisible(name, false);
    SetWidgetEnabled(name, false);
  }

  for (const TrackRowNames& row : kTrackRows) {
    Combo(row.startKeyList)->ReplaceItems(ListItems(KeyNames));
    Combo(row.endMarkList)->ReplaceItems(ListItems(EndMarkNames));
  }
  Combo(kTrackEncode)->ReplaceItems(ListItems(DecodeTypeNames));

  for (const TrackRowNames& row : kTrackRows) {
    for (const char* name : {row.startMarkText, row.ssText, row.esText}) {
      new RecordTextValidator(Edit(name), Services());
    }
  }
  for (const char* name : {kPrefix, kSuffix, kErrorChars}) {
    new RecordTextValidator(Edit(name), Services(), TextForm::Escaped);
  }
  WatchForEdits();

  // Without a whole startup file the page starts from the default record,
  // which the load leaves in place; the log tells how many bytes were read.
  static_cast<void>(LoadWorkParamFile(StartupConfigPath(connection_.Log()), record_, connection_.Log()));
  ShowWorkParam();
}

void ConfigPage::WatchForEdits() {
  const auto edited = [this] { unsavedEdits_ = true; };
  for (const BuiltControl& control : Controls()) {
    QWidget* widget = control.widget;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      connect(edit, &QLineEdit::textEdited, this, edited);
    } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
      connect(list, &QComboBox::activated, this, edited);
    } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
      connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked, this, edited);
    }
  }
}

void ConfigPage::LoadWidgets() {
  LoadRadio(RadioGroup(kHidCompliant), hidMode_);
  LoadRadio(RadioGroup(kHeadTrack12), head_);
  LoadRadio(RadioGroup(kStxEtxNo), stxEtx_);
  LoadRadio(RadioGroup(kSpaceNoChange), space_);
  LoadRadio(RadioGroup(kWarnNever), warning_);
  LoadRadio(RadioGroup(kErrorOutputNo), errorOutput_);
  LoadRadio(RadioGroup(kStandardMode), driverLicense_);
  LoadNumber(Edit(kSpaceCount), spaceCount_);
  for (int t = 0; t < 3; ++t) {
    const TrackRowNames& row = kTrackRows[t];
    LoadText(Edit(row.startMarkText), startMarkText_[t], kMarkCharsMax);
    LoadText(Edit(row.ssText), ssText_[t], kMarkCharsMax);
    LoadText(Edit(row.esText), esText_[t], kMarkCharsMax);
  }
  LoadText(Edit(kPrefix), prefix_, kPrefixCharsMax);
  LoadText(Edit(kSuffix), suffix_, kPrefixCharsMax);
  LoadText(Edit(kErrorChars), errorChars_, kErrorCharsMax);
  LoadText(Edit(kDriverLicenseList), driverLicenseList_, kDriverLicenseCharsMax);
  for (int t = 0; t < 3; ++t) {
    const TrackRowNames& row = kTrackRows[t];
    LoadCheck(Button(row.startMarkCheck), startMarkCheck_[t]);
    LoadCheck(Button(row.ssCheck), ssCheck_[t]);
    LoadCheck(Button(row.esCheck), esCheck_[t]);
    LoadCheck(Button(row.endMarkCheck), endMarkCheck_[t]);
  }
  LoadCheck(Button(kPrefixCheck), prefixCheck_);
  LoadCheck(Button(kSuffixCheck), suffixCheck_);
  LoadCheck(Button(kErrorCharsCheck), errorCharsCheck_);
}

bool ConfigPage::ReadWidgets() {
  FieldReader read(*this);
  read.Radio(RadioGroup(kHidCompliant), hidMode_);
  read.Radio(RadioGroup(kHeadTrack12), head_);
  read.Radio(RadioGroup(kStxEtxNo), stxEtx_);
  read.Radio(RadioGroup(kSpaceNoChange), space_);
  read.Radio(RadioGroup(kWarnNever), warning_);
  read.InRange(Button(kWarnNever), warning_, 0, 2);
  read.Radio(RadioGroup(kErrorOutputNo), errorOutput_);
  read.Radio(RadioGroup(kStandardMode), driverLicense_);
  read.Number(Edit(kSpaceCount), spaceCount_, kSpaceCountMax);
  for (int t = 0; t < 3; ++t) {
    const TrackRowNames& row = kTrackRows[t];
    read.Text(Edit(row.startMarkText), startMarkText_[t], kMarkCharsMax, shownStartMarkText_[t]);
    read.Text(Edit(row.ssText), ssText_[t], kMarkCharsMax);
    read.Text(Edit(row.esText), esText_[t], kMarkCharsMax);
  }
  read.Text(Edit(kPrefix), prefix_, kPrefixCharsMax, shownPrefix_);
  read.Text(Edit(kSuffix), suffix_, kPrefixCharsMax, shownSuffix_);
  read.Text(Edit(kErrorChars), errorChars_, kErrorCharsMax);
  read.Text(Edit(kDriverLicenseList), driverLicenseList_, kDriverLicenseCharsMax);
  for (int t = 0; t < 3; ++t) {
    const TrackRowNames& row = kTrackRows[t];
    read.Check(Button(row.startMarkCheck), startMarkCheck_[t]);
    read.Check(Button(row.ssCheck), ssCheck_[t]);
    read.Check(Button(row.esCheck), esCheck_[t]);
    read.Check(Button(row.endMarkCheck), endMarkCheck_[t]);
  }
  read.Check(Button(kPrefixCheck), prefixCheck_);
  read.Check(Button(kSuffixCheck), suffixCheck_);
  read.Check(Button(kErrorCharsCheck), errorCharsCheck_);
  return !read.Failed();
}

int ConfigPage::CurrentIndex(const char* list) const {
  const ComboBox* combo = Combo(list);
  return combo ? combo->currentIndex() : -1;
}

void ConfigPage::SetCurrentIndex(const char* list, int index) {
  if (ComboBox* combo = Combo(list)) combo->setCurrentIndex(index);
}

void ConfigPage::ShowWorkParam() {
  const WorkParam& record = record_;

  hidMode_ = record.HidMode == kHidModeCompliant ? 0 : 1;
  stxEtx_ = static_cast<int>(GetOptionField(record, OptionField::StxEtx));
  warning_ = static_cast<int>(GetOptionField(record, OptionField::WarnMode));
  head_ = static_cast<int>(GetOptionField(record, OptionField::HeadPosition));
  errorOutput_ = static_cast<int>(GetOptionField(record, OptionField::SendOnError));

  const uint32_t order = GetOptionField(record, OptionField::TrackOrder);
  SetCurrentIndex(kTrackOrder, TrackOrderIndex(order & 3, (order >> 2) & 3, (order >> 4) & 3));

  if (record.AamvaT3Spaces == kUnset) {
    space_ = 0;
  } else {
    space_ = 1;
    spaceCount_ = record.AamvaT3Spaces;
  }
  SetWidgetEnabled(kSpaceCount, space_ == 1);

  for (int t = 0; t < 3; ++t) {
    const TrackRowNames& row = kTrackRows[t];
    ShowCharacter(record.OutputSS[t], ssCheck_[t], ssText_[t]);
    SetWidgetEnabled(row.ssText, ssCheck_[t]);
    ShowCharacter(record.OutputES[t], esCheck_[t], esText_[t]);
    SetWidgetEnabled(row.esText, esCheck_[t]);
  }

  for (int t = 0; t < 3; ++t) {
    const TrackRowNames& row = kTrackRows[t];
    const StartMarkInfo mark = FindStartMark(t, record);
    startMarkCheck_[t] = mark.keyIndex >= 0;
    if (startMarkCheck_[t]) {
      SetCurrentIndex(row.startKeyList, mark.keyIndex);
      startMarkText_[t] = ShownRecordText(mark.text, TextForm::Plain);
      shownStartMarkText_[t] = startMarkText_[t];
    }
    SetWidgetEnabled(row.startKeyList, startMarkCheck_[t]);
    SetWidgetEnabled(row.startMarkText, startMarkCheck_[t]);
  }

  for (int t = 0; t < 3; ++t) {
    const TrackRowNames& row = kTrackRows[t];
    const int endMark = FindEndMark(t, record);
    endMarkCheck_[t] = endMark >= 0;
    if (endMarkCheck_[t]) SetCurrentIndex(row.endMarkList, endMark);
    SetWidgetEnabled(row.endMarkList, endMarkCheck_[t]);
  }

  ShowAreaText(record.Prefix, kPrefixArea, record.PrefixLength, prefixCheck_, prefix_);
  shownPrefix_ = prefix_;
  SetWidgetEnabled(kPrefix, prefixCheck_);
  ShowAreaText(record.Suffix, kSuffixArea, record.SuffixLength, suffixCheck_, suffix_);
  shownSuffix_ = suffix_;
  SetWidgetEnabled(kSuffix, suffixCheck_);
  ShowAreaText(record.ErrorChars, kErrorCharArea, record.ErrorCharLength, errorCharsCheck_, errorChars_);
  SetWidgetEnabled(kErrorChars, errorCharsCheck_);

  SetCurrentIndex(kTrackEncode, ShownDecodeType(record));

  LoadWidgets();
  unsavedEdits_ = false;
}

bool ConfigPage::CollectWorkParam() {
  if (!ReadWidgets()) return false;
  WriteFields(record_);
  return true;
}

void ConfigPage::WriteFields(WorkParam& record) const {
  record.HidMode = hidMode_ == 0 ? kHidModeCompliant : kHidModeKeyboard;
  SetOptionField(record, OptionField::StxEtx, static_cast<uint32_t>(stxEtx_));
  SetOptionField(record, OptionField::WarnMode, static_cast<uint32_t>(warning_));
  SetOptionField(record, OptionField::HeadPosition, static_cast<uint32_t>(head_));
  SetOptionField(record, OptionField::SendOnError, static_cast<uint32_t>(errorOutput_));
  EncodeTrackOrder(CurrentIndex(kTrackOrder), record);
  record.AamvaT3Spaces = space_ == 0 ? kUnset : spaceCount_;

  for (int t = 0; t < 3; ++t) {
    record.OutputSS[t] = CollectCharacter(ssCheck_[t], ssText_[t]);
    record.OutputES[t] = CollectCharacter(esCheck_[t], esText_[t]);
  }

  std::memset(record.StartMark, 0, sizeof record.StartMark);
  std::memset(record.EndMark, 0, sizeof record.EndMark);
  for (int t = 0; t < 3; ++t) {
    const TrackRowNames& row = kTrackRows[t];
    if (startMarkCheck_[t]) {
      SetStartMark(t, CurrentIndex(row.startKeyList), RecordTextBytes(startMarkText_[t], TextForm::Plain), record);
    }
    // A checked box whose list has no selection writes no end mark.
    if (endMarkCheck_[t]) SetEndMark(t, CurrentIndex(row.endMarkList), record);
  }

  CollectAreaText(prefixCheck_, prefix_, record.PrefixLength, record.Prefix, kPrefixArea);
  CollectAreaText(suffixCheck_, suffix_, record.SuffixLength, record.Suffix, kSuffixArea);
  CollectAreaText(errorCharsCheck_, errorChars_, record.ErrorCharLength, record.ErrorChars, kErrorCharArea);

  // With no selection the name is empty, which applies the "ISO" preset.
  const ComboBox* decodeTypes = Combo(kTrackEncode);
  ApplyDecodePreset(decodeTypes ? ToStdString(decodeTypes->currentText()) : std::string(), record);
}

int ConfigPage::CheckStartMarks() {
  // A value outside its limit has shown the framework's message already.
  if (!ReadWidgets()) return -1;
  for (int t = 0; t < 3; ++t) {
    if (!startMarkCheck_[t]) continue;
    const int key = CurrentIndex(kTrackRows[t].startKeyList);
    const bool needsText = key == 0 || IsModifierKey(key);
    if (key < 0 || (needsText && startMarkText_[t].empty())) {
      Services().ShowMessage(this, "Wrong combination of the StartMark !", "", MessageIcon::Warning);
      return -1;
    }
  }
  return 0;
}

bool ConfigPage::MayLoseEdits(std::string_view consequence) {
  return !unsavedEdits_ || Services().Ask(this, kEditsNotKept + std::string(consequence), "");
}

void ConfigPage::OnOpenCfg() {
  const std::optional<std::string> path = Services().FileDialog(this, FileDialogRequest{true, kConfigFilter, "", ""});
  if (!path) return;
  if (!MayLoseEdits(FormatText("Opening %s replaces them.\nDo you want to open it?", path->c_str()))) return;
  const int bytesRead = LoadWorkParamFile(*path, record_, connection_.Log());
  if (IsWholeRecordFile(*path, bytesRead)) {
    // Taken as it is, as always; what the reader would not know is said.
    std::string meaning;
    std::string text = ReadStatus(*path, record_, meaning);
    const uint32_t color = meaning.empty() ? kStatusGreen : kStatusOrange;
    SetStatus(std::move(text), color, std::move(meaning));
  } else {
    // Whatever a file of another size holds, none of it is taken.
    record_ = DefaultWorkParam();
    SetStatus(FormatText("Open CFG File failed!! %s is not a configuration file: the default settings are shown.",
                         path->c_str()),
              kStatusRed);
  }
  ShowWorkParam();
  Finish();
}

void ConfigPage::OnSaveCfg() {
  if (CheckStartMarks() != 0) return;
  const std::optional<std::string> path =
      AskSavePath(Services(), this, FileDialogRequest{false, kConfigFilter, "DeviceCfg", "cfg"});
  if (!path) return;
  if (!CollectWorkParam()) return;
  const SaveResult saved = SaveWorkParamFile(*path, record_, connection_.Log());
  if (saved == SaveResult::Saved) {
    SetStatus(FormatText("Settings saved to %s", path->c_str()), kStatusGreen);
    unsavedEdits_ = false;
  } else if (saved == SaveResult::OpenFailed) {
    SetStatus(FormatText("Save CFG File failed!! %s could not be created.", path->c_str()), kStatusRed);
  } else {
    SetStatus(FormatText("Save CFG File failed!! %s could not be written whole.", path->c_str()), kStatusRed);
  }
  Finish();
}

void ConfigPage::OnUploadCfg() {
  if (connection_.Busy()) return;
  const RecordRead read = connection_.ReadWorkParam();
  if (read.Code != 0) {
    SetFailure("Upload Setting from the device failed!!", read.Code, read.Exchange.Garbled);
  } else {
    record_ = *read.Record;
    SetStatus("Upload Setting from the device success!!", kStatusGreen);
    ShowWorkParam();
  }
  Finish();
}

void ConfigPage::OnDownloadCfg() {
  if (connection_.Busy()) return;
  // Reads the widgets with their checks; nothing is sent when one fails.
  if (CheckStartMarks() != 0) return;
  // The reader gets 0xFF in every byte the page does not set. That fill goes
  // into the record sent, which becomes the page's record only once the
  // reader has taken it: after a failure the page's record takes the widgets
  // as a Save would, and keeps every other byte it had.
  WorkParam sent = record_;
  FillUnset(sent);
  // The "USER" preset writes nothing at offsets 4 to 15: they carry what the
  // user decode dialog set there, not the fill.
  if (CurrentIndex(kTrackEncode) == kDecodeTypeUser) {
    std::memcpy(sent.BitsPerChar, record_.BitsPerChar, sizeof record_.BitsPerChar);
    std::memcpy(sent.CharSet, record_.CharSet, sizeof record_.CharSet);
    std::memcpy(sent.SomCode, record_.SomCode, sizeof record_.SomCode);
    std::memcpy(sent.EomCode, record_.EomCode, sizeof record_.EomCode);
  }
  WriteFields(sent);
  const ExchangeResult written = connection_.WriteWorkParam(sent);
  const int code = written.CodeOrStatus();
  if (code != 0) {
    WriteFields(record_);
    SetFailure("Download Setting to the device failed!!", code, written.Garbled);
  } else {
    record_ = sent;
    SetStatus("Download Setting to the device success!!", kStatusGreen);
    unsavedEdits_ = false;
  }
  Finish();
}

void ConfigPage::OnSetDefaultCfg() {
  if (connection_.Busy()) return;
  // Without a port the command fails at once ("no port is open"): nothing to ask about.
  if (connection_.Link() != LinkKind::None && !Services().Ask(this, kSetDefaultQuestion, "")) return;
  const int code = connection_.RestoreDefaults().CodeOrStatus();
  if (code != 0) {
    SetFailure("Backup Default Setting to the device failed!!", code);
    Finish();
    return;
  }
  std::memset(&record_, 0, sizeof record_);
  OnUploadCfg();
  // Green and "success" even when the read-back failed: the reader tool's own behaviour.
  SetStatus("Backup Default Setting to the device success!!", kStatusGreen);
  Finish();
}

void ConfigPage::SetStatus(std::string text, uint32_t color, std::string meaning) {
  status_.StatusText = std::move(text);
  status_.StatusColor = color;
  status_.StatusMeaning = std::move(meaning);
}

void ConfigPage::SetFailure(std::string_view message, int code, bool garbled) {
  SetStatus(WithCode(message, code), kStatusRed, ExchangeCodeWords(code, garbled));
}

void ConfigPage::Finish() {
  if (status_.StatusMeaning.empty()) {
    connection_.Log().Print("%s\n", status_.StatusText.c_str());
  } else {
    connection_.Log().Print("%s: %s\n", status_.StatusText.c_str(), status_.StatusMeaning.c_str());
  }
  LoadWidgets();
  status_.ShowStatus();
}

void ConfigPage::OnCheckBox(const char* box, std::initializer_list<const char*> dependents) {
  static_cast<void>(ReadWidgets());
  const QAbstractButton* button = Button(box);
  const bool checked = button && button->isChecked();
  for (const char* name : dependents) SetWidgetEnabled(name, checked);
}

void ConfigPage::OnTrackEncodeChange() {
  if (CurrentIndex(kTrackEncode) != kDecodeTypeUser) return;
  if (decodeOption_.exec() == QDialog::Accepted) {
    connection_.Log().Print("Use User Decode on OK..\n");
  } else {
    connection_.Log().Print("Use User Decode on Cancel..\n");
  }
}

}  // namespace tavrel
