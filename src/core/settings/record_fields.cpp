// The field list, and each field read out of a record.
#include "settings/record_fields.h"

#include <algorithm>

#include "diag/text_escape.h"
#include "settings/field_words.h"
#include "settings/record_check.h"
#include "settings/track_format.h"

namespace tavrel {

namespace {

template <size_t N>
std::vector<std::string> Words(const std::array<const char*, N>& table) {
  return {table.begin(), table.end()};
}

std::vector<std::string> TrackOrderWords() {
  std::vector<std::string> words;
  for (const TrackOrderEntry& entry : TrackOrderList) words.emplace_back(entry.text);
  return words;
}

template <size_t N>
std::vector<std::string> MarkWords(const std::array<MarkCode, N>& table) {
  std::vector<std::string> words;
  for (const MarkCode& entry : table) words.emplace_back(entry.name);
  return words;
}

std::vector<std::string> DecodeTypeWords() {
  std::vector<std::string> words;
  for (size_t i = 0; i < DecodeTypeNames.size(); ++i) {
    if (static_cast<int>(i) != kDecodeTypeUser) words.emplace_back(DecodeTypeNames[i]);
  }
  words.emplace_back(kUserDefinedWord);
  return words;
}

constexpr const char* kEscapes = " (\\xHH for a control or non-ASCII byte, \\\\ for a backslash)";

std::string TextAccepts(size_t area) { return "a text of at most " + std::to_string(area) + " bytes" + kEscapes; }

std::vector<FieldInfo> MakeFieldList() {
  std::vector<FieldInfo> list;
  auto add = [&list](std::string key, std::string label, FieldKind kind, int track, std::string accepts) {
    list.push_back({std::move(key), std::move(label), kind, track, kind != FieldKind::DecodeType, std::move(accepts)});
  };
  const std::string flag = "true or false";
  add("TrackOrder", "Track order", FieldKind::TrackOrder, -1,
      QuotedList(TrackOrderWords()) + ", or \"unknown (code N)\" for another code N from 0 to 63");
  add("WarnMode", "Warn mode", FieldKind::WarnMode, -1, QuotedList(Words(kWarnModeWords)) + " or \"unknown (3)\"");
  add("HeadPosition", "Head position", FieldKind::HeadPosition, -1, QuotedList(Words(kHeadPositionWords)));
  add("StxEtx", "STX/ETX", FieldKind::StxEtx, -1, flag);
  add("IsoAamvaAuto", "ISO/AAMVA auto", FieldKind::IsoAamvaAuto, -1, flag);
  add("SendOnError", "Send on error", FieldKind::SendOnError, -1, flag);
  const std::string character = "one character" + std::string(kEscapes) + ", or null for none";
  const std::string fourBytes = "\"unknown (0xHH 0xHH 0xHH 0xHH)\" for its four bytes";
  for (int t = 0; t < 3; ++t) {
    const std::string key = "Track" + std::to_string(t + 1);
    const std::string label = "Track " + std::to_string(t + 1) + " ";
    add(key + "BitsPerChar", label + "bits per char", FieldKind::BitsPerChar, t,
        "a whole number from 0 to 255 (the reader knows 5, 6 and 7)");
    add(key + "CharSet", label + "char set", FieldKind::CharSet, t,
        QuotedList(Words(CharSetNames)) + ", or \"unknown (N)\" for another code N from 0 to 255");
    const std::string sentinel =
        "one character that the track's bits per character encode (5: \"0\" to \"?\", 6: \" \" to \"?\", 7: \" \" "
        "to \"_\"), or \"unknown (0xHH)\" for another code";
    add(key + "StartSentinel", label + "start sentinel", FieldKind::StartSentinel, t, sentinel);
    add(key + "EndSentinel", label + "end sentinel", FieldKind::EndSentinel, t, sentinel);
    add(key + "OutputSS", label + "output SS", FieldKind::OutputSS, t, character);
    add(key + "OutputES", label + "output ES", FieldKind::OutputES, t, character);
    add(key + "StartMarkKey", label + "start mark key", FieldKind::StartMarkKey, t,
        "null for no start mark, " + QuotedList(MarkWords(KeyNames)) + " (NULL: the text alone), or " + fourBytes);
    add(key + "StartMarkText", label + "start mark text", FieldKind::StartMarkText, t,
        "the characters behind the key, as many as its four bytes hold after the key's code" + std::string(kEscapes));
    add(key + "EndMark", label + "end mark", FieldKind::EndMark, t,
        "null for none, " + QuotedList(MarkWords(EndMarkNames)) + ", or " + fourBytes);
  }
  add("DecodeType", "Decode type", FieldKind::DecodeType, -1, QuotedList(DecodeTypeWords()));
  add("Prefix", "Prefix", FieldKind::Prefix, -1, TextAccepts(kPrefixArea));
  add("Suffix", "Suffix", FieldKind::Suffix, -1, TextAccepts(kSuffixArea));
  add("ErrorChars", "Error chars", FieldKind::ErrorChars, -1, TextAccepts(kErrorCharArea));
  add("HidMode", "HID mode", FieldKind::HidMode, -1,
      QuotedList({kHidCompliantWord, kKeyboardWord}) + ", or \"keyboard emulation (0xHH)\" for another code");
  add("AamvaT3Spaces", "AAMVA track 3 spaces", FieldKind::AamvaT3Spaces, -1,
      "null for no change, or a whole number from 0 to 254 of spaces to keep");
  add("Spare", "Spare", FieldKind::Spare, -1, "a whole number from 0 to 255");
  return list;
}

// A field's value with its plain-text form.
struct Shown {
  std::string text;
  FieldValue value;
};

Shown Word(const std::string& word) { return {word, FieldValue::String(word)}; }
Shown Flag(bool on) { return {on ? "on" : "off", FieldValue::Flag(on)}; }
Shown None(const char* text = "none") { return {text, FieldValue::Null()}; }
// Bytes from the record: quoted and escaped in plain text, escaped in JSON.
Shown Bytes(const std::string& bytes) { return {QuotedBytes(bytes), FieldValue::String(EscapeBytes(bytes))}; }

Shown ShowTrackOrder(const WorkParam& record) {
  const uint32_t code = GetOptionField(record, OptionField::TrackOrder);
  const int order = TrackOrderIndex(code & 3, (code >> 2) & 3, (code >> 4) & 3);
  return Word(order >= 0 ? TrackOrderList[static_cast<size_t>(order)].text
                         : UnknownWord("code " + std::to_string(code)));
}

Shown ShowWarnMode(const WorkParam& record) {
  const uint32_t warn = GetOptionField(record, OptionField::WarnMode);
  return Word(warn < kWarnModeWords.size() ? kWarnModeWords[warn] : UnknownWord(std::to_string(warn)));
}

// An encoded sentinel as its character, when it is one for the track's bits
// per character (it encodes back to the same byte, parity included).
Shown ShowSentinel(uint8_t bits, uint8_t code) {
  const uint8_t c = DecodeSentinel(bits, code);
  if (CharacterOffset(bits) != 0 && EncodeSentinel(bits, c) == code) return Bytes(std::string(1, static_cast<char>(c)));
  return Word(UnknownWord(HexByte(code)));
}

Shown ShowCharacter(uint8_t c) { return c == 0 ? None() : Bytes(std::string(1, static_cast<char>(c))); }

}  // namespace

const std::vector<FieldInfo>& RecordFieldList() {
  static const std::vector<FieldInfo> list = MakeFieldList();
  return list;
}

std::optional<size_t> FindRecordField(std::string_view key) {
  const std::vector<FieldInfo>& list = RecordFieldList();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].key == key) return i;
  }
  return std::nullopt;
}

namespace {

Shown ShowStartMarkField(const WorkParam& record, int track, bool key) {
  const StartMarkShown start = ShowStartMark(record, track);
  const auto t = static_cast<size_t>(track);
  if (start.raw) return key ? Word(UnknownWord(HexBytes(record.StartMark[t], 4))) : Bytes("");
  if (!key) return Bytes(start.text);
  if (!start.keyIndex) return None();
  return Word(KeyNames[static_cast<size_t>(*start.keyIndex)].name);
}

Shown ShowEndMark(const WorkParam& record, int track) {
  const auto t = static_cast<size_t>(track);
  const int end = FindEndMark(track, record);
  WorkParam written = record;
  SetEndMark(track, end, written);
  if (!std::equal(record.EndMark[t], record.EndMark[t] + 4, written.EndMark[t])) {
    return Word(UnknownWord(HexBytes(record.EndMark[t], 4)));
  }
  return end < 0 ? None() : Word(EndMarkNames[static_cast<size_t>(end)].name);
}

Shown ShowHidMode(uint8_t mode) {
  if (mode == kHidModeCompliant) return Word(kHidCompliantWord);
  if (mode == kHidModeKeyboard) return Word(kKeyboardWord);
  // The reader takes any other value as keyboard emulation; the byte tells
  // such a record apart from one that says so explicitly.
  return Word(std::string(kKeyboardWord) + " (" + HexByte(mode) + ")");
}

Shown ShowField(const WorkParam& record, const FieldInfo& field) {
  const auto t = static_cast<size_t>(field.track);
  switch (field.kind) {
    case FieldKind::TrackOrder: return ShowTrackOrder(record);
    case FieldKind::WarnMode: return ShowWarnMode(record);
    case FieldKind::HeadPosition: return Word(kHeadPositionWords[GetOptionField(record, OptionField::HeadPosition)]);
    case FieldKind::StxEtx: return Flag(GetOptionField(record, OptionField::StxEtx) != 0);
    case FieldKind::IsoAamvaAuto: return Flag(GetOptionField(record, OptionField::IsoAamvaAuto) != 0);
    case FieldKind::SendOnError: return Flag(GetOptionField(record, OptionField::SendOnError) != 0);
    case FieldKind::BitsPerChar:
      return {std::to_string(record.BitsPerChar[t]), FieldValue::Number(record.BitsPerChar[t])};
    case FieldKind::CharSet: {
      const uint8_t set = record.CharSet[t];
      return Word(set < CharSetNames.size() ? CharSetNames[set] : UnknownWord(std::to_string(set)));
    }
    case FieldKind::StartSentinel: return ShowSentinel(record.BitsPerChar[t], record.SomCode[t]);
    case FieldKind::EndSentinel: return ShowSentinel(record.BitsPerChar[t], record.EomCode[t]);
    case FieldKind::OutputSS: return ShowCharacter(record.OutputSS[t]);
    case FieldKind::OutputES: return ShowCharacter(record.OutputES[t]);
    case FieldKind::StartMarkKey: return ShowStartMarkField(record, field.track, true);
    case FieldKind::StartMarkText: return ShowStartMarkField(record, field.track, false);
    case FieldKind::EndMark: return ShowEndMark(record, field.track);
    case FieldKind::DecodeType: {
      const int type = DecodeTypeIndex(record);
      return Word(type >= 0 ? DecodeTypeNames[static_cast<size_t>(type)] : kUserDefinedWord);
    }
    case FieldKind::Prefix: return Bytes(RecordText(record.Prefix, kPrefixArea, record.PrefixLength));
    case FieldKind::Suffix: return Bytes(RecordText(record.Suffix, kSuffixArea, record.SuffixLength));
    case FieldKind::ErrorChars: return Bytes(RecordText(record.ErrorChars, kErrorCharArea, record.ErrorCharLength));
    case FieldKind::HidMode: return ShowHidMode(record.HidMode);
    case FieldKind::AamvaT3Spaces:
      if (record.AamvaT3Spaces == kUnset) return None("no change");
      return {"keep " + std::to_string(record.AamvaT3Spaces), FieldValue::Number(record.AamvaT3Spaces)};
    case FieldKind::Spare: return {HexByte(record.Spare), FieldValue::Number(record.Spare)};
  }
  return {};
}

// The field that shows a checked item.
FieldKind KindOf(RecordItem item) {
  switch (item) {
    case RecordItem::TrackOrder: return FieldKind::TrackOrder;
    case RecordItem::WarnMode: return FieldKind::WarnMode;
    case RecordItem::BitsPerChar: return FieldKind::BitsPerChar;
    case RecordItem::CharSet: return FieldKind::CharSet;
    case RecordItem::StartSentinel: return FieldKind::StartSentinel;
    case RecordItem::EndSentinel: return FieldKind::EndSentinel;
    case RecordItem::HidMode: return FieldKind::HidMode;
    case RecordItem::PrefixLength: return FieldKind::Prefix;
    case RecordItem::SuffixLength: return FieldKind::Suffix;
    case RecordItem::StartMark: return FieldKind::StartMarkKey;
    case RecordItem::EndMark: return FieldKind::EndMark;
    case RecordItem::ErrorCharLength: return FieldKind::ErrorChars;
  }
  return FieldKind::Spare;
}

bool IsLength(RecordItem item) {
  return item == RecordItem::PrefixLength || item == RecordItem::SuffixLength || item == RecordItem::ErrorCharLength;
}

}  // namespace

FieldValue FieldValueOf(const WorkParam& record, size_t index) {
  return ShowField(record, RecordFieldList().at(index)).value;
}

std::vector<RecordField> DescribeRecord(const WorkParam& record) {
  const std::vector<FieldInfo>& list = RecordFieldList();
  std::vector<RecordField> fields;
  fields.reserve(list.size());
  for (const FieldInfo& field : list) {
    Shown shown = ShowField(record, field);
    fields.push_back({field.key, field.label, std::move(shown.text), std::move(shown.value), {}});
  }
  for (const RecordFault& fault : CheckRecordEncodings(record)) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (KindOf(fault.item) != list[i].kind || fault.track != list[i].track) continue;
      // A text's length byte is shown with its text.
      fields[i].invalid = IsLength(fault.item) ? "length " + fault.reason : fault.reason;
    }
  }
  return fields;
}

}  // namespace tavrel
