#include "card/card_mask.h"

namespace tavrel {

namespace {

constexpr size_t kPanFront = 6;
constexpr size_t kKeptBack = 4;
constexpr size_t kFullPanMask = 13;  // from this length on, the front stays too
constexpr size_t kShortestMaskedRun = 12;

std::string Keep(std::string_view text, size_t front, size_t back) {
  std::string masked(text);
  for (size_t i = front; i + back < masked.size(); ++i) masked[i] = kMaskChar;
  return masked;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string MaskPan(std::string_view pan) {
  if (pan.size() >= kFullPanMask) return Keep(pan, kPanFront, kKeptBack);
  return MaskLicence(pan);
}

std::string MaskLicence(std::string_view licence) {
  if (licence.size() > kKeptBack) return Keep(licence, 0, kKeptBack);
  return std::string(licence.size(), kMaskChar);
}

std::string MaskSpacedPan(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (IsDigit(c)) digits.push_back(c);
  }
  const std::string maskedDigits = MaskPan(digits);
  std::string masked(text);
  size_t next = 0;
  for (char& c : masked) {
    if (IsDigit(c)) c = maskedDigits[next++];
  }
  return masked;
}

std::string MaskDigitRuns(std::string_view text) {
  std::string masked;
  masked.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && IsDigit(text[end])) ++end;
    if (end == at) {
      masked.push_back(text[at++]);
      continue;
    }
    const std::string_view run = text.substr(at, end - at);
    masked += run.size() >= kShortestMaskedRun ? MaskPan(run) : std::string(run);
    at = end;
  }
  return masked;
}

}  // namespace tavrel
