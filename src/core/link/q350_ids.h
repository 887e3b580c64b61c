// The Q350 reader's USB identity: the USB-HID link finds the reader by it, the
// simulated reader presents it, and the words on a refused reader name it in
// the udev rule they suggest.
#pragma once

#include <cstdint>

namespace tavrel {

inline constexpr uint16_t kQ350VendorId = 0x1136;
inline constexpr uint16_t kQ350ProductId = 0x3002;
inline constexpr uint16_t kQ350Version = 0x0100;

}  // namespace tavrel
