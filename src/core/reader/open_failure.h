// Why a reader could not be opened, in words an operator can act on: who may
// open the device node and how to join them, or what else stands in the way.
#pragma once

#include <string>

// Why the serial port at `path` could not be opened. `error` is the errno of
// the failed open (0 when the open itself worked but the port could not be
// taken); `group` owns the device node ("" when unknown).
std::string ExplainSerialOpenFailure(const std::string& path, int error, const std::string& group);

// What to do when the reader's HID device node at `path` is closed to us.
std::string ExplainHidPermission(const std::string& path);

// The group that owns the file at `path`; empty when it cannot be told.
std::string GroupOf(const std::string& path);

// True when the device at `path` exists but this user may not read and write it.
bool LacksAccessRights(const std::string& path);
