#include "tests/devices/testbed.h"

#include <sys/stat.h>
#include <umockdev.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/sim_hid_report.h"

namespace tavrel {

namespace {

// A Logitech receiver's vendor-page interface: a HID device of another
// vendor with reports of its own (its real descriptor).
const std::vector<uint8_t> kVendorPageDescriptor = {0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0x85, 0x10,
                                                    0x75, 0x08, 0x95, 0x06, 0x15, 0x00, 0x26, 0xff, 0x00,
                                                    0x09, 0x01, 0x81, 0x00, 0x09, 0x01, 0x91, 0x00, 0xc0};

struct ChipFacts {
  const char* name;
  UsbDeviceFacts usb;
  const char* driver;
};

const ChipFacts kChips[] = {
    {"ftdi", {0x0403, 0x6001, 0x0600, "FTDI", "FT232R USB UART", "A1B2C3D4"}, "ftdi_sio"},
    {"pl2303", {0x067b, 0x2303, 0x0300, "Prolific Technology Inc.", "USB-Serial Controller", ""}, "pl2303"},
    {"cp210x", {0x10c4, 0xea60, 0x0100, "Silicon Labs", "CP2102 USB to UART Bridge Controller", "0001"}, "cp210x"},
    {"ch340", {0x1a86, 0x7523, 0x0264, "", "USB Serial", ""}, "ch341"},
};

const ChipFacts& FactsOf(SerialChip chip) { return kChips[static_cast<int>(chip)]; }

}  // namespace

DeviceTestbed::DeviceTestbed() {
  testbed_ = umockdev_testbed_new();
  if (!umockdev_in_mock_environment()) {
    error_ = "not running under the umockdev preload (umockdev-wrapper)";
    return;
  }
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  root_ = root;
  g_free(root);
  // Other users (a program run as another user) find their way in too.
  chmod(root_.c_str(), 0755);
  mkdir((root_ + "/dev").c_str(), 0755);
}

DeviceTestbed::~DeviceTestbed() {
  hid_.clear();
  serial_.clear();
  if (testbed_ != nullptr) g_object_unref(testbed_);
}

UsbPlace DeviceTestbed::NextPlace() {
  const int port = nextPort_++;
  return {port, port + 1};
}

std::string DeviceTestbed::AddHid(const std::string& node, UsbDeviceFacts usb, std::vector<uint8_t> descriptor,
                                  std::shared_ptr<SimHidBackend> reader, bool announce) {
  if (testbed_ == nullptr) return error_;
  if (hid_.contains(node)) return node + " is taken";
  auto device = std::make_unique<HidNode>(testbed_, std::move(usb), std::move(descriptor), std::move(reader));
  const std::string error = device->Plug(node, NextPlace(), nextHidSequence_++, announce);
  hid_[node] = std::move(device);
  return error;
}

std::string DeviceTestbed::AddHidReader(const std::string& node, const std::string& serial, bool announce) {
  SimHidOptions options;
  options.withKeyboard = false;
  UsbDeviceFacts usb{kQ350VendorId, kQ350ProductId, kQ350Version, "Q350 Devices", "Q350 Card Reader", serial};
  return AddHid(node, usb, {}, std::make_shared<SimHidBackend>(options), announce);
}

std::string DeviceTestbed::AddHidKeyboard(const std::string& node) {
  return AddHid(node, {0x046d, 0xc31c, 0x6400, "Logitech", "USB Keyboard", ""}, KeyboardReportDescriptor(), nullptr,
                false);
}

std::string DeviceTestbed::AddHidVendorDevice(const std::string& node) {
  return AddHid(node, {0x046d, 0xc52b, 0x1201, "Logitech", "USB Receiver", ""}, kVendorPageDescriptor, nullptr,
                false);
}

std::string DeviceTestbed::AddUsbSerial(SerialChip chip, const std::string& node, bool withReader, bool announce) {
  if (testbed_ == nullptr) return error_;
  if (serial_.contains(node)) return node + " is taken";
  const ChipFacts& facts = FactsOf(chip);
  auto device = std::make_unique<SerialNode>(
      testbed_, UsbSerialRecords(facts.usb, NextPlace(), facts.driver, node, nextUsbSerialMinor_++), withReader,
      false);
  const std::string error = device->Plug(node, announce);
  serial_[node] = std::move(device);
  return error;
}

std::string DeviceTestbed::AddBuiltinSerial(const std::string& node) {
  if (testbed_ == nullptr) return error_;
  if (serial_.contains(node)) return node + " is taken";
  const unsigned minor = node.starts_with("ttyS") ? static_cast<unsigned>(std::stoul(node.substr(4))) : 0;
  auto device = std::make_unique<SerialNode>(testbed_, BuiltinSerialRecords(node, minor), false, true);
  const std::string error = device->Plug(node, false);
  serial_[node] = std::move(device);
  return error;
}

std::string DeviceTestbed::OpenToEveryone() {
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, error)) {
    if (entry.is_symlink()) continue;
    std::filesystem::permissions(entry.path(),
                                 std::filesystem::perms::others_read | std::filesystem::perms::others_write |
                                     (entry.is_directory() ? std::filesystem::perms::others_exec
                                                           : std::filesystem::perms::none),
                                 std::filesystem::perm_options::add, error);
    if (error) return entry.path().string() + ": " + error.message();
  }
  return error ? error.message() : std::string();
}

HidNode* DeviceTestbed::Hid(const std::string& node) {
  const auto found = hid_.find(node);
  return found == hid_.end() ? nullptr : found->second.get();
}

SerialNode* DeviceTestbed::Serial(const std::string& node) {
  const auto found = serial_.find(node);
  return found == serial_.end() ? nullptr : found->second.get();
}

std::string DeviceTestbed::ReplugHid(const std::string& oldNode, const std::string& node, bool samePort) {
  const auto found = hid_.find(oldNode);
  if (found == hid_.end()) return "no HID device at " + oldNode;
  if (hid_.contains(node)) return node + " is taken";
  std::unique_ptr<HidNode> device = std::move(found->second);
  hid_.erase(found);
  device->Unplug();
  // The bus numbers a device anew each time it is plugged in, on its own port too.
  UsbPlace place = NextPlace();
  if (samePort) place.Port = device->Place().Port;
  const std::string error = device->Plug(node, place, nextHidSequence_++, true);
  hid_[node] = std::move(device);
  return error;
}

std::string DeviceTestbed::ReplugSerial(const std::string& node) {
  SerialNode* device = Serial(node);
  if (device == nullptr) return "no serial device at " + node;
  device->Unplug();
  return device->Plug(node, true);
}

std::string DeviceTestbed::Load(const std::string& file) {
  std::ifstream in(file);
  if (!in) return "cannot read " + file;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    std::string first;
    std::string second;
    std::string third;
    words >> first >> second >> third;
    std::string error;
    if (kind == "hid-reader" && !first.empty()) {
      error = AddHidReader(first, second);
    } else if (kind == "hid-keyboard" && !first.empty()) {
      error = AddHidKeyboard(first);
    } else if (kind == "hid-vendor" && !first.empty()) {
      error = AddHidVendorDevice(first);
    } else if (kind == "usb-serial" && (third == "reader" || third == "empty")) {
      int chip = -1;
      for (int i = 0; i < 4; ++i) {
        if (first == kChips[i].name) chip = i;
      }
      error = chip < 0 ? "unknown chip " + first
                       : AddUsbSerial(static_cast<SerialChip>(chip), second, third == "reader");
    } else if (kind == "builtin-serial" && !first.empty()) {
      error = AddBuiltinSerial(first);
    } else {
      error = "not a device";
    }
    if (!error.empty()) return file + ":" + std::to_string(number) + ": " + error;
  }
  return {};
}

}  // namespace tavrel
