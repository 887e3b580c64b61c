#include "settings/record_diff.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>

#include "settings/field_words.h"
#include "settings/settings_patch.h"

namespace tavrel {

namespace {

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

std::vector<FieldChange> DiffRecords(const WorkParam& before, const WorkParam& after) {
  std::vector<RecordField> a = DescribeRecord(before);
  std::vector<RecordField> b = DescribeRecord(after);
  std::vector<FieldChange> changes;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i].value != b[i].value) changes.push_back({std::move(a[i]), std::move(b[i])});
  }
  return changes;
}

std::vector<RawChange> DiffRawMembers(const WorkParam& before, const WorkParam& after) {
  // The changed fields that hold bytes, set over `before`: what that leaves
  // different lies in bytes that no field shows.
  SettingsPatch shown;
  for (const FieldChange& change : DiffRecords(before, after)) {
    const std::optional<size_t> index = FindRecordField(change.after.key);
    if (index && RecordFieldList()[*index].holdsBytes) shown.SetValue(*index, change.after.value);
  }
  WorkParam accounted = before;
  if (!shown.ApplyTo(accounted).empty()) accounted = before;
  const auto* from = reinterpret_cast<const uint8_t*>(&before);
  const auto* to = reinterpret_cast<const uint8_t*>(&after);
  const auto* reached = reinterpret_cast<const uint8_t*>(&accounted);
  std::vector<RawChange> changes;
  for (const RawMember& member : RawMembers()) {
    if (std::memcmp(reached + member.offset, to + member.offset, member.size) == 0) continue;
    changes.push_back({std::string("Raw.") + member.name, HexBytes(from + member.offset, member.size),
                       HexBytes(to + member.offset, member.size)});
  }
  return changes;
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

}  // namespace tavrel
