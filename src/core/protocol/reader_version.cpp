#include "protocol/reader_version.h"

#include <cstring>

#include "protocol/exchange.h"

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

bool DecodeVersionReply(const SReplyBuffer& reply, ReaderVersion& version) {
  if (reply.Status != 0 || reply.Length != kVersionReplyLength) return false;
  version.Hardware = FieldText(reply.Data + kHardwareOffset);
  version.Firmware = FieldText(reply.Data + kFirmwareOffset);
  return true;
}

bool RequestReaderVersion(ReaderVersion& version, int& code) {
  code = SendCommand(CMD_GET_VERSION, nullptr, 0, kVersionTimeoutMs);
  return code == 0 && DecodeVersionReply(ReplyBuffer, version);
}
