// Following one connection's reader as it goes and returns: the device events
// of the context's watcher as they come, and a look at the reader whenever
// none came, which its owner asks for about once a second
// (kDeviceRescanIntervalMs) as well. The window wakes it from a
// QSocketNotifier on Descriptor() and a timer, tavrelctl from poll().
#pragma once

#include <memory>

#include "link/device_watcher.h"
#include "reader/reader_connection.h"

namespace tavrel {

class PresenceFollower {
 public:
  // Events come from `watcher`, or when it is null from the connection's
  // context; without either, only the looks at the reader follow it.
  explicit PresenceFollower(ReaderConnection& connection, std::unique_ptr<DeviceWatcher> watcher = nullptr);

  // Where the events come from ("udev", "rescan"); null without a watcher.
  const char* Source() const;
  // Turns readable when events wait; -1 when nothing can tell.
  int Descriptor() const;

  // Follows the lost reader's port by its path as well, when it was named by
  // one (a pseudo terminal, a symbolic link): the system's own source sees
  // only the system's nodes.
  void WatchLostPort();

  struct Step {
    ReaderConnection::PresenceChange Change = ReaderConnection::PresenceChange::None;
    // Devices came or went: a list of ports may be out of date.
    bool DevicesChanged = false;
  };
  // Takes the events that wait, each told to the connection; with none, looks
  // at the reader once.
  [[nodiscard]] Step Follow();

 private:
  ReaderConnection& connection_;
  std::unique_ptr<DeviceWatcher> watcher_;
};

}  // namespace tavrel
