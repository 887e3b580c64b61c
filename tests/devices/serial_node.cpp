#include "tests/devices/serial_node.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrel {

namespace {

constexpr int kPort16550A = 4;

std::string ErrorText(GError*& error) {
  const std::string why = error != nullptr ? error->message : "?";
  g_clear_error(&error);
  return why;
}

}  // namespace

SerialNode::SerialNode(UMockdevTestbed* testbed, std::vector<SysfsRecord> records, bool withReader, bool builtin)
    : testbed_(testbed), records_(std::move(records)), withReader_(withReader), builtin_(builtin) {}

SerialNode::~SerialNode() {
  Unplug();
  if (handler_ != nullptr) {
    umockdev_testbed_detach_ioctl(testbed_, ("/dev/" + node_).c_str(), nullptr);
    g_object_unref(handler_);
  }
  reader_.reset();
  if (bare_.master >= 0) close(bare_.master);
}

std::string SerialNode::TerminalPath() const { return reader_ ? reader_->SlavePath() : bare_.path; }

std::string SerialNode::Plug(const std::string& node, bool announce) {
  std::lock_guard lock(mutex_);
  if (present_) return "already plugged in";
  if (!node_.empty() && node != node_) return "a serial node comes back under its own name";
  node_ = node;
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  devLink_ = std::string(root) + "/dev/" + node;
  g_free(root);
  if (withReader_) {
    if (!reader_) reader_ = std::make_unique<PtyReader>(PtyReaderOptions{}, devLink_);
    const bool started = reader_->SlavePath().empty() ? reader_->Start() : reader_->Replug();
    if (!started) return "cannot start the reader: " + std::string(std::strerror(errno));
  } else {
    if (bare_.master < 0) bare_ = OpenTerminal();
    if (bare_.master < 0) return "no pseudo terminal: " + std::string(std::strerror(errno));
    if (symlink(bare_.path.c_str(), devLink_.c_str()) != 0) return "cannot make " + devLink_;
  }
  GError* error = nullptr;
  if (handler_ == nullptr) {
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    if (!umockdev_testbed_attach_ioctl(testbed_, ("/dev/" + node).c_str(), handler_, &error)) {
      return "cannot serve /dev/" + node + ": " + ErrorText(error);
    }
  }
  for (const SysfsRecord& record : records_) {
    if (!umockdev_testbed_add_from_string(testbed_, record.Text.c_str(), &error)) {
      return "cannot add " + record.SysPath + ": " + ErrorText(error);
    }
  }
  if (announce) {
    for (const SysfsRecord& record : records_) umockdev_testbed_uevent(testbed_, record.SysPath.c_str(), "add");
  }
  present_ = true;
  return {};
}

void SerialNode::Unplug() {
  std::lock_guard lock(mutex_);
  if (!present_) return;
  present_ = false;
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    umockdev_testbed_uevent(testbed_, record->SysPath.c_str(), "remove");
  }
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    umockdev_testbed_remove_device(testbed_, record->SysPath.c_str());
  }
  if (reader_) {
    reader_->Vanish();  // removes the node and hangs the terminal up
  } else {
    unlink(devLink_.c_str());
    close(bare_.master);
    bare_ = {};
  }
}

int SerialNode::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  static_cast<SerialNode*>(self)->HandleIoctl(client);
  return TRUE;
}

void SerialNode::HandleIoctl(UMockdevIoctlClient* client) {
  {
    std::lock_guard lock(mutex_);
    if (!present_) return umockdev_ioctl_client_complete(client, -1, EIO);
  }
  if (builtin_ && umockdev_ioctl_client_get_request(client) == TIOCGSERIAL) {
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(serial_struct), nullptr);
    if (data == nullptr) return umockdev_ioctl_client_complete(client, -1, EFAULT);
    serial_struct info{};
    info.type = kPort16550A;
    info.port = 0x3F8;
    info.irq = 4;
    info.baud_base = 115200;
    std::memcpy(data->data, &info, sizeof info);
    return umockdev_ioctl_client_complete(client, 0, 0);
  }
  int error = 0;
  const int result = umockdev_ioctl_client_execute(client, &error, nullptr);
  umockdev_ioctl_client_complete(client, result, error);
}

}  // namespace tavrel
