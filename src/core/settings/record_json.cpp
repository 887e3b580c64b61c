#include "settings/record_json.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "diag/text_escape.h"
#include "settings/field_words.h"

namespace tavrel {

namespace {

constexpr const char* kRawKey = "Raw";
constexpr const char* kInvalidKey = "Invalid";

// Every group of raw members that travel together: a text's length with its
// area, as either alone does not give back the text's bytes.
constexpr std::array<std::array<size_t, 2>, 4> kRawGroups{{{0, 0}, {1, 2}, {3, 4}, {5, 6}}};

const uint8_t* BytesOf(const WorkParam& record) { return reinterpret_cast<const uint8_t*>(&record); }

bool SameMember(const WorkParam& a, const WorkParam& b, size_t member) {
  const RawMember& raw = RawMembers()[member];
  return std::memcmp(BytesOf(a) + raw.offset, BytesOf(b) + raw.offset, raw.size) == 0;
}

// The raw members that the fields alone, set over the default record, would
// not give back.
SettingsJson RawOf(const WorkParam& record, const std::vector<RecordField>& fields) {
  SettingsPatch patch;
  for (size_t i = 0; i < fields.size(); ++i) patch.SetValue(i, fields[i].value);
  WorkParam rebuilt = DefaultWorkParam();
  const bool rebuiltWhole = patch.ApplyTo(rebuilt).empty();
  SettingsJson raw = SettingsJson::object();
  for (const auto& group : kRawGroups) {
    if (rebuiltWhole && SameMember(record, rebuilt, group[0]) && SameMember(record, rebuilt, group[1])) continue;
    for (const size_t member : {group[0], group[1]}) {
      const RawMember& m = RawMembers()[member];
      raw[m.name] = HexBytes(BytesOf(record) + m.offset, m.size);
    }
  }
  return raw;
}

// A name from the text as an error names it: escaped, as it may hold any
// character, a terminal's control sequences or a zero byte included.
std::string Named(const std::string& key) { return EscapeBytes(key); }

// Where in the text a byte offset lies, counted from 1.
SettingsError BrokenAt(std::string_view text, size_t offset, std::string message) {
  int line = 1;
  int column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {SettingsProblem::BrokenJson, {}, std::move(message), line, column};
}

// nlohmann's reason, without its own prefix ("[json.exception.parse_error.101]")
// and place ("parse error at line 1, column 5: ").
std::string ParseReason(const std::string& what) {
  const size_t column = what.find("column ");
  const size_t colon = column == std::string::npos ? std::string::npos : what.find(": ", column);
  if (colon != std::string::npos) return what.substr(colon + 2);
  const size_t prefix = what.starts_with('[') ? what.find("] ") : std::string::npos;
  return prefix == std::string::npos ? what : what.substr(prefix + 2);
}

// Finds the first name given twice in one object while the text is parsed,
// with the names of the objects around it.
class DuplicateFinder {
 public:
  bool operator()(int /*depth*/, nlohmann::detail::parse_event_t event, SettingsJson& parsed) {
    using Event = nlohmann::detail::parse_event_t;
    if (event == Event::object_start) {
      open_.push_back({});
    } else if (event == Event::object_end) {
      open_.pop_back();
    } else if (event == Event::key && !open_.empty() && duplicate_.empty()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (!open_.back().keys.insert(key).second) duplicate_ = Path(key);
      open_.back().lastKey = key;
    }
    return true;
  }
  const std::string& Duplicate() const { return duplicate_; }

 private:
  struct Open {
    std::set<std::string> keys;
    std::string lastKey;
  };
  // The key in the objects around it: "Raw.Prefix".
  std::string Path(const std::string& key) const {
    std::string path;
    for (size_t i = 0; i + 1 < open_.size(); ++i) path += Named(open_[i].lastKey) + ".";
    return path + Named(key);
  }
  std::vector<Open> open_;
  std::string duplicate_;
};

// The JSON kind of a value, for a message.
std::string KindOf(const SettingsJson& value) {
  if (value.is_object()) return "an object";
  if (value.is_array()) return "an array";
  if (value.is_number_float()) {
    const double number = value.get<double>();
    return value.dump() + (number == std::trunc(number) ? ", a number not written as a whole number"
                                                        : ", a number with a fraction");
  }
  return value.dump();
}

std::optional<FieldValue> ToFieldValue(const SettingsJson& value) {
  switch (value.type()) {
    case SettingsJson::value_t::null: return FieldValue::Null();
    case SettingsJson::value_t::boolean: return FieldValue::Flag(value.get<bool>());
    case SettingsJson::value_t::number_integer: return FieldValue::Number(value.get<long long>());
    case SettingsJson::value_t::number_unsigned: return FieldValue::Number(value.get<long long>());
    case SettingsJson::value_t::string: return FieldValue::String(value.get<std::string>());
    default: return std::nullopt;
  }
}

// The name of a field that differs from `key` only in case, if any.
std::string SimilarField(const std::string& key) {
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const FieldInfo& field : RecordFieldList()) {
    if (lower(field.key) == lower(key)) return field.key;
  }
  return {};
}

void ReadRaw(const SettingsJson& raw, SettingsPatch& patch, SettingsErrors& errors) {
  if (!raw.is_object()) {
    errors.push_back({SettingsProblem::WrongType, kRawKey, KindOf(raw) + " is not an object of record members"});
    return;
  }
  for (const auto& [name, value] : raw.items()) {
    const std::string field = std::string(kRawKey) + "." + Named(name);
    size_t index = 0;
    while (index < RawMembers().size() && name != RawMembers()[index].name) ++index;
    if (index == RawMembers().size()) {
      std::vector<std::string> names;
      for (const RawMember& member : RawMembers()) names.emplace_back(member.name);
      errors.push_back(
          {SettingsProblem::UnknownField, field, QuotedBytes(name) + " is not one of " + QuotedList(names, " and ")});
      continue;
    }
    const size_t size = RawMembers()[index].size;
    const std::string accepts = "; it takes its " + std::to_string(size) + " bytes as \"0xHH 0xHH ...\"";
    if (!value.is_string()) {
      errors.push_back({SettingsProblem::WrongType, field, KindOf(value) + " is not a string" + accepts});
      continue;
    }
    std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(value.get_ref<const std::string&>(), size);
    if (!bytes) {
      errors.push_back(
          {SettingsProblem::OutOfRange, field, value.dump() + " is not " + std::to_string(size) + " bytes" + accepts});
      continue;
    }
    patch.SetRaw(index, std::move(*bytes));
  }
}

}  // namespace

SettingsJson FieldValueJson(const FieldValue& value) {
  switch (value.kind) {
    case FieldValue::Kind::Null: return nullptr;
    case FieldValue::Kind::Flag: return value.flag;
    case FieldValue::Kind::Number: return value.number;
    case FieldValue::Kind::String: return value.string;
  }
  return nullptr;
}

SettingsJson RecordToJson(const WorkParam& record) {
  const std::vector<RecordField> fields = DescribeRecord(record);
  SettingsJson object = SettingsJson::object();
  SettingsJson invalid = SettingsJson::object();
  for (const RecordField& field : fields) {
    object[field.key] = FieldValueJson(field.value);
    if (!field.invalid.empty()) invalid[field.key] = field.invalid;
  }
  SettingsJson raw = RawOf(record, fields);
  if (!raw.empty()) object[kRawKey] = std::move(raw);
  if (!invalid.empty()) object[kInvalidKey] = std::move(invalid);
  return object;
}

ParsedSettings ParseSettingsJson(std::string_view text) {
  DuplicateFinder duplicates;
  SettingsJson json;
  try {
    json = SettingsJson::parse(text.begin(), text.end(), std::ref(duplicates));
  } catch (const SettingsJson::parse_error& error) {
    return SettingsErrors{BrokenAt(text, error.byte > 0 ? error.byte - 1 : 0, ParseReason(error.what()))};
  } catch (const SettingsJson::exception& error) {
    return SettingsErrors{{SettingsProblem::BrokenJson, {}, ParseReason(error.what())}};
  }
  if (!duplicates.Duplicate().empty()) {
    return SettingsErrors{{SettingsProblem::DuplicateKey, duplicates.Duplicate(), "given twice"}};
  }
  if (!json.is_object()) {
    return SettingsErrors{
        {SettingsProblem::NotAnObject, {}, "the JSON is " + KindOf(json) + ", not an object of settings"}};
  }

  SettingsPatch patch;
  SettingsErrors errors;
  for (const auto& [key, value] : json.items()) {
    if (key == kInvalidKey) {
      // What show says about the record; the record's own bytes say it again.
      if (!value.is_object()) errors.push_back({SettingsProblem::WrongType, key, KindOf(value) + " is not an object"});
      continue;
    }
    if (key == kRawKey) {
      ReadRaw(value, patch, errors);
      continue;
    }
    const std::optional<size_t> index = FindRecordField(key);
    if (!index) {
      const std::string similar = SimilarField(key);
      errors.push_back({SettingsProblem::UnknownField, Named(key),
                        "no such field" + (similar.empty() ? std::string() : " (did you mean " + similar + "?)")});
      continue;
    }
    if (value.is_number_unsigned() && value.get<unsigned long long>() > LLONG_MAX) {
      errors.push_back({SettingsProblem::OutOfRange, key,
                        value.dump() + " is more than any field holds; it takes " + RecordFieldList()[*index].accepts});
      continue;
    }
    std::optional<FieldValue> fieldValue = ToFieldValue(value);
    if (!fieldValue) {
      errors.push_back({SettingsProblem::WrongType, key,
                        KindOf(value) + " is no value of the field; it takes " + RecordFieldList()[*index].accepts});
      continue;
    }
    patch.SetValue(*index, std::move(*fieldValue));
  }
  if (!errors.empty()) return errors;
  if (!patch.IsWhole()) {
    SettingsErrors bad = patch.CheckValues();
    if (!bad.empty()) return bad;
    return patch;
  }
  WorkParam record = DefaultWorkParam();
  SettingsErrors bad = patch.ApplyTo(record);
  if (!bad.empty()) return bad;
  return record;
}

}  // namespace tavrel
