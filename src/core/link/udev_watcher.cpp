#include "link/udev_watcher.h"

#include <libudev.h>

#include <string_view>

namespace tavrel {

namespace {

class UdevWatcher : public DeviceWatcher {
 public:
  UdevWatcher(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor) {}
  ~UdevWatcher() override {
    udev_monitor_unref(monitor_);
    udev_unref(context_);
  }
  UdevWatcher(const UdevWatcher&) = delete;
  UdevWatcher& operator=(const UdevWatcher&) = delete;

  const char* Source() const override { return "udev"; }
  int Descriptor() const override { return udev_monitor_get_fd(monitor_); }

 protected:
  std::vector<DeviceEvent> PollSource() override {
    std::vector<DeviceEvent> events;
    // The monitor's socket does not block: null once nothing is left.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      const std::optional<DeviceEvent> event = EventFromUdev(
          udev_device_get_action(device), udev_device_get_subsystem(device), udev_device_get_devnode(device));
      if (event) events.push_back(*event);
      udev_device_unref(device);
    }
    return events;
  }

 private:
  udev* context_;
  udev_monitor* monitor_;
};

}  // namespace

std::optional<DeviceEvent> EventFromUdev(const char* action, const char* subsystem, const char* devnode) {
  if (action == nullptr || subsystem == nullptr || devnode == nullptr || *devnode == '\0') return std::nullopt;
  DeviceEvent event;
  const std::string_view what = action;
  if (what == "add") {
    event.Change = DeviceChange::Added;
  } else if (what == "remove") {
    event.Change = DeviceChange::Removed;
  } else {
    return std::nullopt;
  }
  const std::string_view kind = subsystem;
  if (kind == "tty") {
    event.Subsystem = DeviceSubsystem::Tty;
  } else if (kind == "hidraw") {
    event.Subsystem = DeviceSubsystem::Hidraw;
  } else {
    return std::nullopt;
  }
  event.DevicePath = devnode;
  return event;
}

std::unique_ptr<DeviceWatcher> MakeUdevWatcher() {
  udev* context = udev_new();
  if (context == nullptr) return nullptr;
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  if (monitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    if (monitor != nullptr) udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  return std::make_unique<UdevWatcher>(context, monitor);
}

}  // namespace tavrel
