// One hidraw node of the testbed, served as the kernel serves it: the node is
// a pseudo terminal made here, and the hidraw ioctls on it (report descriptor,
// raw info, feature reports both ways) and its reads are answered by a handler
// on umockdev's worker thread. A Q350 reader's answers come from the reader
// model behind the simulated HID backend, as tavrel-sim's do, so its faults are
// the model's; any other HID device only tells its descriptor. Input reports
// are given one per read(), each announced by a byte on the terminal so that
// poll() wakes, as it does for a report on a real node.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hid_device.h"
#include "sim/sim_hid_backend.h"
#include "tests/devices/sysfs_records.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace tavrel {


class HidNode {
 public:
  // A Q350 reader when `reader` is given (its backend), else a device that only
  // has `descriptor`.
  HidNode(UMockdevTestbed* testbed, UsbDeviceFacts usb, std::vector<uint8_t> descriptor,
          std::shared_ptr<SimHidBackend> reader);
  ~HidNode();
  HidNode(const HidNode&) = delete;
  HidNode& operator=(const HidNode&) = delete;

  // Puts the node in place as /dev/`node` (terminal, node, handler, then its
  // sysfs records) and, when `announce`, sends the udev "add" events. Empty, or
  // what failed.
  std::string Plug(const std::string& node, const UsbPlace& place, int sequence, bool announce);
  // The device goes as the kernel takes it away: the udev "remove" events, its
  // sysfs records and node gone, the other end of the terminal closed (an open
  // handle sees a hang-up), and every further ioctl on an open handle failing
  // with ENODEV and every read with EIO.
  void Unplug();

  const std::string& Node() const { return node_; }
  // Where it was plugged in last.
  const UsbPlace& Place() const { return place_; }
  SimHidBackend* Reader() { return reader_.get(); }
  // The terminal behind the node, whose mode and owner the kernel judges an
  // open by.
  const std::string& TerminalPath() const { return terminal_; }
  // Queues the card's input report on the reader.
  void Swipe(const SimCard& card);

 private:
  // One handler per node the device was plugged in as; a handle opened on an
  // earlier node keeps talking to that node's handler, which then finds the
  // device gone.
  struct Attachment {
    HidNode* device;
    int plugging;
    std::string devnode;
    UMockdevIoctlBase* handler;
  };
  static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* attachment);
  static int OnRead(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* attachment);
  void HandleIoctl(const Attachment& from, UMockdevIoctlClient* client);
  void HandleRead(const Attachment& from, UMockdevIoctlClient* client);
  bool PresentFor(const Attachment& from) const { return present_ && from.plugging == plugging_; }
  // Moves the reader's queued input reports here and rings for them. Called
  // with mutex_ held.
  void CollectInput();
  void CloseTerminal();

  UMockdevTestbed* testbed_;
  UsbDeviceFacts usb_;
  std::vector<uint8_t> descriptor_;
  std::shared_ptr<SimHidBackend> reader_;

  std::mutex mutex_;  // guards everything below; the handler runs on umockdev's thread
  std::unique_ptr<HidDevice> device_;  // the reader as the backend opened it
  std::deque<std::vector<uint8_t>> reports_;
  bool rung_ = false;  // a byte announces reports_ on the terminal
  bool present_ = false;
  int master_ = -1;
  std::string terminal_;
  std::string node_;
  UsbPlace place_;
  std::string devLink_;
  std::vector<SysfsRecord> records_;
  int plugging_ = 0;
  std::vector<std::unique_ptr<Attachment>> attachments_;
};

}  // namespace tavrel
