// Why a reader could not be opened or may not be, in words an operator can
// act on: who may open the device node and how to join them, or what else
// stands in the way. The port listing and a failed open say the same about
// the same node.
#pragma once

#include <string>

#include "link/device_node.h"

namespace tavrel {

// Whether a user may open a device node for reading and writing and, when
// not, what grants access.
struct DeviceAccess {
  bool Granted = false;
  // Why not: EACCES when rights are lacking, else the errno of looking at the
  // node (ENOENT for a node that is not there); 0 when granted.
  int Error = 0;
  std::string Explanation;  // empty when granted
};

// Judges by the node's owner, group and mode as the kernel does (root may
// open anything). Refused, it says what would grant access: joining the
// node's group when that group may read and write it, otherwise a udev rule
// that gives the node to a group (for a hidraw node, the reader's rule).
// `path` is the name shown.
[[nodiscard]] DeviceAccess JudgeDeviceAccess(const std::string& path, const DeviceNodeFacts& node, const UserFacts& user);

// The same for the node at `path` as `system` shows it. The system has the
// last word on whether access is granted (access control lists, root) where
// it gives one; a node that cannot be looked at is refused with the reason.
[[nodiscard]] DeviceAccess CheckDeviceAccess(const std::string& path, const PortSystem& system = {});
// The same for a node already looked at.
[[nodiscard]] DeviceAccess CheckDeviceAccess(const std::string& path, const DeviceNodeFacts& node, const PortSystem& system);

// Why the serial port at `path` could not be opened; `error` is the errno of
// the failed open (0 when the open itself worked but the port could not be
// taken). A refusal for lack of rights is explained as CheckDeviceAccess
// explains the node.
std::string ExplainSerialOpenFailure(const std::string& path, int error, const PortSystem& system = {});

// Why the open of the serial port at `path` failed with EBUSY. While another
// program, or this one, holds the port (PortHolders: a lock file of a process
// that runs, or a lock on the node in the kernel's table) it is in use, told as
// ExplainSerialOpenFailure tells EBUSY. With no holder, the port is in
// exclusive mode, set by a program that takes no lock or left behind by a
// holder ended outright (SIGKILL): the system refuses every open of it but
// root's for as long as anything has the device open. Root, whom that mode does not refuse, is told as
// ExplainSerialOpenFailure tells EBUSY.
std::string ExplainBusySerialPort(const std::string& path, const PortSystem& system = {});

// What to do when the reader's HID device node at `path` is closed to us.
std::string ExplainHidPermission(const std::string& path);

// Why this user may not open the reader's HID device node at `path`: what its
// owner, group and mode say (join its group, when that is all it takes), or
// where they tell nothing (a node they open after all, as they do to root, or
// a reader that is no node) the reader's udev rule.
std::string ExplainHidRefusal(const std::string& path, const PortSystem& system);

// Why the reader's HID device node at `path` could not be opened for
// transfers; `error` is the errno of that open. A refusal for lack of rights
// is explained as ExplainHidRefusal explains it.
std::string ExplainHidOpenFailure(const std::string& path, int error, const PortSystem& system);

}  // namespace tavrel
