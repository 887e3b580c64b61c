// One serial node of the testbed: a USB-serial adapter's ttyUSB node or a
// built-in ttyS port. With a reader behind it, the node is the serial end of
// tavrel-sim's own pseudo-terminal reader (the same model and faults); without
// one, a terminal nobody answers on. The node's ioctls reach the terminal
// (exclusive mode, queues, line settings); a built-in port also tells its UART
// type, as the serial8250 driver does.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/pty_reader.h"
#include "tests/devices/sysfs_records.h"
#include "tests/devices/terminal.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace tavrel {


class SerialNode {
 public:
  SerialNode(UMockdevTestbed* testbed, std::vector<SysfsRecord> records, bool withReader, bool builtin);
  ~SerialNode();
  SerialNode(const SerialNode&) = delete;
  SerialNode& operator=(const SerialNode&) = delete;

  // Puts the node in place as /dev/`node`; with `announce`, the udev "add"
  // events too. Empty, or what failed.
  std::string Plug(const std::string& node, bool announce);
  // The adapter is pulled out: the udev "remove" events, sysfs records and
  // node gone, the terminal hung up, every further ioctl failing with EIO.
  void Unplug();

  const std::string& Node() const { return node_; }
  PtyReader* Reader() { return reader_.get(); }
  std::string TerminalPath() const;

 private:
  static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  void HandleIoctl(UMockdevIoctlClient* client);

  UMockdevTestbed* testbed_;
  std::vector<SysfsRecord> records_;
  bool withReader_;
  bool builtin_;
  std::unique_ptr<PtyReader> reader_;
  Terminal bare_;  // the terminal of a port with nothing behind it
  std::string node_;
  std::string devLink_;
  UMockdevIoctlBase* handler_ = nullptr;
  std::mutex mutex_;
  bool present_ = false;
};

}  // namespace tavrel
