// Each field set back into a record from its value.
#include <cstring>

#include "diag/text_escape.h"
#include "settings/field_words.h"
#include "settings/record_fields.h"
#include "settings/track_format.h"

namespace tavrel {

namespace {

using Result = std::optional<ValueError>;

ValueError Problem(ValueProblem problem, std::string what) { return {problem, std::move(what), false}; }

// The value as it was given, for a message.
std::string Given(const FieldValue& value) {
  switch (value.kind) {
    case FieldValue::Kind::Null: return "null";
    case FieldValue::Kind::Flag: return value.flag ? "true" : "false";
    case FieldValue::Kind::Number: return std::to_string(value.number);
    case FieldValue::Kind::String: return QuotedBytes(value.string);
  }
  return {};
}

const char* KindName(FieldValue::Kind kind) {
  switch (kind) {
    case FieldValue::Kind::Null: return "null";
    case FieldValue::Kind::Flag: return "a boolean";
    case FieldValue::Kind::Number: return "a number";
    case FieldValue::Kind::String: return "a string";
  }
  return "";
}

ValueError WrongType(const FieldValue& value, const char* wanted) {
  return Problem(ValueProblem::WrongType, Given(value) + " is " + KindName(value.kind) + ", not " + wanted);
}

ValueError Unknown(const FieldValue& value) {
  return Problem(ValueProblem::UnknownWord, Given(value) + " is not one of its words");
}

// A table's words and the code each stands for.
struct WordTable {
  std::vector<std::string> words;
  std::vector<unsigned> codes;
};

template <size_t N>
WordTable Numbered(const std::array<const char*, N>& names) {
  WordTable table;
  for (size_t i = 0; i < N; ++i) {
    table.words.emplace_back(names[i]);
    table.codes.push_back(static_cast<unsigned>(i));
  }
  return table;
}

const WordTable kCharSets = Numbered(CharSetNames);
const WordTable kWarnModes = Numbered(kWarnModeWords);
const WordTable kHeadPositions = Numbered(kHeadPositionWords);
const WordTable kTrackOrders = [] {
  WordTable table;
  for (const TrackOrderEntry& entry : TrackOrderList) {
    table.words.emplace_back(entry.text);
    table.codes.push_back(entry.code);
  }
  return table;
}();

// The code of a word from the table, or the code that an "unknown (...)"
// form gives by `parseRaw`.
template <typename ParseRaw>
std::optional<unsigned> WordOrRaw(const FieldValue& value, const WordTable& table, ParseRaw parseRaw,
                                  ValueError& error) {
  if (value.kind != FieldValue::Kind::String) {
    error = WrongType(value, "a string");
    return std::nullopt;
  }
  for (size_t i = 0; i < table.words.size(); ++i) {
    if (value.string == table.words[i]) return table.codes[i];
  }
  const std::optional<std::string_view> inner = UnknownInner(value.string);
  if (!inner) {
    error = Unknown(value);
    return std::nullopt;
  }
  const std::optional<unsigned> code = parseRaw(*inner);
  if (!code) error = Problem(ValueProblem::OutOfRange, Given(value) + " names no code that the field holds");
  return code;
}

// A whole number from `min` to `max`.
std::optional<unsigned> Number(const FieldValue& value, long long min, long long max, ValueError& error) {
  if (value.kind != FieldValue::Kind::Number) {
    error = WrongType(value, "a number");
    return std::nullopt;
  }
  if (value.number < min || value.number > max) {
    error = Problem(ValueProblem::OutOfRange,
                    Given(value) + " is not from " + std::to_string(min) + " to " + std::to_string(max));
    return std::nullopt;
  }
  return static_cast<unsigned>(value.number);
}

// A text's bytes; a zero byte would end the text early, so none may be in it.
std::optional<std::string> Text(const FieldValue& value, size_t maxBytes, ValueError& error) {
  if (value.kind != FieldValue::Kind::String) {
    error = WrongType(value, "a string");
    return std::nullopt;
  }
  std::string why;
  std::optional<std::string> bytes = UnescapeText(value.string, why);
  if (!bytes) {
    error = Problem(ValueProblem::BadText, Given(value) + " " + why);
  } else if (bytes->find('\0') != std::string::npos) {
    error = Problem(ValueProblem::BadText, Given(value) + " holds a zero byte, which would end it");
    bytes.reset();
  } else if (bytes->size() > maxBytes) {
    error = Problem(ValueProblem::TooLong, Given(value) + " is " + std::to_string(bytes->size()) +
                                               " bytes long, more than the " + std::to_string(maxBytes) + " it holds");
    bytes.reset();
  }
  return bytes;
}

Result SetOptionWord(WorkParam& record, OptionField field, const WordTable& table, unsigned maxRaw,
                     const FieldValue& value) {
  ValueError error{};
  const auto code = WordOrRaw(
      value, table, [maxRaw](std::string_view inner) { return ParseDecimal(inner, maxRaw); }, error);
  if (!code) return error;
  SetOptionField(record, field, *code);
  return std::nullopt;
}

Result SetTrackOrder(WorkParam& record, const FieldValue& value) {
  ValueError error{};
  const auto code = WordOrRaw(
      value, kTrackOrders,
      [](std::string_view inner) {
        return inner.starts_with("code ") ? ParseDecimal(inner.substr(5), 63) : std::nullopt;
      },
      error);
  if (!code) return error;
  SetOptionField(record, OptionField::TrackOrder, *code);
  return std::nullopt;
}

Result SetSentinel(WorkParam& record, int track, uint8_t& code, const FieldValue& value) {
  if (value.kind != FieldValue::Kind::String) return WrongType(value, "a string");
  if (const std::optional<std::string_view> inner = UnknownInner(value.string)) {
    const auto bytes = ParseHexBytes(*inner, 1);
    if (!bytes) return Problem(ValueProblem::OutOfRange, Given(value) + " is not one code as \"unknown (0xHH)\"");
    code = (*bytes)[0];
    return std::nullopt;
  }
  ValueError error{};
  const std::optional<std::string> character = Text(value, 4, error);
  if (!character) return error;
  if (character->size() != 1) return Problem(ValueProblem::TooLong, Given(value) + " is not one character");
  const uint8_t bits = record.BitsPerChar[track];
  if (CharacterOffset(bits) == 0) {
    return ValueError{ValueProblem::Conflict,
                      "a character needs 5, 6 or 7 bits per character, and the track has " + std::to_string(bits) +
                          ": give the code as \"unknown (0xHH)\"",
                      false, true};
  }
  const auto c = static_cast<uint8_t>((*character)[0]);
  const uint8_t encoded = EncodeSentinel(bits, c);
  if (DecodeSentinel(bits, encoded) != c) {
    return ValueError{ValueProblem::OutOfRange,
                      Given(value) + " is no character of " + std::to_string(bits) + " bits per character", false,
                      true};
  }
  code = encoded;
  return std::nullopt;
}

Result SetCharacter(uint8_t& byte, const FieldValue& value) {
  if (value.kind == FieldValue::Kind::Null) {
    byte = 0;
    return std::nullopt;
  }
  ValueError error{};
  const std::optional<std::string> character = Text(value, 4, error);
  if (!character) return error;
  if (character->size() != 1) return Problem(ValueProblem::TooLong, Given(value) + " is not one character");
  byte = static_cast<uint8_t>((*character)[0]);
  return std::nullopt;
}

// Four bytes in their raw form, "unknown (0xHH 0xHH 0xHH 0xHH)".
std::optional<std::vector<uint8_t>> MarkBytes(const FieldValue& value) {
  const std::optional<std::string_view> inner = UnknownInner(value.string);
  return inner ? ParseHexBytes(*inner, 4) : std::nullopt;
}

std::optional<int> KeyIndex(const std::string& name) {
  for (size_t i = 0; i < KeyNames.size(); ++i) {
    if (name == KeyNames[i].name) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Why the key and text given, written as the mark's bytes, would read back as
// another key and text: NULL with no text is no start mark, and a text whose
// first byte is a key's code (or makes a longer code with the key's) reads
// back as that key. Empty when they read back as given.
std::string ReadsBackOtherwise(const WorkParam& written, int track, int key, const FieldValue& textValue,
                               const std::string& text) {
  const StartMarkShown shown = ShowStartMark(written, track);
  if (shown.keyIndex == key && shown.text == text) return {};
  const char* name = KeyNames[static_cast<size_t>(key)].name;
  if (!shown.keyIndex) return std::string(name) + " needs a text behind it (null: no start mark)";
  return std::string(name) + " with " + Given(textValue) + " reads back as " +
         KeyNames[static_cast<size_t>(*shown.keyIndex)].name + " with " + QuotedBytes(shown.text) +
         ": give that key and text";
}

// Writes the key and its text; the text must fit behind the key's code, and
// the two must read back as given.
Result WriteStartMark(WorkParam& record, int track, std::optional<int> key, const FieldValue& textValue,
                      bool textGiven) {
  ValueError error{};
  const std::optional<std::string> text = Text(textValue, 4, error);
  if (!text) {
    error.companion = textGiven;
    return error;
  }
  if (!key) {
    if (text->empty()) {
      std::memset(record.StartMark[track], 0, 4);
      return std::nullopt;
    }
    return ValueError{ValueProblem::Conflict,
                      "a text needs a key (NULL for the text alone), and the start mark has none", textGiven, true};
  }
  const size_t room = 4 - KeyNames[static_cast<size_t>(*key)].length;
  if (text->size() > room) {
    return ValueError{ValueProblem::TooLong,
                      Given(textValue) + " does not fit behind " + KeyNames[static_cast<size_t>(*key)].name +
                          ", which leaves room for " + std::to_string(room) + " characters",
                      textGiven, true};
  }
  WorkParam written = record;
  SetStartMark(track, *key, *text, written);
  const std::string otherwise = ReadsBackOtherwise(written, track, *key, textValue, *text);
  if (!otherwise.empty()) return ValueError{ValueProblem::Conflict, otherwise, textGiven && !text->empty(), true};
  record = written;
  return std::nullopt;
}

Result SetStartMarkKey(WorkParam& record, int track, const FieldValue& value, const std::optional<FieldValue>& text) {
  const StartMarkShown shown = ShowStartMark(record, track);
  const FieldValue textValue = text.value_or(FieldValue::String(EscapeBytes(shown.text)));
  if (value.kind == FieldValue::Kind::Null) {
    // No start mark: the text shown goes with it, and one given must be empty.
    return WriteStartMark(record, track, std::nullopt, text.value_or(FieldValue::String("")), text.has_value());
  }
  if (value.kind != FieldValue::Kind::String) return WrongType(value, "a string or null");
  if (const std::optional<int> key = KeyIndex(value.string)) {
    return WriteStartMark(record, track, key, textValue, text.has_value());
  }
  const auto bytes = MarkBytes(value);
  if (!bytes) return Unknown(value);
  if (text && !(text->kind == FieldValue::Kind::String && text->string.empty())) {
    return ValueError{ValueProblem::Conflict, "a start mark given by its bytes takes no text besides", true};
  }
  std::memcpy(record.StartMark[track], bytes->data(), 4);
  return std::nullopt;
}

Result SetStartMarkText(WorkParam& record, int track, const FieldValue& value) {
  const StartMarkShown shown = ShowStartMark(record, track);
  if (shown.raw) {
    return ValueError{ValueProblem::Conflict, "the start mark is given by its bytes: give its key with the text", false,
                      true};
  }
  return WriteStartMark(record, track, shown.keyIndex, value, false);
}

Result SetEndMark(WorkParam& record, int track, const FieldValue& value) {
  if (value.kind == FieldValue::Kind::Null) {
    SetEndMark(track, -1, record);
    return std::nullopt;
  }
  if (value.kind != FieldValue::Kind::String) return WrongType(value, "a string or null");
  for (size_t i = 0; i < EndMarkNames.size(); ++i) {
    if (value.string == EndMarkNames[i].name) {
      SetEndMark(track, static_cast<int>(i), record);
      return std::nullopt;
    }
  }
  const auto bytes = MarkBytes(value);
  if (!bytes) return Unknown(value);
  std::memcpy(record.EndMark[track], bytes->data(), 4);
  return std::nullopt;
}

Result SetDecodeType(WorkParam& record, const FieldValue& value) {
  if (value.kind != FieldValue::Kind::String) return WrongType(value, "a string");
  if (value.string == kUserDefinedWord) {
    ApplyDecodePreset(DecodeTypeNames[kDecodeTypeUser], record);
    return std::nullopt;
  }
  for (size_t i = 0; i < DecodeTypeNames.size(); ++i) {
    if (static_cast<int>(i) != kDecodeTypeUser && value.string == DecodeTypeNames[i]) {
      ApplyDecodePreset(DecodeTypeNames[i], record);
      return std::nullopt;
    }
  }
  return Unknown(value);
}

// The text goes to the start of its area and the bytes behind it keep their
// values; an empty text clears the length and the whole area.
Result SetText(uint8_t& length, uint8_t* area, size_t areaSize, const FieldValue& value) {
  ValueError error{};
  const std::optional<std::string> text = Text(value, areaSize, error);
  if (!text) return error;
  length = static_cast<uint8_t>(text->size());
  if (text->empty()) {
    std::memset(area, 0, areaSize);
  } else {
    std::memcpy(area, text->data(), text->size());
  }
  return std::nullopt;
}

Result SetHidMode(WorkParam& record, const FieldValue& value) {
  if (value.kind != FieldValue::Kind::String) return WrongType(value, "a string");
  if (value.string == kHidCompliantWord) {
    record.HidMode = kHidModeCompliant;
    return std::nullopt;
  }
  if (value.string == kKeyboardWord) {
    record.HidMode = kHidModeKeyboard;
    return std::nullopt;
  }
  const std::string open = std::string(kKeyboardWord) + " (";
  if (!value.string.starts_with(open) || !value.string.ends_with(")")) return Unknown(value);
  const auto code =
      ParseHexBytes(std::string_view(value.string).substr(open.size(), value.string.size() - open.size() - 1), 1);
  if (!code || (*code)[0] == kHidModeCompliant) {
    return Problem(ValueProblem::OutOfRange, Given(value) + " names no code of keyboard emulation");
  }
  record.HidMode = (*code)[0];
  return std::nullopt;
}

Result SetSpaces(WorkParam& record, const FieldValue& value) {
  if (value.kind == FieldValue::Kind::Null) {
    record.AamvaT3Spaces = kUnset;
    return std::nullopt;
  }
  ValueError error{};
  const std::optional<unsigned> spaces = Number(value, 0, kUnset - 1, error);
  if (!spaces) return error;
  record.AamvaT3Spaces = static_cast<uint8_t>(*spaces);
  return std::nullopt;
}

Result SetByte(uint8_t& byte, const FieldValue& value) {
  ValueError error{};
  const std::optional<unsigned> number = Number(value, 0, 255, error);
  if (!number) return error;
  byte = static_cast<uint8_t>(*number);
  return std::nullopt;
}

Result SetFlag(WorkParam& record, OptionField field, const FieldValue& value) {
  if (value.kind != FieldValue::Kind::Flag) return WrongType(value, "true or false");
  SetOptionField(record, field, value.flag ? 1 : 0);
  return std::nullopt;
}

Result SetCharSet(uint8_t& set, const FieldValue& value) {
  ValueError error{};
  const auto code = WordOrRaw(
      value, kCharSets, [](std::string_view inner) { return ParseDecimal(inner, 255); }, error);
  if (!code) return error;
  set = static_cast<uint8_t>(*code);
  return std::nullopt;
}

Result Set(WorkParam& record, const FieldInfo& field, const FieldValue& value,
           const std::optional<FieldValue>& companion) {
  const int t = field.track;
  const auto ti = static_cast<size_t>(t);
  switch (field.kind) {
    case FieldKind::TrackOrder: return SetTrackOrder(record, value);
    case FieldKind::WarnMode: return SetOptionWord(record, OptionField::WarnMode, kWarnModes, 3, value);
    case FieldKind::HeadPosition:
      return SetOptionWord(record, OptionField::HeadPosition, kHeadPositions, 1, value);
    case FieldKind::StxEtx: return SetFlag(record, OptionField::StxEtx, value);
    case FieldKind::IsoAamvaAuto: return SetFlag(record, OptionField::IsoAamvaAuto, value);
    case FieldKind::SendOnError: return SetFlag(record, OptionField::SendOnError, value);
    case FieldKind::BitsPerChar: return SetByte(record.BitsPerChar[ti], value);
    case FieldKind::CharSet: return SetCharSet(record.CharSet[ti], value);
    case FieldKind::StartSentinel: return SetSentinel(record, t, record.SomCode[ti], value);
    case FieldKind::EndSentinel: return SetSentinel(record, t, record.EomCode[ti], value);
    case FieldKind::OutputSS: return SetCharacter(record.OutputSS[ti], value);
    case FieldKind::OutputES: return SetCharacter(record.OutputES[ti], value);
    case FieldKind::StartMarkKey: return SetStartMarkKey(record, t, value, companion);
    case FieldKind::StartMarkText: return SetStartMarkText(record, t, value);
    case FieldKind::EndMark: return SetEndMark(record, t, value);
    case FieldKind::DecodeType: return SetDecodeType(record, value);
    case FieldKind::Prefix: return SetText(record.PrefixLength, record.Prefix, kPrefixArea, value);
    case FieldKind::Suffix: return SetText(record.SuffixLength, record.Suffix, kSuffixArea, value);
    case FieldKind::ErrorChars: return SetText(record.ErrorCharLength, record.ErrorChars, kErrorCharArea, value);
    case FieldKind::HidMode: return SetHidMode(record, value);
    case FieldKind::AamvaT3Spaces: return SetSpaces(record, value);
    case FieldKind::Spare: return SetByte(record.Spare, value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ValueError> SetField(WorkParam& record, size_t index, const FieldValue& value,
                                   const std::optional<FieldValue>& companion) {
  WorkParam changed = record;
  Result error = Set(changed, RecordFieldList().at(index), value, companion);
  if (!error) record = changed;
  return error;
}

}  // namespace tavrel
