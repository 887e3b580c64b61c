// How a swipe is shown to the operator: the raw serial bytes as text with named
// control characters or as hexadecimal, and a HID card as a short summary.
// Pure functions, shared by the window's card test page and the command line.
// Line breaks are "\r\n"; characters are the bytes as the reader sent them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "card/card_data.h"

namespace tavrel {

// Names of the byte values 0x00 to 0x1F ("NUL", "SOH", ... "US").
extern const char* const ControlCharNames[32];

// How far SwipeAsText shows a swipe: up to its first zero byte, as the
// window's test page does, or whole, a zero byte shown as "[NUL]".
enum class ZeroByte { Ends, Shown };

// The bytes, up to the first zero byte unless it is shown: printable bytes as
// themselves, bytes below 0x20 as "[" + name + "]"; a new line after an LF
// that follows a CR.
std::string SwipeAsText(std::span<const uint8_t> bytes, ZeroByte zero = ZeroByte::Ends);

// Every byte as two upper-case hexadecimal digits; a new line after CR LF.
std::string SwipeAsHex(std::span<const uint8_t> bytes);

// How HidCardSummary shows a track's bytes: as the reader sent them, as the
// window's test page does, or escaped as EscapeBytes does, so that no byte of
// a track (a CR or LF among them) breaks its line.
enum class TrackBytes { AsSent, Escaped };

// "Card Encode Type = ...,  Swipe Direction = ...", a blank line, then one line
// per track ("Error" for a track that failed to decode), each followed by a
// blank line. A track longer than 106 characters breaks after its 106th
// character and goes on after ten spaces, under the start of its data.
std::string HidCardSummary(const CardData& card, TrackBytes bytes = TrackBytes::AsSent);

}  // namespace tavrel
