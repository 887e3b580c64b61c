// Colours as the program keeps them: 32-bit values with red in the lowest byte,
// then green, then blue.
#pragma once

#include <QColor>
#include <cstdint>

namespace tavrel {

constexpr uint32_t MakeColorRef(uint8_t red, uint8_t green, uint8_t blue) {
  return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}

inline QColor ToQColor(uint32_t colorRef) {
  return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

}  // namespace tavrel
