// Small helpers shared by the simulator's tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "settings/work_param.h"
#include "tests/support/test_util.h"

namespace tavrel {

inline std::vector<uint8_t> Command(uint8_t command, std::span<const uint8_t> data = {}) {
  CommandFrame frame;
  const size_t size = BuildCommandFrame(command, data, frame);
  return {frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(size)};
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The text of a NUL-padded field.
inline std::string FieldText(const uint8_t* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return {reinterpret_cast<const char*>(field), n};
}

// A record that differs from the default in every byte that matters.
inline WorkParam PatternRecord() {
  WorkParam record;
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  for (size_t i = 0; i < kWorkParamSize; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return record;
}

}  // namespace tavrel
