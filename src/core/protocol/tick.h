// The millisecond tick that waits measure their time limits with. It wraps at
// 2^32, so elapsed times are taken as unsigned 32-bit differences.
#pragma once

#include <cstdint>

using TickSource = uint32_t (*)();

// The monotonic clock in milliseconds.
uint32_t TickCount();
