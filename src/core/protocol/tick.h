// The millisecond tick that waits measure their time limits with. It wraps at
// 2^32, so elapsed times are taken as unsigned 32-bit differences.
#pragma once

#include <cstdint>
#include <functional>

namespace tavrel {

using TickSource = std::function<uint32_t()>;
// Pauses for a number of milliseconds.
using Sleeper = std::function<void(uint32_t milliseconds)>;

// The monotonic clock in milliseconds.
uint32_t TickCount();
// Sleeps on the monotonic clock.
void TickSleep(uint32_t milliseconds);

}  // namespace tavrel
