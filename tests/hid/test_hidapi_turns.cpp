// hidapi keeps one error text for the whole program, which its enumeration
// and its open free and replace without a lock: the backend lets only one
// thread into them at a time, however many open readers at once.
//
// This program defines hidapi's enumeration and open itself, so the backend's
// calls reach these stand-ins instead of the library: each notes how many
// threads are inside one of them and stays a while, so that threads let in
// together would overlap. The enumeration lists one interface once a test
// has plugged it in.
#include <hidapi/hidapi.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/hidapi_backend.h"
#include "tests/support/core_fixture.h"

namespace {

std::atomic<int> threadsInside{0};
std::atomic<int> mostInside{0};
std::atomic<int> calls{0};

// The interface the enumeration lists once plugged in; nothing before.
std::atomic<bool> plugged{false};
wchar_t productName[] = L"Q350 reader";
char pluggedPath[] = "/dev/hidraw7";
hid_device_info pluggedInterface = [] {
  hid_device_info info{};
  info.path = pluggedPath;
  info.vendor_id = 0x1234;
  info.product_id = 0x5678;
  info.release_number = 0x0102;
  info.product_string = productName;
  return info;
}();

void StayInside() {
  const int now = ++threadsInside;
  int most = mostInside.load();
  while (now > most && !mostInside.compare_exchange_weak(most, now)) {
  }
  ++calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  --threadsInside;
}

}  // namespace

extern "C" {

struct hid_device_info* hid_enumerate(unsigned short, unsigned short) {
  StayInside();
  return plugged ? &pluggedInterface : nullptr;
}

// The list is the one static entry above: nothing to free.
void hid_free_enumeration(struct hid_device_info*) {}

hid_device* hid_open_path(const char*) {
  StayInside();
  errno = ENOENT;
  return nullptr;
}

}  // extern "C"

namespace tavrel {

namespace {

class HidapiTurns : public CoreFixture {};

TEST_F(HidapiTurns, EnumerationsAndOpensOfManyThreadsTakeTurns) {
  // A file this user may read and write stands for a node: its open passes
  // the rights check and reaches hidapi.
  const std::string node = TempPath("hidraw0");
  std::ofstream(node).put('\0');
  HidBackend& backend = HidapiBackend();
  const int callsBefore = calls.load();

  constexpr int kThreads = 6;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      int error = 0;
      switch (i % 3) {
        case 0:
          EXPECT_EQ(backend.Enumerate(), std::vector<std::string>());
          break;
        case 1:
          EXPECT_EQ(backend.Open(node, HidAccess::ReadWrite, error), nullptr);
          EXPECT_EQ(error, ENOENT);
          break;
        default:
          // An interface no enumeration has listed is looked for by one.
          EXPECT_EQ(backend.Open(TempPath("hidraw9"), HidAccess::AttributesOnly, error), nullptr);
          EXPECT_EQ(error, ENODEV);
          break;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(calls.load() - callsBefore, kThreads);
  EXPECT_EQ(mostInside.load(), 1);
}

TEST_F(HidapiTurns, AnInterfacePluggedInSinceTheLastListingIsFoundForItsAttributes) {
  HidBackend& backend = HidapiBackend();
  ASSERT_EQ(backend.Enumerate(), std::vector<std::string>());
  plugged = true;

  int error = 0;
  const std::unique_ptr<HidDevice> device = backend.Open(pluggedPath, HidAccess::AttributesOnly, error);
  plugged = false;
  ASSERT_NE(device, nullptr) << "errno " << error;
  HidAttributes attributes;
  ASSERT_TRUE(device->GetAttributes(attributes));
  EXPECT_EQ(attributes.VendorID, 0x1234);
  EXPECT_EQ(attributes.ProductID, 0x5678);
  EXPECT_EQ(attributes.VersionNumber, 0x0102);
  HidStringBuffer product{};
  ASSERT_TRUE(device->GetProductString(product));
  EXPECT_EQ(product[0], 'Q');
  EXPECT_EQ(product[1], 0);  // UTF-16, low byte first
  EXPECT_EQ(product[2], '3');
}

}  // namespace

}  // namespace tavrel
