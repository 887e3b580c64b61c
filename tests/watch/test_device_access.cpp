#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "link/port_discovery.h"
#include "reader/open_failure.h"
#include "reader/port_listing.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_util.h"

namespace {

constexpr uint32_t kDialout = 20;
constexpr uint32_t kPlugdev = 46;
constexpr uint32_t kUser = 1000;

DeviceNodeFacts Node(const char* name, uint32_t mode, uint32_t gid, const char* group, uint32_t uid = 0,
                     const char* owner = "root") {
  return {name, S_IFCHR | mode, uid, gid, owner, group};
}

TEST(DeviceAccess, JudgedByOwnerGroupAndModeWithWhatGrantsAccess) {
  const UserFacts plain{kUser, {kUser}};
  const UserFacts dialout{kUser, {kUser, kDialout}};
  struct Case {
    const char* what;
    DeviceNodeFacts node;
    UserFacts user;
    bool granted;
    std::vector<std::string> says;  // parts of the explanation
    std::vector<std::string> saysNot = {};
  };
  const Case cases[] = {
      {"group port, not a member", Node("ttyUSB0", 0660, kDialout, "dialout"), plain, false,
       {"no permission to open /dev/ttyUSB0 (crw-rw---- root dialout): ",
        "add yourself to the dialout group and log in again"}},
      {"group port, a member", Node("ttyUSB0", 0660, kDialout, "dialout"), dialout, true, {}},
      {"open to all", Node("ttyUSB0", 0666, kDialout, "dialout"), plain, true, {}},
      {"root only", Node("ttyS0", 0600, 0, "root"), plain, false,
       {"(crw------- root root): only root may read and write it", "KERNEL==\"ttyS0\", GROUP=\"dialout\", MODE=\"0660\"",
        "add yourself to the dialout group and log in again"}},
      {"root's group", Node("ttyS0", 0660, 0, "root"), plain, false,
       {"only root and the root group may read and write it", "GROUP=\"dialout\""}},
      {"group may only read, a member", Node("ttyS0", 0640, kDialout, "dialout"), dialout, false,
       {"only root may read and write it", "GROUP=\"dialout\", MODE=\"0660\""}, {"add yourself"}},
      {"root opens anything", Node("ttyS0", 0600, 0, "root"), UserFacts{0, {0}}, true, {}},
      {"owner without rights, though the group has them", Node("ttyUSB0", 0060, kDialout, "dialout", kUser, "me"),
       dialout, false, {"(c---rw---- me dialout)", "chmod u+rw /dev/ttyUSB0"}},
      {"unnamed group", Node("ttyUSB0", 0660, 4321, ""), plain, false,
       {"root 4321)", "add yourself to the 4321 group and log in again"}},
      {"hidraw of a group", Node("hidraw2", 0660, kPlugdev, "plugdev"), plain, false,
       {"add yourself to the plugdev group and log in again"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/dev/" + c.node.Name;
    const DeviceAccess access = JudgeDeviceAccess(path, c.node, c.user);
    EXPECT_EQ(access.Granted, c.granted);
    EXPECT_EQ(access.Explanation.empty(), c.granted) << access.Explanation;
    for (const std::string& part : c.says) EXPECT_NE(access.Explanation.find(part), std::string::npos) << access.Explanation;
    for (const std::string& part : c.saysNot) EXPECT_EQ(access.Explanation.find(part), std::string::npos) << access.Explanation;
  }
  // A hidraw node closed to every group: the reader's udev rule.
  EXPECT_EQ(JudgeDeviceAccess("/dev/hidraw2", Node("hidraw2", 0600, 0, "root"), plain).Explanation,
            ExplainHidPermission("/dev/hidraw2"));
}

TEST(DeviceAccess, TheSystemIsAskedForAnExistingNode) {
  PtyReader reader;
  ASSERT_TRUE(reader.Start());
  // Our own pseudo terminal is open to us, whoever runs the test.
  EXPECT_TRUE(CheckDeviceAccess(reader.SlavePath()).Granted);
  const DeviceAccess missing = CheckDeviceAccess("/dev/ttyUSB-none");
  EXPECT_FALSE(missing.Granted);
  EXPECT_NE(missing.Explanation.find("does not exist"), std::string::npos) << missing.Explanation;
}

class PortListingTest : public CoreFixture {
 protected:
  static SerialPortSource Listing(std::vector<SerialPortEntry> entries) {
    return [entries] { return std::optional(entries); };
  }
  // The probe's answer for each port by its path.
  static PortProbe Probe(std::map<std::string, int> errors) {
    return [errors](const std::string& path) { return errors.at(path); };
  }
};

TEST_F(PortListingTest, PortsClosedToTheUserAreKeptAndMarkedOthersThatFailAreDropped) {
  const SerialPortSource source = Listing({{"/dev/ttyUSB0", "FT232R USB UART"},
                                           {"/dev/ttyS0", ""},
                                           {"/dev/ttyUSB1", ""},
                                           {"/dev/ttyACM0", ""}});
  const PortProbe probe =
      Probe({{"/dev/ttyUSB0", 0}, {"/dev/ttyS0", EACCES}, {"/dev/ttyUSB1", EBUSY}, {"/dev/ttyACM0", EPERM}});
  std::vector<std::string> listed;
  for (const SerialPortListing& port : ListSerialPortsWithAccess(source, probe)) {
    listed.push_back(port.Port.PortName + "|" + port.Port.Description + "|" + (port.Accessible ? "open" : "closed"));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"ttyUSB0|FT232R USB UART |open", "ttyS0|ttyS0|closed",
                                              "ttyACM0|ttyACM0|closed"}));
}

TEST_F(PortListingTest, ListsSerialPortsAndEveryHidReaderByTheNameThatOpensIt) {
  SimHidBackend hid;
  const std::vector<ReaderPort> ports = ListReaderPorts(
      &hid, Listing({{"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/ttyS0", ""}, {"/dev/pts/7", "Simulated reader"}}),
      Probe({{"/dev/ttyUSB0", 0}, {"/dev/ttyS0", EACCES}, {"/dev/pts/7", 0}}));
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[0].Name, "ttyUSB0");
  EXPECT_EQ(ports[0].Description, "FT232R USB UART");
  EXPECT_TRUE(ports[0].Accessible);
  EXPECT_TRUE(ports[0].AccessProblem.empty());
  EXPECT_EQ(ports[1].Name, "ttyS0");
  EXPECT_FALSE(ports[1].Accessible);
  EXPECT_NE(ports[1].AccessProblem.find("/dev/ttyS0"), std::string::npos) << ports[1].AccessProblem;
  EXPECT_EQ(ports[2].Name, "/dev/pts/7");
  EXPECT_EQ(ports[3].Link, LinkKind::UsbHid);
  EXPECT_EQ(ports[3].Name, std::string("USB-HID:") + kSimReaderPath);
  EXPECT_EQ(ports[3].DevicePath, kSimReaderPath);
  EXPECT_EQ(ports[3].Description, "Q350 Card Reader");
  EXPECT_TRUE(ports[3].Accessible);

  ReaderConnection connection(&hid);
  connection.SetHidOpenPause(NoPause);
  EXPECT_TRUE(connection.Open(ports[3].Name).Usable());
}

TEST_F(PortListingTest, AHidReaderClosedToTheUserSaysWhatGrantsAccessAndAnUnpluggedOneIsNotListed) {
  const SerialPortSource none = Listing({});
  SimHidBackend hid;
  hid.SetHidFaults(Made<SimHidFaults>([](auto& f) { f.attributesOnly = true; }));
  std::vector<ReaderPort> ports = ListReaderPorts(&hid, none);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_FALSE(ports[0].Accessible);
  EXPECT_EQ(ports[0].AccessProblem, ExplainHidPermission(kSimReaderPath));

  hid.SetHidFaults({});
  hid.Unplug();
  EXPECT_TRUE(ListReaderPorts(&hid, none).empty());
}

}  // namespace
