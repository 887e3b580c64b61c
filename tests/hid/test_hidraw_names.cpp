// A hidraw node names a USB-HID reader wherever a port is taken: by its path,
// by its bare name, or through links to it, whatever the links' targets are.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "link/port_path.h"

namespace tavrel {

namespace {

TEST(HidrawNames, NodesByPathAndByName) {
  const struct {
    const char* name;
    std::optional<std::string> node;
  } cases[] = {
      {"/dev/hidraw3", "/dev/hidraw3"},
      {"hidraw12", "/dev/hidraw12"},
      {"/dev/hidraw", std::nullopt},
      {"/dev/hidrawx", std::nullopt},
      {"/dev/hidraw3x", std::nullopt},
      {"/dev/hidraw1234567", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
      {"ttyUSB0", std::nullopt},
      {"USB-HID", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HidrawNodeOf(c.name), c.node) << c.name;
}

TEST(HidrawNames, LinksAreFollowedToTheNodeTheyName) {
  char folder[] = "/tmp/tavrel-hidraw-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  // Relative and absolute links, in a chain; the node itself need not exist.
  ASSERT_EQ(symlink("/dev/hidraw7", (dir + "/reader").c_str()), 0);
  ASSERT_EQ(symlink("reader", (dir + "/alias").c_str()), 0);
  ASSERT_EQ(symlink("/dev/ttyS0", (dir + "/serial").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/nothing").c_str(), (dir + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/loop").c_str(), (dir + "/loop").c_str()), 0);

  EXPECT_EQ(HidrawNodeOf(dir + "/reader"), "/dev/hidraw7");
  EXPECT_EQ(HidrawNodeOf(dir + "/alias"), "/dev/hidraw7");
  EXPECT_EQ(HidrawNodeOf(dir + "/serial"), std::nullopt);
  EXPECT_EQ(HidrawNodeOf(dir + "/dangling"), std::nullopt);
  EXPECT_EQ(HidrawNodeOf(dir + "/loop"), std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace tavrel
