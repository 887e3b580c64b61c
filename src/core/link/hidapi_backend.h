// The HID backend over hidapi's hidraw library: the one used with real readers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "link/hid_device.h"

namespace tavrel {

// Its interfaces are named by their hidraw nodes, "/dev/hidraw2".
HidBackend& HidapiBackend();

// The sysfs file that holds the report descriptor of a hidraw device path
// ("/dev/hidraw3" → "/sys/class/hidraw/hidraw3/device/report_descriptor");
// nullopt for any other kind of path.
std::optional<std::string> ReportDescriptorFile(const std::string& devicePath);

// Whether a report descriptor declares report IDs: then every report starts
// with its ID; otherwise the device's reports carry none.
bool DeclaresReportIds(std::span<const uint8_t> descriptor);

// A wide string as UTF-16LE into a NUL-padded buffer, cut so that at least one
// NUL code unit ends it.
void WideToUtf16Buffer(const wchar_t* text, HidStringBuffer& buffer);

}  // namespace tavrel
