// The USB-HID link: finds the reader among the HID interfaces, carries command
// frames to it and replies back in feature reports, and reads the input reports
// that carry swiped cards. One object, mHIDPort, lives for the whole run; the
// free functions below work on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "card/card_data.h"
#include "link/hid_descriptor.h"
#include "link/hid_device.h"

inline constexpr uint16_t kWantedVendorID = 0x1136;
inline constexpr uint16_t kWantedProductID = 0x3002;
inline constexpr uint16_t kWantedVersion = 0x0100;
inline constexpr uint8_t kReaderFeatureReportID = 1;
inline constexpr uint32_t kHidOpenPauseMs = 50;
inline constexpr uint32_t kFeatureSendLimitMs = 3000;
inline constexpr size_t kReplyStreamSize = 1024;
inline constexpr size_t kHidStringSize = 128;

using HidDeviceHandle = std::unique_ptr<HidDevice>;

class UsbHidLink {
 public:
  HidDeviceHandle HidDevice;  // null while the link is closed
  HidAttributes Attributes{};  // of the last interface whose attributes could be read
  std::optional<HidPreparsedData> PreparsedData;  // of the open device
  HidCaps Caps{};
  uint32_t BytesRead = 0;  // of the last input read that completed
  uint8_t FeatureReportID = 0;
  uint8_t OutputReportID = 0;
  uint8_t InputReportID = 0;
  bool ReadPending = false;  // an input read found nothing yet and is asked again
  char Manufacturer[kHidStringSize] = {};
  char Product[kHidStringSize] = {};
  uint32_t WantedVendorID = 0;
  uint32_t WantedProductID = 0;
  uint32_t WantedVersion = 0;
  ::CardData CardData{};
  uint16_t TrackDataSize[3] = {};  // elements of each track-data usage
  std::string Message;             // outcome of the last operation that set it

  // Walks the HID interfaces and keeps the first one that passes every check
  // in HidDevice. False only when the interfaces cannot be listed.
  bool OpenDevice();
  // Forgets any pending input read and closes the device. Safe when closed.
  void CloseDevice();
  // Reads one input report into `buffer` without blocking; true when one came.
  // A read that found nothing is pending and is tried again by the next call.
  bool ReadInputReport(std::span<uint8_t> buffer);

  // Finds the element count of each track-data usage; true when all three were found.
  bool LookupTrackCaps();
  // Reads the card's twelve usages from one input report into CardData; true
  // when all of them were read. Stops at the first that cannot be read.
  bool ParseCardReport(std::span<const uint8_t> report);
};

extern UsbHidLink mHIDPort;

// 0: the reader is taken as opened; -1: not found or not accepted; -2: no HID
// interface at all. Any failure sets AbortWait.
int OpenHidPort();
void CloseHidPort();

// Sends a complete command frame in feature reports and, with a time limit
// above 0, collects the reply frame into ReplyBuffer. Returns 0 or an exchange
// code (ERR_ABORTED, ERR_PORT_NOT_OPEN, ERR_TIMEOUT, ERR_SEND_FAILED).
int HidTransfer(const uint8_t* frame, size_t count, int32_t timeoutMs);

// The pause before each interface is opened during the walk. Tests may replace
// the sleep; nullptr restores it.
using HidOpenPause = void (*)(uint32_t milliseconds);
void SetHidOpenPause(HidOpenPause pause);

// A device string (UTF-16LE, NUL-padded) narrowed to bytes: every non-zero
// byte up to the first pair of zero bytes, at most 127, then a NUL.
void NarrowHidString(const HidStringBuffer& wide, char (&narrow)[kHidStringSize]);
