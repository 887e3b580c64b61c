#include "tests/devices/hid_node.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/devices/terminal.h"

namespace tavrel {

namespace {

constexpr unsigned kHidIoctlType = 'H';
constexpr unsigned kGetDescriptorSize = 0x01;
constexpr unsigned kGetDescriptor = 0x02;
constexpr unsigned kGetRawInfo = 0x03;
constexpr unsigned kSetFeature = 0x06;
constexpr unsigned kGetFeature = 0x07;
constexpr uint32_t kBusUsb = 3;
// The ioctl argument is resolved to this many bytes at most.
constexpr size_t kMaxReportSize = 4096;

UMockdevIoctlData* Resolve(UMockdevIoctlClient* client, size_t length) {
  UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
  return umockdev_ioctl_data_resolve(argument, 0, length, nullptr);
}

void Fail(UMockdevIoctlClient* client, int error) { umockdev_ioctl_client_complete(client, -1, error); }

}  // namespace

HidNode::HidNode(UMockdevTestbed* testbed, UsbDeviceFacts usb, std::vector<uint8_t> descriptor,
                 std::shared_ptr<SimHidBackend> reader)
    : testbed_(testbed), usb_(std::move(usb)), descriptor_(std::move(descriptor)), reader_(std::move(reader)) {}

HidNode::~HidNode() {
  Unplug();
  for (const std::unique_ptr<Attachment>& attachment : attachments_) {
    umockdev_testbed_detach_ioctl(testbed_, attachment->devnode.c_str(), nullptr);
    g_object_unref(attachment->handler);
  }
}

std::string HidNode::Plug(const std::string& node, const UsbPlace& place, int sequence, bool announce) {
  std::lock_guard lock(mutex_);
  if (present_) return "already plugged in";
  Terminal terminal = OpenTerminal();
  if (terminal.master < 0) return "no pseudo terminal: " + std::string(std::strerror(errno));
  master_ = terminal.master;
  terminal_ = terminal.path;
  node_ = node;
  place_ = place;
  ++plugging_;
  if (reader_) {
    reader_->Replug();
    int error = 0;
    device_ = reader_->Open(kSimReaderPath, HidAccess::ReadWrite, error);
    if (!device_) return "the reader model would not open";
    // The model's own descriptor, as it answers it now.
    if (!device_->GetReportDescriptor(descriptor_)) return "the reader model has no descriptor";
  }
  reports_.clear();
  rung_ = false;

  const std::string devnode = "/dev/" + node;
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  devLink_ = std::string(root) + devnode;
  g_free(root);
  if (symlink(terminal_.c_str(), devLink_.c_str()) != 0) return "cannot make " + devLink_;
  auto attachment = std::make_unique<Attachment>(Attachment{this, plugging_, devnode, umockdev_ioctl_base_new()});
  g_signal_connect(attachment->handler, "handle-ioctl", G_CALLBACK(OnIoctl), attachment.get());
  g_signal_connect(attachment->handler, "handle-read", G_CALLBACK(OnRead), attachment.get());
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, devnode.c_str(), attachment->handler, &error)) {
    const std::string why = error != nullptr ? error->message : "?";
    g_clear_error(&error);
    g_object_unref(attachment->handler);
    return "cannot serve " + devnode + ": " + why;
  }
  attachments_.push_back(std::move(attachment));

  records_ = HidDeviceRecords(usb_, place, sequence, node, descriptor_, major(terminal.device),
                              minor(terminal.device));
  for (const SysfsRecord& record : records_) {
    if (!umockdev_testbed_add_from_string(testbed_, record.Text.c_str(), &error)) {
      const std::string why = error != nullptr ? error->message : "?";
      g_clear_error(&error);
      return "cannot add " + record.SysPath + ": " + why;
    }
  }
  if (announce) {
    for (const SysfsRecord& record : records_) umockdev_testbed_uevent(testbed_, record.SysPath.c_str(), "add");
  }
  present_ = true;
  return {};
}

void HidNode::Unplug() {
  std::lock_guard lock(mutex_);
  if (!present_) return;
  present_ = false;
  if (reader_) reader_->Unplug();
  device_.reset();
  reports_.clear();
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    umockdev_testbed_uevent(testbed_, record->SysPath.c_str(), "remove");
  }
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    umockdev_testbed_remove_device(testbed_, record->SysPath.c_str());
  }
  records_.clear();
  unlink(devLink_.c_str());
  close(master_);
  master_ = -1;
}

void HidNode::Swipe(const SimCard& card) {
  if (reader_) reader_->Swipe(card);
  std::lock_guard lock(mutex_);
  CollectInput();
}

void HidNode::CollectInput() {
  if (!device_) return;
  std::vector<uint8_t> report(kMaxReportSize);
  size_t count = 0;
  while (device_->ReadInput(report, count) == HidReadResult::Received) {
    reports_.emplace_back(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(count));
  }
  if (!reports_.empty() && !rung_ && master_ >= 0) {
    const uint8_t doorbell = 0;
    rung_ = write(master_, &doorbell, 1) == 1;
  }
}

int HidNode::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* attachment) {
  const auto* from = static_cast<Attachment*>(attachment);
  from->device->HandleIoctl(*from, client);
  return TRUE;
}

int HidNode::OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* attachment) {
  const auto* from = static_cast<Attachment*>(attachment);
  from->device->HandleRead(*from, client);
  return TRUE;
}

void HidNode::HandleIoctl(const Attachment& from, UMockdevIoctlClient* client) {
  std::lock_guard lock(mutex_);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  if (!PresentFor(from)) return Fail(client, ENODEV);
  if (_IOC_TYPE(request) != kHidIoctlType) return Fail(client, ENOTTY);
  const size_t size = _IOC_SIZE(request);
  switch (_IOC_NR(request)) {
    case kGetDescriptorSize: {
      UMockdevIoctlData* data = Resolve(client, sizeof(int));
      if (data == nullptr) return Fail(client, EFAULT);
      const int length = static_cast<int>(descriptor_.size());
      std::memcpy(data->data, &length, sizeof length);
      return umockdev_ioctl_client_complete(client, 0, 0);
    }
    case kGetDescriptor: {
      UMockdevIoctlData* data = Resolve(client, sizeof(hidraw_report_descriptor));
      if (data == nullptr) return Fail(client, EFAULT);
      auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(data->data);
      if (descriptor->size > HID_MAX_DESCRIPTOR_SIZE - 1) return Fail(client, EINVAL);
      const size_t length = std::min<size_t>(descriptor->size, descriptor_.size());
      std::memcpy(descriptor->value, descriptor_.data(), length);
      return umockdev_ioctl_client_complete(client, 0, 0);
    }
    case kGetRawInfo: {
      UMockdevIoctlData* data = Resolve(client, sizeof(hidraw_devinfo));
      if (data == nullptr) return Fail(client, EFAULT);
      hidraw_devinfo info{kBusUsb, static_cast<int16_t>(usb_.Vendor), static_cast<int16_t>(usb_.Product)};
      std::memcpy(data->data, &info, sizeof info);
      return umockdev_ioctl_client_complete(client, 0, 0);
    }
    case kSetFeature:
    case kGetFeature: {
      if (size == 0 || size > kMaxReportSize) return Fail(client, EINVAL);
      UMockdevIoctlData* data = Resolve(client, size);
      if (data == nullptr) return Fail(client, EFAULT);
      // A device without feature reports stalls the request, as USB does.
      if (!device_) return Fail(client, EPIPE);
      const std::span<uint8_t> report(data->data, size);
      const bool done = _IOC_NR(request) == kSetFeature ? device_->SetFeature(report) : device_->GetFeature(report);
      CollectInput();
      if (!done) return Fail(client, EPIPE);
      return umockdev_ioctl_client_complete(client, static_cast<long>(size), 0);
    }
    default:
      return Fail(client, EINVAL);
  }
}

void HidNode::HandleRead(const Attachment& from, UMockdevIoctlClient* client) {
  std::lock_guard lock(mutex_);
  if (!PresentFor(from)) return Fail(client, EIO);
  CollectInput();
  if (reports_.empty()) return Fail(client, EAGAIN);
  UMockdevIoctlData* buffer = umockdev_ioctl_client_get_arg(client);
  if (rung_) {
    // Takes the byte that announced the reports off the terminal, so that
    // poll() tells the truth again.
    int error = 0;
    umockdev_ioctl_client_execute(client, &error, nullptr);
    rung_ = false;
  }
  const std::vector<uint8_t> report = std::move(reports_.front());
  reports_.pop_front();
  const size_t length = std::min<size_t>(report.size(), static_cast<size_t>(std::max(buffer->data_len, 0)));
  std::memcpy(buffer->data, report.data(), length);
  CollectInput();
  umockdev_ioctl_client_complete(client, static_cast<long>(length), 0);
}

}  // namespace tavrel
