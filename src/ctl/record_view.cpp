#include "ctl/record_view.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "diag/text_escape.h"
#include "settings/record_check.h"
#include "settings/track_format.h"

namespace {

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

std::string Unknown(const std::string& what) { return "unknown (" + what + ")"; }

class FieldList {
 public:
  void Word(std::string key, std::string label, const std::string& word) {
    Add(std::move(key), std::move(label), word, JsonString(word));
  }
  void Number(std::string key, std::string label, unsigned value) {
    Add(std::move(key), std::move(label), std::to_string(value), std::to_string(value));
  }
  void Flag(std::string key, std::string label, bool on) {
    Add(std::move(key), std::move(label), on ? "on" : "off", on ? "true" : "false");
  }
  void None(std::string key, std::string label) { Add(std::move(key), std::move(label), "none", "null"); }
  // Bytes from the record: quoted and escaped in plain text, escaped in JSON.
  void Bytes(std::string key, std::string label, const std::string& bytes) {
    Add(std::move(key), std::move(label), QuotedBytes(bytes), JsonString(EscapeBytes(bytes)));
  }
  void Add(std::string key, std::string label, std::string text, std::string json) {
    fields_.push_back({std::move(key), std::move(label), std::move(text), std::move(json), {}});
  }
  // Marks the field of this key as outside its encoding.
  void MarkInvalid(const std::string& key, std::string why) {
    for (RecordField& field : fields_) {
      if (field.key == key) field.invalid = std::move(why);
    }
  }
  std::vector<RecordField> Take() { return std::move(fields_); }

 private:
  std::vector<RecordField> fields_;
};

void DescribeOptions(const WorkParam& record, FieldList& fields) {
  const uint32_t code = GetOptionField(record, OptionField::TrackOrder);
  const int order = TrackOrderIndex(code & 3, (code >> 2) & 3, (code >> 4) & 3);
  fields.Word("TrackOrder", "Track order",
              order >= 0 ? TrackOrderList[static_cast<size_t>(order)].text : Unknown("code " + std::to_string(code)));

  static constexpr std::array<const char*, 3> kWarnModes{"never", "any track failed", "all tracks failed"};
  const uint32_t warn = GetOptionField(record, OptionField::WarnMode);
  fields.Word("WarnMode", "Warn mode", warn < kWarnModes.size() ? kWarnModes[warn] : Unknown(std::to_string(warn)));
  fields.Word("HeadPosition", "Head position",
              GetOptionField(record, OptionField::HeadPosition) != 0 ? "tracks 2/3" : "tracks 1/2");
  fields.Flag("StxEtx", "STX/ETX", GetOptionField(record, OptionField::StxEtx) != 0);
  fields.Flag("IsoAamvaAuto", "ISO/AAMVA auto", GetOptionField(record, OptionField::IsoAamvaAuto) != 0);
  fields.Flag("SendOnError", "Send on error", GetOptionField(record, OptionField::SendOnError) != 0);
}

// An encoded sentinel as its character, when it is one for the track's bits
// per character (it encodes back to the same byte, parity included).
void Sentinel(FieldList& fields, std::string key, std::string label, uint8_t bits, uint8_t code) {
  const uint8_t c = DecodeSentinel(bits, code);
  if (CharacterOffset(bits) != 0 && EncodeSentinel(bits, c) == code) {
    fields.Bytes(std::move(key), std::move(label), std::string(1, static_cast<char>(c)));
  } else {
    fields.Word(std::move(key), std::move(label), Unknown(Hex(code)));
  }
}

void OutputChar(FieldList& fields, std::string key, std::string label, uint8_t c) {
  if (c == 0) {
    fields.None(std::move(key), std::move(label));
  } else {
    fields.Bytes(std::move(key), std::move(label), std::string(1, static_cast<char>(c)));
  }
}

void DescribeTrack(const WorkParam& record, int track, FieldList& fields) {
  const auto t = static_cast<size_t>(track);
  const std::string key = "Track" + std::to_string(track + 1);
  const std::string label = "Track " + std::to_string(track + 1) + " ";
  const uint8_t bits = record.BitsPerChar[t];

  fields.Number(key + "BitsPerChar", label + "bits per char", bits);
  const uint8_t set = record.CharSet[t];
  fields.Word(key + "CharSet", label + "char set",
              set < CharSetNames.size() ? CharSetNames[set] : Unknown(std::to_string(set)));
  Sentinel(fields, key + "StartSentinel", label + "start sentinel", bits, record.SomCode[t]);
  Sentinel(fields, key + "EndSentinel", label + "end sentinel", bits, record.EomCode[t]);
  OutputChar(fields, key + "OutputSS", label + "output SS", record.OutputSS[t]);
  OutputChar(fields, key + "OutputES", label + "output ES", record.OutputES[t]);

  const StartMarkInfo start = FindStartMark(track, record);
  if (start.keyIndex < 0) {
    fields.None(key + "StartMarkKey", label + "start mark key");
  } else {
    fields.Word(key + "StartMarkKey", label + "start mark key", KeyNames[static_cast<size_t>(start.keyIndex)].name);
  }
  fields.Bytes(key + "StartMarkText", label + "start mark text", start.text);

  const int end = FindEndMark(track, record);
  if (end == -1) {
    fields.None(key + "EndMark", label + "end mark");
  } else if (end >= 0) {
    fields.Word(key + "EndMark", label + "end mark", EndMarkNames[static_cast<size_t>(end)].name);
  } else {
    std::string bytes;
    for (const uint8_t b : record.EndMark[t]) bytes += (bytes.empty() ? "" : " ") + Hex(b);
    fields.Word(key + "EndMark", label + "end mark", Unknown(bytes));
  }
}

void DescribeTexts(const WorkParam& record, FieldList& fields) {
  fields.Bytes("Prefix", "Prefix", RecordText(record.Prefix, kPrefixArea, record.PrefixLength));
  fields.Bytes("Suffix", "Suffix", RecordText(record.Suffix, kSuffixArea, record.SuffixLength));
  fields.Bytes("ErrorChars", "Error chars", RecordText(record.ErrorChars, kErrorCharArea, record.ErrorCharLength));
}

void DescribeModes(const WorkParam& record, FieldList& fields) {
  const uint8_t mode = record.HidMode;
  if (mode == kHidModeCompliant) {
    fields.Word("HidMode", "HID mode", "HID compliant");
  } else if (mode == kHidModeKeyboard) {
    fields.Word("HidMode", "HID mode", "keyboard emulation");
  } else {
    // Shown as keyboard emulation, like any value but HID compliant; the byte
    // tells such a record apart from one that says so explicitly.
    fields.Word("HidMode", "HID mode", "keyboard emulation (" + Hex(mode) + ")");
  }
  if (record.AamvaT3Spaces == kUnset) {
    fields.Add("AamvaT3Spaces", "AAMVA track 3 spaces", "no change", "null");
  } else {
    fields.Add("AamvaT3Spaces", "AAMVA track 3 spaces", "keep " + std::to_string(record.AamvaT3Spaces),
               std::to_string(record.AamvaT3Spaces));
  }
  fields.Add("Spare", "Spare", Hex(record.Spare), std::to_string(record.Spare));
}

// The key of the field that shows a checked item.
std::string KeyOf(const RecordFault& fault) {
  const std::string track = "Track" + std::to_string(fault.track + 1);
  switch (fault.item) {
    case RecordItem::TrackOrder:
      return "TrackOrder";
    case RecordItem::WarnMode:
      return "WarnMode";
    case RecordItem::BitsPerChar:
      return track + "BitsPerChar";
    case RecordItem::CharSet:
      return track + "CharSet";
    case RecordItem::StartSentinel:
      return track + "StartSentinel";
    case RecordItem::EndSentinel:
      return track + "EndSentinel";
    case RecordItem::HidMode:
      return "HidMode";
    case RecordItem::PrefixLength:
      return "Prefix";
    case RecordItem::SuffixLength:
      return "Suffix";
    case RecordItem::StartMark:
      return track + "StartMarkKey";
    case RecordItem::EndMark:
      return track + "EndMark";
    case RecordItem::ErrorCharLength:
      return "ErrorChars";
  }
  return {};
}

void MarkFaults(const WorkParam& record, FieldList& fields) {
  for (const RecordFault& fault : CheckRecordEncodings(record)) {
    // A text's length byte is shown with its text.
    const bool length = fault.item == RecordItem::PrefixLength || fault.item == RecordItem::SuffixLength ||
                        fault.item == RecordItem::ErrorCharLength;
    fields.MarkInvalid(KeyOf(fault), length ? "length " + fault.reason : fault.reason);
  }
}

// The record's members in order of their offsets, closed by the record's end.
struct Member {
  size_t offset;
  const char* name;
};

constexpr std::array<Member, 19> kMembers{{
    {offsetof(WorkParam, Options), "Options"},
    {offsetof(WorkParam, BitsPerChar), "BitsPerChar"},
    {offsetof(WorkParam, CharSet), "CharSet"},
    {offsetof(WorkParam, SomCode), "SomCode"},
    {offsetof(WorkParam, EomCode), "EomCode"},
    {offsetof(WorkParam, OutputSS), "OutputSS"},
    {offsetof(WorkParam, OutputES), "OutputES"},
    {offsetof(WorkParam, AamvaT3Spaces), "AamvaT3Spaces"},
    {offsetof(WorkParam, HidMode), "HidMode"},
    {offsetof(WorkParam, PrefixLength), "PrefixLength"},
    {offsetof(WorkParam, Prefix), "Prefix"},
    {offsetof(WorkParam, SuffixLength), "SuffixLength"},
    {offsetof(WorkParam, Suffix), "Suffix"},
    {offsetof(WorkParam, StartMark), "StartMark"},
    {offsetof(WorkParam, EndMark), "EndMark"},
    {offsetof(WorkParam, Spare), "Spare"},
    {offsetof(WorkParam, ErrorCharLength), "ErrorCharLength"},
    {offsetof(WorkParam, ErrorChars), "ErrorChars"},
    {kWorkParamSize, ""},
}};

const char* MemberAt(size_t offset) {
  for (size_t i = 0; i + 1 < kMembers.size(); ++i) {
    if (offset < kMembers[i + 1].offset) return kMembers[i].name;
  }
  return "";
}

}  // namespace

std::vector<RecordField> DescribeRecord(const WorkParam& record) {
  FieldList fields;
  DescribeOptions(record, fields);
  for (int track = 0; track < 3; ++track) DescribeTrack(record, track, fields);
  const int decodeType = DecodeTypeIndex(record);
  fields.Word("DecodeType", "Decode type",
              decodeType >= 0 ? DecodeTypeNames[static_cast<size_t>(decodeType)] : "user-defined");
  DescribeTexts(record, fields);
  DescribeModes(record, fields);
  MarkFaults(record, fields);
  return fields.Take();
}

std::string RecordAsText(const std::vector<RecordField>& fields, const std::string& linePrefix) {
  size_t width = 0;
  for (const RecordField& field : fields) width = std::max(width, field.label.size() + 1);
  std::string text;
  for (const RecordField& field : fields) {
    const std::string label = field.label + ":";
    text += linePrefix + label + std::string(width - label.size() + 1, ' ') + field.text;
    text += (field.invalid.empty() ? "" : "  [invalid: " + field.invalid + "]") + "\n";
  }
  return text;
}

std::string RecordAsJson(const std::vector<RecordField>& fields) {
  std::string json = "{";
  std::string invalid;
  for (const RecordField& field : fields) {
    if (json.size() > 1) json += ",";
    json += JsonString(field.key) + ":" + field.json;
    if (!field.invalid.empty()) invalid += (invalid.empty() ? "" : ",") + JsonString(field.key) + ":" + JsonString(field.invalid);
  }
  if (!invalid.empty()) json += ",\"Invalid\":{" + invalid + "}";
  return json + "}";
}

std::vector<FieldChange> DiffRecords(const WorkParam& before, const WorkParam& after) {
  const std::vector<RecordField> a = DescribeRecord(before);
  const std::vector<RecordField> b = DescribeRecord(after);
  std::vector<FieldChange> changes;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i].text != b[i].text) changes.push_back({a[i], b[i]});
  }
  return changes;
}

std::string ChangesAsText(const std::vector<FieldChange>& changes) {
  std::string text;
  for (const FieldChange& change : changes) {
    text += change.before.label + ": " + change.before.text + " -> " + change.after.text + "\n";
  }
  return text;
}

std::string ChangesAsJson(const std::vector<FieldChange>& changes) {
  std::string json = "{";
  for (const FieldChange& change : changes) {
    if (json.size() > 1) json += ",";
    json += JsonString(change.before.key) + ":{\"a\":" + change.before.json + ",\"b\":" + change.after.json + "}";
  }
  return json + "}";
}

std::vector<ByteChange> DiffRecordBytes(const WorkParam& before, const WorkParam& after) {
  const auto* a = reinterpret_cast<const uint8_t*>(&before);
  const auto* b = reinterpret_cast<const uint8_t*>(&after);
  std::vector<ByteChange> changes;
  for (size_t i = 0; i < kWorkParamSize; ++i) {
    if (a[i] != b[i]) changes.push_back({i, MemberAt(i), a[i], b[i]});
  }
  return changes;
}
