#include "protocol/reader_version.h"

#include <cstring>

namespace tavrel {


namespace {

constexpr size_t kHardwareOffset = 4;
constexpr size_t kFirmwareOffset = 28;
constexpr size_t kVersionFieldSize = 24;

std::string FieldText(const uint8_t* field) {
  const void* nul = std::memchr(field, 0, kVersionFieldSize);
  const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : kVersionFieldSize;
  return std::string(reinterpret_cast<const char*>(field), length);
}

}  // namespace

std::optional<ReaderVersion> DecodeVersionReply(const Reply& reply) {
  if (reply.Status != 0 || reply.Length != kVersionReplyLength) return std::nullopt;
  return ReaderVersion{FieldText(reply.Data + kHardwareOffset), FieldText(reply.Data + kFirmwareOffset)};
}

}  // namespace tavrel
