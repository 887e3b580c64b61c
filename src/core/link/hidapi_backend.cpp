#include "link/hidapi_backend.h"

#include <hidapi/hidapi.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>

namespace tavrel {

namespace {

// The kernel refuses report descriptors longer than this.
constexpr size_t kMaxDescriptorSize = 4096;
// A flush ends after this many reports even if the device keeps sending.
constexpr int kMaxFlushedReports = 1024;
// hidapi's strings are read into a buffer of this many wide characters.
constexpr size_t kWideStringLength = 256;

bool ReadDescriptorFile(const std::string& devicePath, std::vector<uint8_t>& descriptor) {
  const std::optional<std::string> file = ReportDescriptorFile(devicePath);
  if (!file) return false;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes(kMaxDescriptorSize);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return false;
  descriptor.assign(bytes.begin(), bytes.begin() + in.gcount());
  return !descriptor.empty();
}

bool CopyWide(const wchar_t* text, HidStringBuffer& buffer) {
  if (text == nullptr) return false;
  WideToUtf16Buffer(text, buffer);
  return true;
}

// hidapi keeps one error text for the whole program, which hid_init (run by
// hid_enumerate and hid_open_path on every call) frees and replaces without a
// lock, as does a device's first look at its attributes when a sysfs file
// cannot be read. Two threads in those calls at once (tavrelctl and the
// station open readers on threads of their own) could free it twice, so they
// take turns on this lock; reads and transfers of an open device need none.
using HidapiTurn = std::lock_guard<std::mutex>;

// What hidapi's enumeration tells about one interface; enough for an
// interface opened only for its attributes.
struct InterfaceInfo {
  HidAttributes attributes;
  std::wstring product;
};

InterfaceInfo InfoOf(const hid_device_info& info) {
  return {{info.vendor_id, info.product_id, info.release_number},
          info.product_string != nullptr ? info.product_string : L""};
}

// An interface without an open handle: attributes, descriptor and strings
// only; every transfer fails.
class AttributesOnlyDevice : public HidDevice {
 public:
  AttributesOnlyDevice(std::string path, InterfaceInfo info) : path_(std::move(path)), info_(std::move(info)) {}

  bool GetAttributes(HidAttributes& attributes) override {
    attributes = info_.attributes;
    return true;
  }
  bool GetReportDescriptor(std::vector<uint8_t>& descriptor) override { return ReadDescriptorFile(path_, descriptor); }
  bool GetProductString(HidStringBuffer& text) override { return CopyWide(info_.product.c_str(), text); }
  bool SetFeature(std::span<const uint8_t>) override { return false; }
  bool GetFeature(std::span<uint8_t>) override { return false; }
  HidReadResult ReadInput(std::span<uint8_t>, size_t&) override { return HidReadResult::Failed; }
  bool FlushInput() override { return false; }

 private:
  std::string path_;
  InterfaceInfo info_;
};

class HidapiDevice : public HidDevice {
 public:
  HidapiDevice(std::string path, hid_device* handle, std::mutex& hidapi)
      : path_(std::move(path)), handle_(handle), hidapi_(hidapi) {
    std::vector<uint8_t> descriptor;
    numberedReports_ = ReadDescriptorFile(path_, descriptor) && DeclaresReportIds(descriptor);
  }
  ~HidapiDevice() override { hid_close(handle_); }
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  bool GetAttributes(HidAttributes& attributes) override {
    const HidapiTurn turn(hidapi_);
    const hid_device_info* info = hid_get_device_info(handle_);
    if (info == nullptr) return false;
    attributes = {info->vendor_id, info->product_id, info->release_number};
    return true;
  }
  bool GetReportDescriptor(std::vector<uint8_t>& descriptor) override { return ReadDescriptorFile(path_, descriptor); }
  bool GetProductString(HidStringBuffer& text) override { return ReadString(hid_get_product_string, text); }

  bool SetFeature(std::span<const uint8_t> report) override {
    errno = 0;
    return !report.empty() && Noted(hid_send_feature_report(handle_, report.data(), report.size()) >= 0);
  }
  bool GetFeature(std::span<uint8_t> report) override {
    errno = 0;
    return !report.empty() && Noted(hid_get_feature_report(handle_, report.data(), report.size()) >= 0);
  }
  bool Gone() const override { return gone_; }

  HidReadResult ReadInput(std::span<uint8_t> report, size_t& bytesRead) override {
    if (report.size() < 2) return HidReadResult::Failed;
    // hidraw leaves out the report ID of a device without numbered reports;
    // the link expects it in byte 0 either way.
    const std::span<uint8_t> target = numberedReports_ ? report : report.subspan(1);
    errno = 0;
    const int count = hid_read_timeout(handle_, target.data(), target.size(), 0);
    if (!Noted(count >= 0)) return HidReadResult::Failed;
    if (count == 0) return HidReadResult::NothingYet;
    if (!numberedReports_) report[0] = 0;
    bytesRead = static_cast<size_t>(count) + (numberedReports_ ? 0 : 1);
    return HidReadResult::Received;
  }

  bool FlushInput() override {
    std::array<uint8_t, kMaxDescriptorSize> discard{};
    for (int i = 0; i < kMaxFlushedReports; ++i) {
      const int count = hid_read_timeout(handle_, discard.data(), discard.size(), 0);
      if (count < 0) return false;
      if (count == 0) return true;
    }
    return true;
  }

 private:
  using StringReader = int (*)(hid_device*, wchar_t*, size_t);
  bool ReadString(StringReader reader, HidStringBuffer& text) {
    std::array<wchar_t, kWideStringLength> wide{};
    const HidapiTurn turn(hidapi_);  // the string comes from the device's attributes
    if (reader(handle_, wide.data(), wide.size() - 1) != 0) return false;
    return CopyWide(wide.data(), text);
  }

  // Notes a device that has gone away: the kernel fails the calls of an open
  // hidraw node whose device was removed with ENODEV (EIO for a read, and a
  // hang-up that hidapi reports without an errno).
  bool Noted(bool succeeded) {
    if (!succeeded && (errno == ENODEV || errno == EIO || errno == 0)) gone_ = true;
    return succeeded;
  }

  std::string path_;
  hid_device* handle_;
  std::mutex& hidapi_;
  bool numberedReports_ = false;
  bool gone_ = false;
};

class Backend : public HidBackend {
 public:
  // hidapi sets itself up on its first call: it is done here, once, as the
  // one backend object is made.
  Backend() { hid_init(); }

  std::optional<std::vector<std::string>> Enumerate() override {
    std::vector<std::string> paths;
    std::map<std::string, InterfaceInfo> found;
    {
      const HidapiTurn turn(hidapi_);
      hid_device_info* list = hid_enumerate(0, 0);
      for (const hid_device_info* info = list; info != nullptr; info = info->next) {
        if (info->path == nullptr) continue;
        paths.emplace_back(info->path);
        found.emplace(info->path, InfoOf(*info));
      }
      hid_free_enumeration(list);
    }
    const std::lock_guard<std::mutex> hold(lock_);
    listed_ = std::move(found);
    return paths;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path, HidAccess access, int& error) override {
    if (access == HidAccess::AttributesOnly) {
      std::optional<InterfaceInfo> info = ListedInterface(path);
      // One not listed yet may have come since: a new enumeration tells.
      if (!info && Enumerate()) info = ListedInterface(path);
      if (!info) {
        error = ENODEV;
        return nullptr;
      }
      return std::make_unique<AttributesOnlyDevice>(path, std::move(*info));
    }
    // hidapi does not say why an open failed; ask the file system first so
    // that missing rights can be told apart.
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
      error = errno;
      return nullptr;
    }
    hid_device* handle = nullptr;
    {
      const HidapiTurn turn(hidapi_);
      errno = 0;
      handle = hid_open_path(path.c_str());
      if (handle == nullptr) error = errno != 0 ? errno : EIO;
    }
    if (handle == nullptr) return nullptr;
    return std::make_unique<HidapiDevice>(path, handle, hidapi_);
  }

 private:
  // What the last enumeration told of an interface. Opens for the attributes
  // alone follow an enumeration (each interface listed is examined in turn):
  // they take what it told instead of enumerating every interface again.
  std::optional<InterfaceInfo> ListedInterface(const std::string& path) {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto found = listed_.find(path);
    if (found == listed_.end()) return std::nullopt;
    return found->second;
  }

  std::mutex hidapi_;  // the turns of hidapi's calls that touch its error text
  std::mutex lock_;    // readers are opened on threads of their own
  std::map<std::string, InterfaceInfo> listed_;
};

}  // namespace

HidBackend& HidapiBackend() {
  static Backend backend;
  return backend;
}

std::optional<std::string> ReportDescriptorFile(const std::string& devicePath) {
  static constexpr std::string_view kPrefix = "/dev/hidraw";
  constexpr size_t kMaxDigits = 6;
  if (!devicePath.starts_with(kPrefix)) return std::nullopt;
  const std::string number = devicePath.substr(kPrefix.size());
  if (number.empty() || number.size() > kMaxDigits) return std::nullopt;
  for (const char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return "/sys/class/hidraw/hidraw" + number + "/device/report_descriptor";
}

bool DeclaresReportIds(std::span<const uint8_t> descriptor) {
  constexpr uint8_t kLongItem = 0xFE;
  constexpr uint8_t kReportIdTag = 0x84;  // global item, tag 8
  size_t at = 0;
  while (at < descriptor.size()) {
    const uint8_t prefix = descriptor[at];
    if (prefix == kLongItem) {
      if (at + 1 >= descriptor.size()) return false;
      at += 3 + descriptor[at + 1];
      continue;
    }
    if ((prefix & 0xFC) == kReportIdTag) return true;
    static constexpr size_t kDataSizes[4] = {0, 1, 2, 4};
    at += 1 + kDataSizes[prefix & 0x03];
  }
  return false;
}

void WideToUtf16Buffer(const wchar_t* text, HidStringBuffer& buffer) {
  buffer.fill(0);
  size_t at = 0;
  auto put = [&](uint32_t unit) {
    buffer[at++] = static_cast<uint8_t>(unit & 0xFF);
    buffer[at++] = static_cast<uint8_t>(unit >> 8);
  };
  // Keep the last code unit of the buffer for the terminating NUL.
  const size_t limit = buffer.size() - 2;
  for (; *text != L'\0'; ++text) {
    const uint32_t code = static_cast<uint32_t>(*text);
    if (code > 0x10FFFF) continue;
    if (code >= 0x10000) {
      if (at + 4 > limit) break;
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      if (at + 2 > limit) break;
      put(code);
    }
  }
}

}  // namespace tavrel
