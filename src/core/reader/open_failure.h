// Why a reader could not be opened, in words an operator can act on: who may
// open the device node and how to join them, or what else stands in the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A device node as stat tells it, with the names of its owner and group.
struct DeviceNodeFacts {
  std::string Name;       // the node's own name, "ttyS0" or "hidraw2" (a symlink's target's)
  uint32_t Mode = 0;      // st_mode: the file type and the permission bits
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  std::string OwnerName;  // empty when unknown: the number is shown
  std::string GroupName;
};

// Who wants to open it: the effective user and every group it holds.
struct UserFacts {
  uint32_t Uid = 0;
  std::vector<uint32_t> Groups;
};

// Whether a user may open a device node for reading and writing and, when
// not, what grants access, in words an operator can act on.
struct DeviceAccess {
  bool Granted = false;
  std::string Explanation;  // empty when granted
};

// Judges by the node's owner, group and mode as the kernel does (root may
// open anything). Refused, it says what would grant access: joining the
// node's group when that group may read and write it, otherwise a udev rule
// that gives the node to a group (for a hidraw node, the reader's rule).
// `path` is the name shown.
DeviceAccess JudgeDeviceAccess(const std::string& path, const DeviceNodeFacts& node, const UserFacts& user);

// The same for the node at `path` and this process. The system has the last
// word on whether access is granted (access control lists, root); a node that
// cannot be looked at is refused with the reason.
DeviceAccess CheckDeviceAccess(const std::string& path);
