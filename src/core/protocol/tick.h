// The millisecond tick that waits measure their time limits with. It wraps at
// 2^32, so elapsed times are taken as unsigned 32-bit differences. Tests may
// install their own source.
#pragma once

#include <cstdint>

using TickSource = uint32_t (*)();

uint32_t TickCount();
void SetTickSource(TickSource source);  // nullptr restores the monotonic clock
