#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

#include "link/port_discovery.h"
#include "reader/open_failure.h"
#include "reader/port_listing.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "tests/support/core_fixture.h"
#include "tests/support/fake_port_system.h"
#include "tests/support/test_util.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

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
  void SetUp() override {
    CoreFixture::SetUp();
    ports_ = std::make_unique<FakePortSystem>(TempPath("system"));
  }

  static SerialPortSource Listing(std::vector<SerialPortEntry> entries) {
    return [entries] { return std::optional(entries); };
  }

  std::unique_ptr<FakePortSystem> ports_;
};

// Judged from the nodes alone: a port closed to the user is kept and says
// why, one that another program holds is marked with its holder, and one
// whose node is not there is dropped.
TEST_F(PortListingTest, PortsAreJudgedByTheirNodesWithoutOpeningThem) {
  ports_->AddNode("/dev/ttyUSB0", 0660, FakePortSystem::kDialout, "dialout");
  ports_->AddNode("/dev/ttyS0", 0600);
  ports_->AddNode("/dev/ttyACM0", 0666);
  ports_->SetUser(FakePortSystem::kUser, {FakePortSystem::kUser, FakePortSystem::kDialout});
  ports_->AddRunningProcess(4242);
  ports_->AddLockFile("ttyACM0", "      4242\n");
  const SerialPortSource source = Listing({{"/dev/ttyUSB0", "FT232R USB UART"},
                                           {"/dev/ttyS0", ""},
                                           {"/dev/ttyUSB1", "Gone"},
                                           {"/dev/ttyACM0", ""}});
  std::vector<std::string> listed;
  for (const SerialPortListing& port : ListSerialPortsWithAccess(source, ports_->System(), Log())) {
    listed.push_back(port.Port.PortName + "|" + port.Port.Description + "|" + (port.Accessible ? "open" : "closed") +
                     "|" + (port.HeldBy ? std::to_string(*port.HeldBy) : "free"));
    EXPECT_EQ(port.AccessProblem.empty(), port.Accessible) << port.AccessProblem;
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"ttyUSB0|FT232R USB UART |open|free", "ttyS0|ttyS0|closed|free",
                                              "ttyACM0|ttyACM0|open|4242"}));
}

// Another program's hold, from a lock file of a process that still runs or
// from the kernel's table of flock and fcntl locks on the node itself.
TEST_F(PortListingTest, AHolderIsFoundInLockFilesAndTheKernelsLockTable) {
  const std::string path = "/dev/ttyUSB0";
  ports_->AddNode(path, 0660, FakePortSystem::kDialout, "dialout");
  const uint64_t inode = ports_->Node(path).Inode;
  const std::string here = "00:05:" + std::to_string(inode);
  ports_->AddRunningProcess(4242);
  ports_->AddRunningProcess(777);
  ports_->AddRunningProcess(12345);
  ports_->AddRunningProcess(12576);
  const auto binary = [](int pid) { return std::string(reinterpret_cast<const char*>(&pid), sizeof pid); };
  struct Case {
    const char* what;
    std::string lockFile;  // empty: none
    std::string kernelLocks;
    std::optional<int> holder;
  };
  const Case cases[] = {
      {"nothing held", "", "", std::nullopt},
      {"a lock file", "      4242\n", "", 4242},
      {"a binary lock file", binary(4242), "", 4242},
      // Bytes 39 30 00 00 and 20 31 00 00: the first read as text would be "90" and " 1".
      {"a binary lock file that starts like digits", binary(12345), "", 12345},
      {"a binary lock file that starts like a space and a digit", binary(12576), "", 12576},
      {"a lock file of a program that has ended", "      9999\n", "", std::nullopt},
      {"our own lock file", "  " + std::to_string(ports_->System().Self) + "\n", "", std::nullopt},
      {"a flock on the node", "", "1: FLOCK  ADVISORY  WRITE 777 " + here + " 0 EOF\n", 777},
      {"an fcntl lock behind others", "",
       "1: POSIX  ADVISORY  WRITE 12 fd:01:3932 0 EOF\n2: POSIX  ADVISORY  WRITE 777 " + here + " 0 EOF\n", 777},
      {"a waiter holds nothing", "", "1: -> FLOCK  ADVISORY  WRITE 777 " + here + " 0 EOF\n", std::nullopt},
      {"a lock on another node", "", "1: FLOCK  ADVISORY  WRITE 777 00:05:" + std::to_string(inode + 1) + " 0 EOF\n",
       std::nullopt},
      {"our own flock", "",
       "1: FLOCK  ADVISORY  WRITE " + std::to_string(ports_->System().Self) + " " + here + " 0 EOF\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(TempPath("system/lock/LCK..ttyUSB0"));
    if (!c.lockFile.empty()) ports_->AddLockFile("ttyUSB0", c.lockFile);
    ports_->SetKernelLocks(c.kernelLocks);
    EXPECT_EQ(PortHolders(ports_->System()).Of(path, ports_->Node(path)), c.holder);
  }
}

// Lock folders are open to every user: what lies there under a lock file's
// name is read only if it is a plain file, and only as far as a process id
// goes, so that no one can stall or exhaust a listing with a FIFO or a huge file.
TEST_F(PortListingTest, ALockFileIsReadOnlyAsAPlainFileAndOnlyItsStart) {
  const std::string path = "/dev/ttyUSB0";
  ports_->AddNode(path, 0660, FakePortSystem::kDialout, "dialout");
  ports_->AddRunningProcess(4242);
  const std::string lockFile = TempPath("system/lock/LCK..ttyUSB0");
  struct Case {
    const char* what;
    std::function<void()> make;
    std::optional<int> holder;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(lockFile.c_str(), 0666), 0); }, std::nullopt},
      {"a link to a lock file",
       [&] {
         ports_->AddLockFile("elsewhere", "      4242\n");
         std::filesystem::create_symlink("LCK..elsewhere", lockFile);
       },
       std::nullopt},
      {"a file of 4 GiB after its process id",
       [&] {
         ports_->AddLockFile("ttyUSB0", "      4242\n");
         std::filesystem::resize_file(lockFile, uintmax_t{4} << 30);
       },
       4242},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(lockFile);
    c.make();
    EXPECT_EQ(PortHolders(ports_->System()).Of(path, ports_->Node(path)), c.holder);
  }
  std::filesystem::remove(lockFile);
}

// A port that another running program holds by a lock file is refused
// without being opened; a lock left by a program that has ended, or our own,
// holds nothing.
TEST_F(PortListingTest, APortHeldByALockFileIsNotOpened) {
  PtyReader reader(PtyReaderOptions{}, TempPath("q350"));
  ASSERT_TRUE(reader.Start());
  const std::string node = std::filesystem::canonical(reader.SlavePath()).filename().string();
  ports_->AddRunningProcess(4242);
  ReaderContext context = TestReaderContext(Log());
  context.Ports = ports_->System();
  struct Case {
    const char* what;
    std::string lockFile;  // empty: none
    bool opens;
  };
  const Case cases[] = {
      {"no lock file", "", true},
      {"a running program's", "      4242\n", false},
      {"a program's that has ended", "      9999\n", true},
      {"our own", "  " + std::to_string(context.Ports.Self) + "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(TempPath("system/lock/LCK.." + node));
    if (!c.lockFile.empty()) ports_->AddLockFile(node, c.lockFile);
    ReaderConnection connection(context);
    // Opened by the link to the port: the lock file is the node's.
    const OpenOutcome opened = connection.OpenSerial(reader.LinkPath());
    EXPECT_EQ(opened.Opened(), c.opens) << opened.Failure;
    if (c.opens) continue;
    EXPECT_EQ(opened.Errno, EBUSY);
    EXPECT_NE(opened.Failure.find("is in use by another program"), std::string::npos) << opened.Failure;
    EXPECT_EQ(reader.ReceivedFrameCount(), 0u);
  }
}

// An open refused with EBUSY is a hold while one is found in the lock files or
// the kernel's lock table, this program's own included; with none, the port
// was left in exclusive mode, which refuses everyone but root. Root's EBUSY
// has another cause.
TEST_F(PortListingTest, ABusyPortIsHeldOnlyWhileAHolderIsFound) {
  const std::string path = "/dev/ttyUSB0";
  ports_->AddNode(path, 0666);
  ports_->AddRunningProcess(4242);
  const std::string inUse = path + " is in use by another program, or cannot be set up as a serial port";
  const std::string left = path +
                           " is in exclusive use by a program that holds no lock on it, or was left so by one that "
                           "has ended: it is free again once whatever has it open closes it, or once the device is "
                           "plugged in again";
  struct Case {
    const char* what;
    uint32_t uid;
    std::string lockFile;  // empty: none
    std::string kernelLocks;
    std::string explanation;
  };
  const auto flock = [&](int pid) {
    return "1: FLOCK  ADVISORY  WRITE " + std::to_string(pid) + " 00:05:" + std::to_string(ports_->Node(path).Inode) +
           " 0 EOF\n";
  };
  const Case cases[] = {
      {"nothing held", FakePortSystem::kUser, "", "", left},
      {"a running program's lock file", FakePortSystem::kUser, "      4242\n", "", inUse},
      {"the lock file of a program that has ended", FakePortSystem::kUser, "      9999\n", "", left},
      {"another program's flock", FakePortSystem::kUser, "", flock(777), inUse},
      {"this program's own flock", FakePortSystem::kUser, "", flock(ports_->System().Self), inUse},
      {"root, nothing held", 0, "", "", inUse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(TempPath("system/lock/LCK..ttyUSB0"));
    if (!c.lockFile.empty()) ports_->AddLockFile("ttyUSB0", c.lockFile);
    ports_->SetKernelLocks(c.kernelLocks);
    ports_->SetUser(c.uid, {c.uid});
    EXPECT_EQ(ExplainBusySerialPort(path, ports_->System()), c.explanation);
  }
}

// A root-only node gets one explanation, that only root may open it, in the
// listing and in the failure of an open, whoever runs the test.
TEST_F(PortListingTest, ARootOnlyPortIsExplainedAlikeWhenListedAndWhenOpened) {
  const std::string path = "/dev/ttyTavrelRootOnly";
  ports_->AddNode(path, 0600);
  const std::vector<SerialPortListing> listed =
      ListSerialPortsWithAccess(Listing({{path, ""}}), ports_->System(), Log());
  ASSERT_EQ(listed.size(), 1u);
  const std::string explanation = listed[0].AccessProblem;
  EXPECT_FALSE(listed[0].Accessible);
  EXPECT_NE(explanation.find("only root may read and write it"), std::string::npos) << explanation;
  EXPECT_EQ(explanation.find("add your user to the"), std::string::npos) << explanation;

  ReaderContext context = TestReaderContext(Log());
  context.Ports = ports_->System();
  ReaderConnection connection(context);
  // No such node in fact: the open fails, and the node as the system shows
  // it says why.
  const OpenOutcome opened = connection.Open(path);
  EXPECT_EQ(opened.Error, OpenError::SerialOpen);
  EXPECT_EQ(opened.Errno, EACCES);
  EXPECT_EQ(opened.Failure, explanation);
  EXPECT_EQ(ExplainSerialOpenFailure(path, EPERM, ports_->System()), explanation);
}

TEST_F(PortListingTest, ListsSerialPortsAndEveryHidReaderByTheNameThatOpensIt) {
  SimHidBackend hid;
  ports_->AddNode("/dev/ttyUSB0", 0666);
  ports_->AddNode("/dev/ttyS0", 0600);
  ports_->AddNode("/dev/pts/7", 0620, 5, "tty", FakePortSystem::kUser, "me");
  ReaderContext context = TestReaderContext(
      Log(), &hid,
      Listing({{"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/ttyS0", ""}, {"/dev/pts/7", "Simulated reader"}}));
  context.Ports = ports_->System();
  const std::vector<ReaderPort> ports = ListReaderPorts(context);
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

  ReaderConnection connection(context);
  EXPECT_TRUE(connection.Open(ports[3].Name).Usable());
}

TEST_F(PortListingTest, AHidReaderClosedToTheUserSaysWhatGrantsAccessAndAnUnpluggedOneIsNotListed) {
  SimHidBackend hid;
  ReaderContext context = TestReaderContext(Log(), &hid, Listing({}));
  context.Ports = ports_->System();
  hid.SetHidFaults(Made<SimHidFaults>([](auto& f) { f.attributesOnly = true; }));
  std::vector<ReaderPort> ports = ListReaderPorts(context);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_FALSE(ports[0].Accessible);
  EXPECT_EQ(ports[0].AccessProblem, ExplainHidPermission(kSimReaderPath));

  hid.SetHidFaults({});
  hid.Unplug();
  EXPECT_TRUE(ListReaderPorts(context).empty());
}

}  // namespace

}  // namespace tavrel
