// Helpers shared by the settings tests: a record seen as its 124 bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "settings/work_param.h"
#include "tests/support/test_util.h"

namespace tavrel {

using Bytes = std::vector<uint8_t>;
using ByteAt = std::pair<size_t, uint8_t>;  // offset, value

// Bytes [from, to) of a record.
inline Bytes Slice(const WorkParam& record, size_t from, size_t to = kWorkParamSize) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(p + from, p + to);
}

inline WorkParam RecordOf(const Bytes& bytes) {
  WorkParam record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(&record, bytes.data(), bytes.size() < sizeof record ? bytes.size() : sizeof record);
  return record;
}

inline WorkParam UnsetRecord() {
  WorkParam record;
  FillUnset(record);
  return record;
}

inline void Poke(WorkParam& record, const std::vector<ByteAt>& changes) {
  auto* p = reinterpret_cast<uint8_t*>(&record);
  for (const auto& [offset, value] : changes) p[offset] = value;
}

}  // namespace tavrel
