#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "link/line_speed.h"
#include "link/port_path.h"
#include "link/serial_port.h"
#include "protocol/exchange.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/core_fixture.h"

namespace tavrel {

namespace {

class SerialPortTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_TRUE(peer_.Ready());
  }
  // Opens the peer's port into port_.
  void OpenLink() {
    SerialOpenResult opened = SerialPort::Open(peer_.SlavePath(), Log());
    ASSERT_TRUE(opened.Opened()) << opened.Errno;
    port_ = std::move(opened.Port);
  }
  // Sends bytes and waits until the link sees them all waiting.
  void SendWaiting(const Bytes& bytes) {
    peer_.Send(bytes);
    ASSERT_TRUE(WaitFor([&] { return port_->BytesWaiting() == static_cast<int>(bytes.size()); }));
  }

  PtyPeer peer_;
  std::optional<SerialPort> port_;
};

// The kernel keeps the input speed as a second speed code in CIBAUD (B0 there:
// the output speed); this multiplies a speed code into that field.
constexpr tcflag_t kInputSpeedShift = CIBAUD / CBAUD;

// A descriptor of the peer's port opened the plain way, as another program would.
struct PlainOpen {
  explicit PlainOpen(const std::string& path)
      : fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)), error(fd < 0 ? errno : 0) {}
  ~PlainOpen() {
    if (fd >= 0) close(fd);
  }
  int fd;
  int error;  // the errno of an open that failed
};

TEST_F(SerialPortTest, OpensClosesAndKeepsTheName) {
  SerialOpenResult opened = SerialPort::Open(peer_.SlavePath());
  ASSERT_TRUE(opened.Opened());
  EXPECT_EQ(opened.Error, SerialOpenError::None);
  SerialPort& port = *opened.Port;
  EXPECT_EQ(port.Name(), peer_.SlavePath());
  EXPECT_EQ(port.Close(), 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Close(), 0) << "closing a port closed already";

  EXPECT_TRUE(SerialPort::Open(peer_.SlavePath()).Opened()) << "the port is free again after closing";
}

TEST_F(SerialPortTest, RefusesNamesThatAreNotPortsUnderDev) {
  const std::string path = peer_.SlavePath();  // "/dev/pts/N"
  const std::string number = path.substr(path.rfind('/') + 1);
  PlainOpen other(path);
  ASSERT_GE(other.fd, 0);
  // Each of the first four leads to the peer's terminal if it were followed.
  const std::string refused[] = {
      "pts/" + number,
      "pts/../pts/" + number,
      "/dev/pts/../pts/" + number,
      "/proc/self/fd/" + std::to_string(other.fd),
      "",
      "/dev/",
      "ttyNoSuchPort77",
      "/dev/null",  // not a terminal
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SerialPort::Open(name).Opened());
  }
  EXPECT_TRUE(SerialPort::Open(path).Opened());

  // A symbolic link is taken for the device it leads to, when that lies under
  // /dev/; a link elsewhere, or one left dangling, is refused.
  const std::string dir = testing::TempDir() + "tavrel-links-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(symlink(path.c_str(), (dir + "/port").c_str()), 0);
  ASSERT_EQ(symlink("/etc/hostname", (dir + "/file").c_str()), 0);
  ASSERT_EQ(symlink("/dev/ttyNoSuchPort77", (dir + "/dangling").c_str()), 0);
  EXPECT_EQ(ResolvePortPath(dir + "/port"), path);
  EXPECT_FALSE(ResolvePortPath(dir + "/file"));
  EXPECT_FALSE(ResolvePortPath(dir + "/dangling"));
  for (const char* name : {"/port", "/file", "/dangling"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
}

TEST_F(SerialPortTest, ASecondOpenOfAHeldPortFails) {
  {
    PlainOpen other(peer_.SlavePath());
    ASSERT_GE(other.fd, 0);
    ASSERT_EQ(flock(other.fd, LOCK_EX | LOCK_NB), 0);
    const SerialOpenResult locked = SerialPort::Open(peer_.SlavePath());
    EXPECT_FALSE(locked.Opened()) << "another program's advisory lock";
    EXPECT_EQ(locked.Error, SerialOpenError::CannotOpen);
    EXPECT_EQ(locked.Errno, EWOULDBLOCK) << "the errno of the lock that could not be had";
    ASSERT_EQ(flock(other.fd, LOCK_UN), 0);
    EXPECT_TRUE(SerialPort::Open(peer_.SlavePath()).Opened()) << "free once the holder has let go";
  }

  const SerialOpenResult first = SerialPort::Open(peer_.SlavePath());
  ASSERT_TRUE(first.Opened());
  EXPECT_FALSE(SerialPort::Open(peer_.SlavePath()).Opened()) << "our own second open";
  PlainOpen other(peer_.SlavePath());
  if (geteuid() != 0) {
    // The exclusive mode refuses every other open but root's.
    EXPECT_EQ(other.fd, -1);
    EXPECT_EQ(other.error, EBUSY);
    return;
  }
  int exclusive = 0;
  ASSERT_EQ(ioctl(other.fd, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1) << "other programs see the port as exclusive";
  EXPECT_NE(flock(other.fd, LOCK_EX | LOCK_NB), 0);
}

TEST_F(SerialPortTest, OpensAt9600RawAndEmptyAndClosesWithTheSettingsItFound) {
  PlainOpen other(peer_.SlavePath());
  ASSERT_GE(other.fd, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(other.fd, &before), 0);
  before.c_cflag = (before.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB | CRTSCTS | CLOCAL;
  before.c_iflag |= IXON | IXOFF | ICRNL;
  before.c_lflag |= ICANON | ECHO | ISIG;
  before.c_oflag |= OPOST;
  cfsetspeed(&before, B115200);
  // An input speed of its own (57600), which a plain cfsetispeed leaves alone.
  before.c_cflag = (before.c_cflag & ~static_cast<tcflag_t>(CIBAUD)) | B57600 * kInputSpeedShift;
  ASSERT_EQ(tcsetattr(other.fd, TCSANOW, &before), 0);
  peer_.Send({'s', 't', 'a', 'l', 'e', '\n'});
  ASSERT_TRUE(WaitFor([&] {
    int waiting = 0;
    return ioctl(other.fd, FIONREAD, &waiting) == 0 && waiting == 6;
  }));

  termios found{};  // as the terminal keeps it (a pseudo terminal keeps 8 bits, no parity)
  ASSERT_EQ(tcgetattr(other.fd, &found), 0);

  OpenLink();
  EXPECT_EQ(port_->BytesWaiting(), 0) << "the input queue is discarded on opening";
  termios after{};
  ASSERT_EQ(tcgetattr(port_->Descriptor(), &after), 0);
  EXPECT_EQ(cfgetispeed(&after), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
  const tcflag_t inputSpeed = (after.c_cflag & CIBAUD) / kInputSpeedShift;
  EXPECT_TRUE(inputSpeed == B0 || inputSpeed == B9600) << "input at its own speed, bits " << inputSpeed;
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(after.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
  EXPECT_EQ(after.c_cc[VMIN], 0);
  EXPECT_EQ(after.c_cc[VTIME], 0);
  // Flow control and modem-line handling are left as they were.
  EXPECT_EQ(after.c_cflag & (CRTSCTS | CLOCAL), static_cast<tcflag_t>(CRTSCTS | CLOCAL));
  EXPECT_EQ(after.c_iflag & IXOFF, static_cast<tcflag_t>(IXOFF));

  // Closed, the port is as the other program set it.
  EXPECT_EQ(port_->Close(), 0);
  termios closed{};
  ASSERT_EQ(tcgetattr(other.fd, &closed), 0);
  EXPECT_EQ(cfgetospeed(&closed), static_cast<speed_t>(B115200));
  EXPECT_EQ(closed.c_cflag, found.c_cflag);
  EXPECT_EQ(closed.c_lflag, found.c_lflag);
  EXPECT_EQ(closed.c_iflag, found.c_iflag);
  EXPECT_EQ(closed.c_oflag, found.c_oflag);
}

TEST_F(SerialPortTest, ClosesWithASpeedThatHasNoCodeAsItFoundIt) {
  PlainOpen other(peer_.SlavePath());
  ASSERT_GE(other.fd, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(other.fd, &before), 0);
  // BOTHER, the code of a speed given exactly, is CBAUDEX with no speed bits.
  before.c_cflag = (before.c_cflag & ~static_cast<tcflag_t>(CBAUD | CIBAUD)) | CBAUDEX;
  ASSERT_EQ(tcsetattr(other.fd, TCSANOW, &before), 0);
  ASSERT_TRUE(SetLineSpeeds(other.fd, {250000, 250000}));

  OpenLink();
  const std::optional<LineSpeeds> open = ReadLineSpeeds(port_->Descriptor());
  ASSERT_TRUE(open);
  EXPECT_EQ(open->Input, 9600u);
  EXPECT_EQ(open->Output, 9600u);

  EXPECT_EQ(port_->Close(), 0);
  const std::optional<LineSpeeds> closed = ReadLineSpeeds(other.fd);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->Input, 250000u);
  EXPECT_EQ(closed->Output, 250000u);
}

TEST_F(SerialPortTest, ReadTakesAtMostWhatIsAskedAndLogsWhatWaits) {
  OpenLink();
  uint8_t buffer[16] = {};
  EXPECT_EQ(port_->Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(ReadLog(), "") << "nothing waiting, nothing logged";

  SendWaiting({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  ASSERT_EQ(port_->Read(buffer, 4), 4);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(port_->BytesWaiting(), 6);
  EXPECT_EQ(port_->Read(buffer, sizeof buffer), 6);
  EXPECT_EQ(buffer[0], 4);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("]dwBytesRead = 10\n["), std::string::npos) << log;
  EXPECT_NE(log.find("]dwBytesRead = 6\n"), std::string::npos) << log;
}

TEST_F(SerialPortTest, WriteAndPurgeDiscardWhatWasWaiting) {
  OpenLink();
  const Bytes frame = {0x02, 0x00, 0x01, 0xF1, 0xF0, 0x03};
  SendWaiting(Bytes(20, 0x41));
  const PortWrite written = port_->Write(frame.data(), frame.size());
  EXPECT_EQ(written.Error, WriteError::None);
  EXPECT_EQ(written.Written, 6u);
  EXPECT_EQ(port_->BytesWaiting(), 0);
  EXPECT_EQ(peer_.Receive(6), frame);

  SendWaiting(Bytes(20, 0x42));
  port_->Purge();
  EXPECT_EQ(port_->BytesWaiting(), 0);
}

// A port moved from, and a closed one, is a port that is not open: every
// operation says so, even with a byte waiting at the terminal it had, and none
// reads, writes or logs.
TEST_F(SerialPortTest, EveryOperationReportsAPortThatIsNotOpen) {
  OpenLink();
  SerialPort moved = std::move(*port_);
  peer_.Send({0x55});
  ASSERT_TRUE(WaitFor([&] { return moved.BytesWaiting() == 1; }));
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "moved from");
    if (closed) {
      ASSERT_EQ(moved.Close(), 0);
    }
    SerialPort& port = closed ? moved : *port_;
    EXPECT_FALSE(port.IsOpen());
    uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), ERR_PORT_NOT_OPEN);
    const PortWrite written = port.Write(&byte, 1);
    EXPECT_EQ(written.Error, WriteError::Gone);
    EXPECT_EQ(written.Errno, 0);
    EXPECT_EQ(port.BytesWaiting(), ERR_PORT_NOT_OPEN);
    port.Purge();
    EXPECT_EQ(port.WaitInput(10), PortInput::Gone);
  }
  EXPECT_EQ(peer_.TakeAvailable(), Bytes{}) << "nothing was written";
  EXPECT_EQ(ReadLog(), "");
}

TEST_F(SerialPortTest, WaitForInputWakesOnBytesAndIdlesOtherwise) {
  using Clock = std::chrono::steady_clock;
  OpenLink();
  const auto start = Clock::now();
  EXPECT_EQ(port_->WaitInput(30), PortInput::Quiet);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(29));

  peer_.Send({0x55});
  EXPECT_EQ(port_->WaitInput(1000), PortInput::Waiting);
}

// A port whose other end has gone is reported as gone by every call that
// looks at it, never taken for a quiet line.
TEST_F(SerialPortTest, AHungUpPortIsGoneNotQuiet) {
  OpenLink();
  peer_.Vanish();

  EXPECT_EQ(port_->WaitInput(1000), PortInput::Gone);
  uint8_t buffer[4] = {};
  EXPECT_EQ(port_->Read(buffer, sizeof buffer), ERR_PORT_NOT_OPEN);
  EXPECT_EQ(port_->BytesWaiting(), ERR_PORT_NOT_OPEN);
  const uint8_t byte = 0x01;
  EXPECT_EQ(port_->Write(&byte, 1).Error, WriteError::Gone) << "a write to a vanished peer finds it gone";
  EXPECT_EQ(ReadLog().find("dwBytesRead"), std::string::npos);
}

}  // namespace

}  // namespace tavrel
