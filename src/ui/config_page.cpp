#include "ui/config_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QString>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "diag/format.h"
#include "resources/dialog_ids.h"
#include "settings/config_file.h"
#include "settings/record_check.h"
#include "settings/track_format.h"
#include "settings/work_param.h"
#include "ui/combo_box.h"
#include "ui/data_exchange.h"
#include "ui/record_text.h"
#include "ui/record_text_validator.h"
#include "ui/text.h"
#include "ui/ui_services.h"

namespace tavrel {

namespace {
using namespace ConfigIds;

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

ConfigPage::ConfigPage(StatusLine& status, ReaderConnection& connection, QWidget* parent)
    : TemplateDialog(IDD_CONFIG_PAGE, parent), status_(status), connection_(connection),
      decodeOption_(record_, connection.Log(), this) {
  OnClicked(IDC_OPEN_CFG, [this] { OnOpenCfg(); });
  OnClicked(IDC_SAVE_CFG, [this] { OnSaveCfg(); });
  OnClicked(IDC_SET_DEFAULT, [this] { OnSetDefaultCfg(); });
  OnClicked(IDC_DOWNLOAD_CFG, [this] { OnDownloadCfg(); });
  OnClicked(IDC_UPLOAD_CFG, [this] { OnUploadCfg(); });

  for (const TrackRowIds& row : TRACK_ROWS) {
    OnClicked(row.startMarkCheck, [this, row] { OnCheckBox(row.startMarkCheck, {row.startKeyList, row.startMarkText}); });
    OnClicked(row.ssCheck, [this, row] { OnCheckBox(row.ssCheck, {row.ssText}); });
    OnClicked(row.esCheck, [this, row] { OnCheckBox(row.esCheck, {row.esText}); });
    OnClicked(row.endMarkCheck, [this, row] { OnCheckBox(row.endMarkCheck, {row.endMarkList}); });
  }
  OnClicked(IDC_PREFIX_CHECK, [this] { OnCheckBox(IDC_PREFIX_CHECK, {IDC_PREFIX}); });
  OnClicked(IDC_SUFFIX_CHECK, [this] { OnCheckBox(IDC_SUFFIX_CHECK, {IDC_SUFFIX}); });
  OnClicked(IDC_ERROR_CHARS_CHECK, [this] { OnCheckBox(IDC_ERROR_CHARS_CHECK, {IDC_ERROR_CHARS}); });

  OnClicked(IDC_SPACE_NO_CHANGE, [this] { EnableItem(IDC_SPACE_COUNT, false); });
  OnClicked(IDC_SPACE_TRIM, [this] { EnableItem(IDC_SPACE_COUNT, true); });
  OnClicked(IDC_STANDARD_MODE, [this] { EnableItem(IDC_DRIVER_LICENSE_LIST, false); });
  OnClicked(IDC_DRIVER_LICENSE_MODE, [this] { EnableItem(IDC_DRIVER_LICENSE_LIST, true); });

  OnSelChange(IDC_TRACK_ENCODE, [this] { OnTrackEncodeChange(); });
}

bool ConfigPage::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  SetBackgroundColor(Qt::white);

  // The driver-licence settings are not part of the record: hidden for good.
  for (int id : {IDC_DRIVER_LICENSE_GROUP, IDC_DRIVER_LICENSE_LABEL, IDC_STANDARD_MODE, IDC_DRIVER_LICENSE_MODE,
                 IDC_DRIVER_LICENSE_LIST}) {
    ShowItem(id, false);
    EnableItem(id, false);
  }

  for (const TrackRowIds& row : TRACK_ROWS) {
    ComboBox* keys = Combo(row.startKeyList);
    keys->ResetContent();
    for (const MarkCode& key : KeyNames) keys->AddString(key.name);
    ComboBox* endMarks = Combo(row.endMarkList);
    endMarks->ResetContent();
    for (const MarkCode& mark : EndMarkNames) endMarks->AddString(mark.name);
  }
  ComboBox* decodeTypes = Combo(IDC_TRACK_ENCODE);
  decodeTypes->ResetContent();
  for (const char* name : DecodeTypeNames) decodeTypes->AddString(name);

  for (const TrackRowIds& row : TRACK_ROWS) {
    for (int id : {row.startMarkText, row.ssText, row.esText}) new RecordTextValidator(Edit(id));
  }
  for (int id : {IDC_PREFIX, IDC_SUFFIX, IDC_ERROR_CHARS}) new RecordTextValidator(Edit(id), TextForm::Escaped);
  WatchForEdits();

  // Without a whole startup file the page starts from the default record,
  // which the load leaves in place; the log tells how many bytes were read.
  static_cast<void>(LoadWorkParamFile(StartupConfigPath(connection_.Log()), record_, connection_.Log()));
  ShowWorkParam();
  return true;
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

void ConfigPage::DoDataExchange(DataExchange& dx) {
  dx.Radio(IDC_HID_COMPLIANT, hidMode_);
  dx.Radio(IDC_HEAD_TRACK12, head_);
  dx.Radio(IDC_STXETX_NO, stxEtx_);
  dx.Radio(IDC_SPACE_NO_CHANGE, space_);
  dx.Radio(IDC_WARN_NEVER, warning_);
  dx.MinMax(warning_, 0, 2);
  dx.Radio(IDC_ERROR_OUTPUT_NO, errorOutput_);
  dx.Radio(IDC_STANDARD_MODE, driverLicense_);
  dx.Number(IDC_SPACE_COUNT, spaceCount_);
  dx.MinMax(static_cast<int>(spaceCount_), 0, kSpaceCountMax);
  for (int t = 0; t < 3; ++t) {
    const TrackRowIds& row = TRACK_ROWS[t];
    dx.Text(row.startMarkText, startMarkText_[t]);
    dx.MaxChars(startMarkText_[t], kMarkCharsMax, shownStartMarkText_[t]);
    dx.Text(row.ssText, ssText_[t]);
    dx.MaxChars(ssText_[t], kMarkCharsMax);
    dx.Text(row.esText, esText_[t]);
    dx.MaxChars(esText_[t], kMarkCharsMax);
  }
  dx.Text(IDC_PREFIX, prefix_);
  dx.MaxChars(prefix_, kPrefixCharsMax, shownPrefix_);
  dx.Text(IDC_SUFFIX, suffix_);
  dx.MaxChars(suffix_, kPrefixCharsMax, shownSuffix_);
  dx.Text(IDC_ERROR_CHARS, errorChars_);
  dx.MaxChars(errorChars_, kErrorCharsMax);
  dx.Text(IDC_DRIVER_LICENSE_LIST, driverLicenseList_);
  dx.MaxChars(driverLicenseList_, kDriverLicenseCharsMax);
  for (int t = 0; t < 3; ++t) {
    const TrackRowIds& row = TRACK_ROWS[t];
    dx.Check(row.startMarkCheck, startMarkCheck_[t]);
    dx.Check(row.ssCheck, ssCheck_[t]);
    dx.Check(row.esCheck, esCheck_[t]);
    dx.Check(row.endMarkCheck, endMarkCheck_[t]);
  }
  dx.Check(IDC_PREFIX_CHECK, prefixCheck_);
  dx.Check(IDC_SUFFIX_CHECK, suffixCheck_);
  dx.Check(IDC_ERROR_CHARS_CHECK, errorCharsCheck_);
}

int ConfigPage::CurSel(int listId) const {
  const ComboBox* list = Combo(listId);
  return list ? list->GetCurSel() : -1;
}

void ConfigPage::SetCurSel(int listId, int index) {
  if (ComboBox* list = Combo(listId)) list->SetCurSel(index);
}

void ConfigPage::ShowWorkParam() {
  const WorkParam& record = record_;

  hidMode_ = record.HidMode == kHidModeCompliant ? 0 : 1;
  stxEtx_ = static_cast<int>(GetOptionField(record, OptionField::StxEtx));
  warning_ = static_cast<int>(GetOptionField(record, OptionField::WarnMode));
  head_ = static_cast<int>(GetOptionField(record, OptionField::HeadPosition));
  errorOutput_ = static_cast<int>(GetOptionField(record, OptionField::SendOnError));

  const uint32_t order = GetOptionField(record, OptionField::TrackOrder);
  SetCurSel(IDC_TRACK_ORDER, TrackOrderIndex(order & 3, (order >> 2) & 3, (order >> 4) & 3));

  if (record.AamvaT3Spaces == kUnset) {
    space_ = 0;
  } else {
    space_ = 1;
    spaceCount_ = record.AamvaT3Spaces;
  }
  EnableItem(IDC_SPACE_COUNT, space_ == 1);

  for (int t = 0; t < 3; ++t) {
    const TrackRowIds& row = TRACK_ROWS[t];
    ShowCharacter(record.OutputSS[t], ssCheck_[t], ssText_[t]);
    EnableItem(row.ssText, ssCheck_[t]);
    ShowCharacter(record.OutputES[t], esCheck_[t], esText_[t]);
    EnableItem(row.esText, esCheck_[t]);
  }

  for (int t = 0; t < 3; ++t) {
    const TrackRowIds& row = TRACK_ROWS[t];
    const StartMarkInfo mark = FindStartMark(t, record);
    startMarkCheck_[t] = mark.keyIndex >= 0;
    if (startMarkCheck_[t]) {
      SetCurSel(row.startKeyList, mark.keyIndex);
      startMarkText_[t] = ShownRecordText(mark.text, TextForm::Plain);
      shownStartMarkText_[t] = startMarkText_[t];
    }
    EnableItem(row.startKeyList, startMarkCheck_[t]);
    EnableItem(row.startMarkText, startMarkCheck_[t]);
  }

  for (int t = 0; t < 3; ++t) {
    const TrackRowIds& row = TRACK_ROWS[t];
    const int endMark = FindEndMark(t, record);
    endMarkCheck_[t] = endMark >= 0;
    if (endMarkCheck_[t]) SetCurSel(row.endMarkList, endMark);
    EnableItem(row.endMarkList, endMarkCheck_[t]);
  }

  ShowAreaText(record.Prefix, kPrefixArea, record.PrefixLength, prefixCheck_, prefix_);
  shownPrefix_ = prefix_;
  EnableItem(IDC_PREFIX, prefixCheck_);
  ShowAreaText(record.Suffix, kSuffixArea, record.SuffixLength, suffixCheck_, suffix_);
  shownSuffix_ = suffix_;
  EnableItem(IDC_SUFFIX, suffixCheck_);
  ShowAreaText(record.ErrorChars, kErrorCharArea, record.ErrorCharLength, errorCharsCheck_, errorChars_);
  EnableItem(IDC_ERROR_CHARS, errorCharsCheck_);

  SetCurSel(IDC_TRACK_ENCODE, ShownDecodeType(record));

  UpdateData(false);
  unsavedEdits_ = false;
}

bool ConfigPage::CollectWorkParam() {
  if (!UpdateData(true)) return false;
  WorkParam& record = record_;

  record.HidMode = hidMode_ == 0 ? kHidModeCompliant : kHidModeKeyboard;
  SetOptionField(record, OptionField::StxEtx, static_cast<uint32_t>(stxEtx_));
  SetOptionField(record, OptionField::WarnMode, static_cast<uint32_t>(warning_));
  SetOptionField(record, OptionField::HeadPosition, static_cast<uint32_t>(head_));
  SetOptionField(record, OptionField::SendOnError, static_cast<uint32_t>(errorOutput_));
  EncodeTrackOrder(CurSel(IDC_TRACK_ORDER), record);
  record.AamvaT3Spaces = space_ == 0 ? kUnset : spaceCount_;

  for (int t = 0; t < 3; ++t) {
    record.OutputSS[t] = CollectCharacter(ssCheck_[t], ssText_[t]);
    record.OutputES[t] = CollectCharacter(esCheck_[t], esText_[t]);
  }

  std::memset(record.StartMark, 0, sizeof record.StartMark);
  std::memset(record.EndMark, 0, sizeof record.EndMark);
  for (int t = 0; t < 3; ++t) {
    const TrackRowIds& row = TRACK_ROWS[t];
    if (startMarkCheck_[t]) {
      SetStartMark(t, CurSel(row.startKeyList), RecordTextBytes(startMarkText_[t], TextForm::Plain), record);
    }
    // A checked box whose list has no selection writes no end mark.
    if (endMarkCheck_[t]) SetEndMark(t, CurSel(row.endMarkList), record);
  }

  CollectAreaText(prefixCheck_, prefix_, record.PrefixLength, record.Prefix, kPrefixArea);
  CollectAreaText(suffixCheck_, suffix_, record.SuffixLength, record.Suffix, kSuffixArea);
  CollectAreaText(errorCharsCheck_, errorChars_, record.ErrorCharLength, record.ErrorChars, kErrorCharArea);

  // With no selection the name is empty, which applies the "ISO" preset.
  const ComboBox* decodeTypes = Combo(IDC_TRACK_ENCODE);
  ApplyDecodePreset(decodeTypes ? decodeTypes->GetLBText(decodeTypes->GetCurSel()) : std::string(), record);
  return true;
}

int ConfigPage::CheckStartMarks() {
  // A value outside its limit has shown the framework's message already.
  if (!UpdateData(true)) return -1;
  for (int t = 0; t < 3; ++t) {
    if (!startMarkCheck_[t]) continue;
    const int key = CurSel(TRACK_ROWS[t].startKeyList);
    const bool needsText = key == 0 || IsModifierKey(key);
    if (key < 0 || (needsText && startMarkText_[t].empty())) {
      Services().MessageBox(this, "Wrong combination of the StartMark !", "", MessageIcon::Warning);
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
      AskSavePath(this, FileDialogRequest{false, kConfigFilter, "DeviceCfg", "cfg"});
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
  if (CheckStartMarks() != 0) return;
  const WorkParam before = record_;
  FillUnset(record_);
  // The "USER" preset writes nothing at offsets 4 to 15: they carry what the
  // user decode dialog set there, not the fill.
  if (CurSel(IDC_TRACK_ENCODE) == kDecodeTypeUser) {
    std::memcpy(record_.BitsPerChar, before.BitsPerChar, sizeof before.BitsPerChar);
    std::memcpy(record_.CharSet, before.CharSet, sizeof before.CharSet);
    std::memcpy(record_.SomCode, before.SomCode, sizeof before.SomCode);
    std::memcpy(record_.EomCode, before.EomCode, sizeof before.EomCode);
  }
  if (!CollectWorkParam()) {
    record_ = before;
    return;
  }
  const ExchangeResult written = connection_.WriteWorkParam(record_);
  const int code = written.CodeOrStatus();
  if (code != 0) {
    SetFailure("Download Setting to the device failed!!", code, written.Garbled);
  } else {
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
  UpdateData(false);
  status_.ShowStatus();
}

void ConfigPage::OnCheckBox(int boxId, std::initializer_list<int> dependents) {
  UpdateData(true);
  const QAbstractButton* box = Button(boxId);
  const bool checked = box && box->isChecked();
  for (int id : dependents) EnableItem(id, checked);
}

void ConfigPage::OnTrackEncodeChange() {
  if (CurSel(IDC_TRACK_ENCODE) != kDecodeTypeUser) return;
  if (decodeOption_.DoModal() == IDOK) {
    connection_.Log().Print("Use User Decode on OK..\n");
  } else {
    connection_.Log().Print("Use User Decode on Cancel..\n");
  }
}

}  // namespace tavrel
