// Tells which serial and hidraw device nodes came and went, so that a port
// list can follow the system and a lost reader can be reopened when it
// returns. Two sources: udev's monitor where the udev daemon runs (its events
// come after the rules have set owner and mode), and a rescan of the system's
// nodes elsewhere (containers, CI machines). Besides what the source sees,
// a watcher follows the paths it is asked to watch explicitly: a pseudo
// terminal, or a symbolic link such as one named on the command line.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavrel {

enum class DeviceChange { Added, Removed };
enum class DeviceSubsystem { Tty, Hidraw };

struct DeviceEvent {
  DeviceChange Change = DeviceChange::Added;
  DeviceSubsystem Subsystem = DeviceSubsystem::Tty;
  // The node, "/dev/ttyUSB0" or "/dev/hidraw2"; for a watched path, that path
  // as it was given to Watch().
  std::string DevicePath;

  bool operator==(const DeviceEvent&) const = default;
};

// How often to call Poll() at the least; a watcher without a descriptor has
// nothing else to tell when.
inline constexpr int kDeviceRescanIntervalMs = 1000;

class DeviceWatcher {
 public:
  virtual ~DeviceWatcher() = default;

  // Where the events come from: "udev" or "rescan" (a fake names itself).
  virtual const char* Source() const = 0;
  // A descriptor that turns readable when Poll() has news, or -1 when there is
  // none. Either way Poll() is to be called every kDeviceRescanIntervalMs too,
  // for the rescan and for the watched paths.
  virtual int Descriptor() const = 0;

  // What changed since the last call (since the watcher was made, at first),
  // without blocking, in the order it happened as far as the source can tell:
  // a device replaced between two polls reads as removed, then added.
  std::vector<DeviceEvent> Poll();

  // Follows `path` as well (a symbolic link is followed to its device): it is
  // added when it comes to exist, removed when it stops existing, and both
  // when it turns into another device that can be told apart (another node,
  // or the link made anew). A path that exists when it is watched is added
  // at the next Poll(), so that watching the port of a lost reader again
  // tells at once when it is already back.
  void Watch(const std::string& path);
  void Unwatch(const std::string& path);

 protected:
  // The source's own news since its last call.
  virtual std::vector<DeviceEvent> PollSource() = 0;

 private:
  // What a watched path last was; Present false while it does not exist.
  struct WatchedNode {
    bool Present = false;
    DeviceSubsystem Subsystem = DeviceSubsystem::Tty;
    dev_t LinkDevice = 0;  // of the path itself (a symlink replaced is a change)
    ino_t LinkInode = 0;
    dev_t NodeDevice = 0;  // of what it leads to
    ino_t NodeInode = 0;
    dev_t Rdev = 0;
  };
  static WatchedNode Look(const std::string& path);

  std::map<std::string, WatchedNode> watched_;
};

// True when the udev daemon runs: its control socket exists.
bool UdevDaemonRunning(const std::string& controlPath = "/run/udev/control");

// The udev watcher when its daemon runs and its monitor can be had, else the
// rescan of the system's nodes.
std::unique_ptr<DeviceWatcher> MakeDeviceWatcher(bool udevRunning = UdevDaemonRunning());

}  // namespace tavrel
