// What the system tells about a device node without opening it: its owner,
// group and mode, the user who wants to open it, and whether another program
// holds it. Opening a serial port raises its modem lines (DTR, RTS), which
// resets many devices on the other end, so whatever a listing needs to know
// is read from the node and the lock tables instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/device_scan.h"

namespace tavrel {

// True for the errors of an open refused for lack of rights.
bool IsPermissionError(int error);

// A device node as stat tells it, with the names of its owner and group.
struct DeviceNodeFacts {
  std::string Name;       // the node's own name, "ttyS0" or "hidraw2" (a symlink's target's)
  uint32_t Mode = 0;      // st_mode: the file type and the permission bits
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  std::string OwnerName;  // empty when unknown: the number is shown
  std::string GroupName;
  uint64_t Filesystem = 0;  // st_dev of the node itself, as the kernel's lock table names it
  uint64_t Inode = 0;
};

// Who wants to open it: the effective user and every group it holds.
struct UserFacts {
  uint32_t Uid = 0;
  std::vector<uint32_t> Groups;
};

// The node at `path` (a symbolic link followed), or nullopt with the errno.
[[nodiscard]] std::optional<DeviceNodeFacts> StatDeviceNode(const std::string& path, int& error);
// The effective user of this process and its groups.
UserFacts CurrentUser();
// The system's own word on opening `path` for reading and writing, as this
// process's user (access control lists and root included; access(2), whose
// user is the real one, which is the effective one as the programs are not
// set-user-ID): 0, or the errno.
[[nodiscard]] int SystemAccess(const std::string& path);
// Whether a process with this id runs.
bool ProcessRuns(int pid);
// This process's id.
int ThisProcess();

// Where and how device nodes are looked at. The default is this system;
// tests point the folders at a tree of their own and stand in for stat, the
// user and the system's verdict.
struct PortSystem {
  DeviceTree Tree;
  // Where programs leave UUCP-style lock files, "LCK..ttyUSB0" holding the
  // holder's process id.
  std::vector<std::string> LockFolders = {"/run/lock", "/var/lock"};
  // The kernel's table of file locks (flock, fcntl), where present.
  std::string KernelLocks = "/proc/locks";
  std::function<std::optional<DeviceNodeFacts>(const std::string& path, int& error)> Stat = StatDeviceNode;
  std::function<UserFacts()> User = CurrentUser;
  // Empty: the node's owner, group and mode decide alone.
  std::function<int(const std::string& path)> SystemAccess = tavrel::SystemAccess;
  std::function<bool(int pid)> Runs = ProcessRuns;
  // This program: its own locks are no other program's hold.
  int Self = ThisProcess();
};

// The process id of another program that holds the serial port at
// `devicePath` by a lock file ("LCK..ttyUSB0" in one of the system's lock
// folders) while it runs; nullopt when none does.
std::optional<int> LockFileHolder(const PortSystem& system, const std::string& devicePath);

// Who holds serial ports, as the lock files and the kernel's lock table tell
// at the moment it is made (the table is read once, for a whole listing).
class PortHolders {
 public:
  explicit PortHolders(const PortSystem& system);

  // The process id of another program that holds the serial port at
  // `devicePath` (`node` is what Stat told of it): by a lock file of a
  // process that still runs, or by an entry of the kernel's lock table on the
  // node. Nullopt when neither tells of one.
  std::optional<int> Of(const std::string& devicePath, const DeviceNodeFacts& node) const;

 private:
  const PortSystem& system_;
  std::string kernelLocks_;
};

}  // namespace tavrel
