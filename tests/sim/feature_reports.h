// Commands and replies carried in feature reports the way the USB-HID link
// carries them, for the simulator's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/hid_device.h"
#include "protocol/frame.h"
#include "sim/sim_hid_report.h"

namespace tavrel {

// Sends a frame in feature reports of `length` bytes the way the link does.
inline bool SendFrame(HidDevice& device, const std::vector<uint8_t>& frame, size_t length, uint8_t id = kFeatureReportId) {
  for (size_t at = 0; at < frame.size(); at += length - 1) {
    std::vector<uint8_t> report(length, 0);
    report[0] = id;
    const size_t n = std::min(length - 1, frame.size() - at);
    std::memcpy(&report[1], &frame[at], n);
    if (!device.SetFeature(report)) return false;
  }
  return true;
}

// Fetches feature reports until their payloads (behind the report ID) hold a
// reply frame, unpacked into `reply`, or `fetches` reports have come.
inline bool FetchReply(HidDevice& device, size_t length, Reply& reply, int fetches = 8) {
  std::vector<uint8_t> stream;
  for (int i = 0; i < fetches; ++i) {
    std::vector<uint8_t> report(length, 0);
    report[0] = kFeatureReportId;
    if (!device.GetFeature(report)) return false;
    stream.insert(stream.end(), report.begin() + 1, report.end());
    if (ParseReplyFrame(stream, reply)) return true;
  }
  return false;
}

}  // namespace tavrel
