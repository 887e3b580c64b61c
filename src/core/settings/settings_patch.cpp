#include "settings/settings_patch.h"

#include <algorithm>
#include <cstring>

namespace tavrel {

namespace {

SettingsProblem ProblemOf(ValueProblem problem) {
  switch (problem) {
    case ValueProblem::WrongType: return SettingsProblem::WrongType;
    case ValueProblem::UnknownWord: return SettingsProblem::UnknownWord;
    case ValueProblem::OutOfRange: return SettingsProblem::OutOfRange;
    case ValueProblem::TooLong: return SettingsProblem::TooLong;
    case ValueProblem::BadText: return SettingsProblem::BadText;
    case ValueProblem::Conflict: return SettingsProblem::Conflict;
  }
  return SettingsProblem::Conflict;
}

// The index of the field of this kind (and track).
size_t IndexOf(FieldKind kind, int track = -1) {
  const std::vector<FieldInfo>& list = RecordFieldList();
  size_t i = 0;
  while (i + 1 < list.size() && !(list[i].kind == kind && list[i].track == track)) ++i;
  return i;
}

// Where Options, and each text's length and area, are among RawMembers.
constexpr size_t kRawOptions = 0;
constexpr std::array<std::array<size_t, 2>, 3> kRawTexts{{{1, 2}, {3, 4}, {5, 6}}};

// Sets the raw members given over a record whose fields are set, each only
// where no field shows it, so that no field comes to show another value: the
// bits of Options that OptionField does not name, and a text's length and
// area behind the text shown, when the text shows the same with them (a
// length beyond the area, or one past a zero byte that ends the text);
// otherwise only the area's bytes behind the record's own length.
void SetRawOver(WorkParam& record, const std::array<std::optional<std::vector<uint8_t>>, 7>& raw) {
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  if (raw[kRawOptions]) {
    WorkParam given = record;
    std::memcpy(given.Options, raw[kRawOptions]->data(), sizeof given.Options);
    SetOptions(record, (GetOptions(record) & kNamedOptionBits) | (GetOptions(given) & ~kNamedOptionBits));
  }
  for (const auto& [lengthMember, areaMember] : kRawTexts) {
    uint8_t& length = bytes[RawMembers()[lengthMember].offset];
    uint8_t* area = bytes + RawMembers()[areaMember].offset;
    const size_t areaSize = RawMembers()[areaMember].size;
    const std::string shown = RecordText(area, areaSize, length);
    std::vector<uint8_t> given = raw[areaMember].value_or(std::vector<uint8_t>(area, area + areaSize));
    std::memcpy(given.data(), shown.data(), shown.size());
    const uint8_t givenLength = raw[lengthMember] ? raw[lengthMember]->front() : length;
    if (RecordText(given.data(), areaSize, givenLength) == shown) {
      std::memcpy(area, given.data(), areaSize);
      length = givenLength;
    } else {
      const size_t behind = std::min<size_t>(length, areaSize);
      std::memcpy(area + behind, given.data() + behind, areaSize - behind);
    }
  }
}

}  // namespace

const std::array<RawMember, 7>& RawMembers() {
  static constexpr std::array<RawMember, 7> kMembers{{
      {"Options", offsetof(WorkParam, Options), sizeof WorkParam::Options},
      {"PrefixLength", offsetof(WorkParam, PrefixLength), 1},
      {"Prefix", offsetof(WorkParam, Prefix), kPrefixArea},
      {"SuffixLength", offsetof(WorkParam, SuffixLength), 1},
      {"Suffix", offsetof(WorkParam, Suffix), kSuffixArea},
      {"ErrorCharLength", offsetof(WorkParam, ErrorCharLength), 1},
      {"ErrorChars", offsetof(WorkParam, ErrorChars), kErrorCharArea},
  }};
  return kMembers;
}

void SettingsPatch::SetValue(size_t index, FieldValue value) { values_.at(index) = std::move(value); }

void SettingsPatch::SetRaw(size_t index, std::vector<uint8_t> bytes) {
  if (bytes.size() == RawMembers().at(index).size) raw_.at(index) = std::move(bytes);
}

std::vector<std::string> SettingsPatch::MissingFields() const {
  const std::vector<FieldInfo>& list = RecordFieldList();
  std::vector<std::string> missing;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].holdsBytes && !values_[i]) missing.push_back(list[i].key);
  }
  return missing;
}

SettingsErrors SettingsPatch::ApplyTo(WorkParam& record) const { return Apply(record, true); }

SettingsErrors SettingsPatch::CheckValues() const {
  WorkParam scratch = DefaultWorkParam();
  return Apply(scratch, false);
}

SettingsErrors SettingsPatch::Apply(WorkParam& record, bool reportAll) const {
  const std::vector<FieldInfo>& list = RecordFieldList();
  WorkParam result = record;
  SettingsErrors errors;
  auto report = [&](size_t index, const ValueError& error) {
    if (reportAll || !error.dependsOnRecord) {
      errors.push_back({ProblemOf(error.problem), list[index].key, error.what + "; it takes " + list[index].accepts});
    }
  };
  // Sets one field (with the start mark's text as its key's companion), and
  // keeps what it wrote only when the field then shows something else. A
  // field that shows the value given already is not set at all: setting it
  // could only refuse what the record shows (the text of a start mark shown
  // by its bytes).
  auto set = [&](size_t index, std::optional<size_t> companion) {
    const std::optional<FieldValue> companionValue = companion ? values_[*companion] : std::nullopt;
    if (FieldValueOf(result, index) == *values_[index] &&
        (!companionValue || FieldValueOf(result, *companion) == *companionValue)) {
      return;
    }
    WorkParam trial = result;
    if (const std::optional<ValueError> error = SetField(trial, index, *values_[index], companionValue)) {
      report(error->companion && companion ? *companion : index, *error);
      return;
    }
    const bool changed = FieldValueOf(trial, index) != FieldValueOf(result, index) ||
                         (companion && FieldValueOf(trial, *companion) != FieldValueOf(result, *companion));
    if (changed) result = trial;
  };

  const size_t decodeType = IndexOf(FieldKind::DecodeType);
  if (values_[decodeType]) set(decodeType, std::nullopt);
  for (size_t i = 0; i < list.size(); ++i) {
    if (i == decodeType || !values_[i]) continue;
    if (list[i].kind == FieldKind::StartMarkKey) {
      set(i, IndexOf(FieldKind::StartMarkText, list[i].track));
    } else if (list[i].kind != FieldKind::StartMarkText || !values_[IndexOf(FieldKind::StartMarkKey, list[i].track)]) {
      set(i, std::nullopt);
    }
  }
  // The decode type names a combination of the decoding fields: those given
  // with it must make that combination.
  if (values_[decodeType] && errors.empty() && FieldValueOf(result, decodeType) != *values_[decodeType]) {
    report(decodeType, {ValueProblem::Conflict,
                        "\"" + values_[decodeType]->string + "\" does not match the decoding fields, which make \"" +
                            FieldValueOf(result, decodeType).string + "\"",
                        false, true});
  }
  if (!errors.empty()) return errors;
  SetRawOver(result, raw_);
  record = result;
  return errors;
}

}  // namespace tavrel
