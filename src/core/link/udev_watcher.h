// The udev source of the device watcher: the monitor of the udev daemon's
// events on the "tty" and "hidraw" subsystems. The daemon sends an event once
// its rules have run, so a node it announces has its owner and mode set.
#pragma once

#include <memory>
#include <optional>

#include "link/device_watcher.h"

namespace tavrel {

// The watcher, or null when the monitor cannot be had.
std::unique_ptr<DeviceWatcher> MakeUdevWatcher();

// The event for one udev message, or nullopt for one that tells nothing here
// (an action other than add or remove, another subsystem, a device without a
// node). Any argument may be null.
std::optional<DeviceEvent> EventFromUdev(const char* action, const char* subsystem, const char* devnode);

}  // namespace tavrel
