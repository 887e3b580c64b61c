// Small helpers that the tests of several areas share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/work_param.h"

namespace tavrel {

// A record as its 124 bytes.
inline std::vector<uint8_t> RecordBytes(const WorkParam& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return {bytes, bytes + kWorkParamSize};
}

// Every byte of a file; empty when it cannot be read.
inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// How often `part` stands in `text`, overlapping places included.
inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A default-built T changed by `change`: a short way to set a few fields of a
// settings or faults struct in a table row.
template <typename T, typename Change>
T Made(Change change) {
  T value{};
  change(value);
  return value;
}

// In place of the pause before each interface of the HID walk: the simulated
// interfaces need none.
inline void NoPause(uint32_t) {}

}  // namespace tavrel
