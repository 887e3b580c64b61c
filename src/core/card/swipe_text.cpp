#include "card/swipe_text.h"

#include <cstdio>

#include "diag/text_escape.h"

namespace tavrel {

const char* const ControlCharNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",  //
    "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",   //
    "BLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",  //
    "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

namespace {

constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;

bool EndsLine(std::span<const uint8_t> bytes, size_t i) { return bytes[i] == kLF && i > 0 && bytes[i - 1] == kCR; }

// A track's characters: up to its first zero byte, never past its array.
std::string TrackText(const uint8_t (&data)[kTrackDataCapacity]) {
  std::string text;
  for (uint8_t c : data) {
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

}  // namespace

std::string SwipeAsText(std::span<const uint8_t> bytes, ZeroByte zero) {
  std::string text;
  for (size_t i = 0; i < bytes.size() && (bytes[i] != 0 || zero == ZeroByte::Shown); ++i) {
    const uint8_t b = bytes[i];
    if (b >= 0x20) {
      text.push_back(static_cast<char>(b));
      continue;
    }
    text += '[';
    text += ControlCharNames[b];
    text += ']';
    if (EndsLine(bytes, i)) text += "\r\n";
  }
  return text;
}

std::string SwipeAsHex(std::span<const uint8_t> bytes) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
    if (EndsLine(bytes, i)) text += "\r\n";
  }
  return text;
}

std::string HidCardSummary(const CardData& card, TrackBytes bytes) {
  constexpr size_t kBreakAfter = 116;  // "Track n = " and 106 characters
  constexpr uint32_t kLongTrack = 106;
  std::string text = std::string("Card Encode Type = ") + CardEncodeTypeName(card.CardEncodeType) + ",  ";
  text += std::string("Swipe Direction = ") + SwipeDirectionName(card.CardStatus) + "\r\n\r\n";
  for (int t = 0; t < 3; ++t) {
    std::string value = card.TrackDecodeStatus[t] != 0 ? std::string("Error") : TrackText(card.TrackData[t]);
    if (bytes == TrackBytes::Escaped) value = EscapeBytes(value);
    std::string line = "Track " + std::to_string(t + 1) + " = " + value + "\r\n\r\n";
    if (card.TrackLength[t] > kLongTrack) {
      const size_t cut = line.size() < kBreakAfter ? line.size() : kBreakAfter;
      line = line.substr(0, cut) + "\r\n\r\n          " + line.substr(cut);
    }
    text += line;
  }
  return text;
}

}  // namespace tavrel
