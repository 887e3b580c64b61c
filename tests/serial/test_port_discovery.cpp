#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "link/port_discovery.h"
#include "link/serial_port.h"
#include "reader/port_listing.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/core_fixture.h"

namespace tavrel {

namespace {

class PortDiscoveryTest : public CoreFixture {};

SerialPortSource Listing(std::vector<SerialPortEntry> entries) {
  return [entries] { return std::optional(entries); };
}

// One line per record, so that lists compare and print whole.
std::vector<std::string> Lines(const std::vector<SerialPortInfo>& list) {
  std::vector<std::string> lines;
  for (const SerialPortInfo& port : list)
    lines.push_back(port.DevicePath + "|" + port.PortName + "|" + port.FriendlyName + "|" + port.Description);
  return lines;
}

TEST_F(PortDiscoveryTest, SplitsFriendlyNames) {
  struct Case {
    std::string friendly, port, description;
    int position;
  };
  const Case cases[] = {
      {"USB Serial Port (COM3)", "COM3", "USB Serial Port ", 0},
      {"COM7", "COM7", "", 0},
      {"Modem (V2) (COM4)", "COM4", "Modem (V2) ", 0},
      {"Printer Port (LPT1)", "LPT1", "Printer Port ", -1},
      {"", "", "", -1},
      {"(COM12))", "COM12", "", 0},
      {"FT232R USB UART (ttyUSB0)", "ttyUSB0", "FT232R USB UART ", 0},
      {"ttyS0", "ttyS0", "", 0},
      {"USB Serial (CH340) (ttyUSB0)", "ttyUSB0", "USB Serial (CH340) ", 0},
      {"Adapter (rev (ttyACM0)", "ttyACM0", "Adapter (rev ", 0},
      {"Printer (lp0)", "lp0", "Printer ", -1},
      {"Simulated reader (pts/3)", "pts/3", "Simulated reader ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.friendly);
    const FriendlyNameParts parts = SplitFriendlyName(c.friendly);
    EXPECT_EQ(parts.Port, c.port);
    EXPECT_EQ(parts.Description, c.description);
    EXPECT_EQ(parts.PortPos, c.position);
  }
}

TEST_F(PortDiscoveryTest, FriendlyNamesCarryThePortInParentheses) {
  struct Case {
    SerialPortEntry entry;
    std::string friendly;
  };
  const Case cases[] = {
      {{"/dev/ttyUSB0", "FT232R USB UART"}, "FT232R USB UART (ttyUSB0)"},
      {{"/dev/ttyS0", "ttyS0"}, "ttyS0"},
      {{"/dev/ttyS1", ""}, "ttyS1"},
      {{"/dev/ttyACM0", "/dev/ttyACM0"}, "ttyACM0"},
      {{"COM3", "USB Serial Port"}, "USB Serial Port (COM3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FriendlyPortName(c.entry), c.friendly);
}

TEST_F(PortDiscoveryTest, FindingLogsEveryPortAndTakesThoseWithAPortName) {
  std::vector<SerialPortInfo> list = {{"/dev/x", "x", "x", "x"}};
  FindPortDevices(list, Listing({{"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/lp0", "Printer"}}), Log());
  ASSERT_EQ(list.size(), 2u) << "found ports are appended";
  EXPECT_EQ(Lines(list)[1], "/dev/ttyUSB0|ttyUSB0|FT232R USB UART (ttyUSB0)|FT232R USB UART ");
  const std::string log = ReadLog();
  const size_t found = log.find(
      "]Find(COM) pos  = 0\n[");
  ASSERT_NE(found, std::string::npos) << log;
  EXPECT_NE(log.find("]Find a Port Device: PortName = ttyUSB0\n  PortDesc = FT232R USB UART \n"
                     "  FriendlyPortName = FT232R USB UART (ttyUSB0)\n  strDevPath = /dev/ttyUSB0\n["),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("]Find(COM) pos  = -1\n", found), std::string::npos) << log;

  FindPortDevices(list, [] { return std::optional<std::vector<SerialPortEntry>>(); }, Log());
  EXPECT_EQ(list.size(), 2u) << "a source that fails changes nothing";
}

// Listing looks at each port's node and the lock tables; it opens none
// (inotify tells every open of a node), and marks the port that is held.
TEST_F(PortDiscoveryTest, ListsPortsWithoutOpeningThemAndMarksTheOneHeld) {
  PtyPeer free, held;
  ASSERT_TRUE(free.Ready());
  ASSERT_TRUE(held.Ready());
  const SerialOpenResult holder = SerialPort::Open(held.SlavePath());
  ASSERT_TRUE(holder.Opened());
  const std::string freePort = free.SlavePath().substr(5);  // "pts/N"
  PortSystem system;
  system.Self = -1;  // our own lock counts as another program's

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const std::string& path : {free.SlavePath(), held.SlavePath()}) {
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
  }
  const std::vector<SerialPortListing> listing = ListSerialPortsWithAccess(Listing({
                                                                               {free.SlavePath(), "Simulated reader"},
                                                                               {"/dev/ttyNoSuchPort77", "Gone"},
                                                                               {held.SlavePath(), "Held elsewhere"},
                                                                               {free.SlavePath(), ""},
                                                                           }),
                                                                           system, Log());
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "a port was opened";
  // The watch does see an open.
  close(open(free.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
  EXPECT_GT(read(watch, events, sizeof events), 0);
  close(watch);

  std::vector<SerialPortInfo> list;
  for (const SerialPortListing& found : listing) {
    EXPECT_TRUE(found.Accessible) << found.AccessProblem;
    list.push_back(found.Port);
  }
  const std::vector<std::string> expected = {
      free.SlavePath() + "|" + freePort + "|Simulated reader (" + freePort + ")|Simulated reader ",
      held.SlavePath() + "|" + held.SlavePath().substr(5) + "|Held elsewhere (" + held.SlavePath().substr(5) +
          ")|Held elsewhere ",
      free.SlavePath() + "|" + freePort + "|" + freePort + "|" + freePort,  // the same port again: kept, in order
  };
  EXPECT_EQ(Lines(list), expected);
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_FALSE(listing[0].HeldBy);
  if (access("/proc/locks", R_OK) == 0) {
    EXPECT_EQ(listing[1].HeldBy, getpid()) << "our flock on it, as another's";
  }

  // Our own hold is no other program's.
  EXPECT_FALSE(ListSerialPortsWithAccess(Listing({{held.SlavePath(), ""}}), {}, Log())[0].HeldBy);
  EXPECT_TRUE(
      ListSerialPortsWithAccess([] { return std::optional<std::vector<SerialPortEntry>>(); }, {}, Log()).empty());
}

TEST_F(PortDiscoveryTest, TheSystemListingNamesDevicePaths) {
  const std::optional<std::vector<SerialPortEntry>> ports = SystemSerialPorts();
  ASSERT_TRUE(ports.has_value());
  for (const SerialPortEntry& port : *ports) EXPECT_TRUE(port.Name.starts_with("/dev/")) << port.Name;
}

}  // namespace

}  // namespace tavrel
