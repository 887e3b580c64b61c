// A port held by a program that is ended by a signal is usable again
// afterwards: given back by the program itself on SIGTERM, SIGHUP and SIGINT.
// SIGKILL, which no program can catch, leaves the port in exclusive mode:
// root's next open takes it over; anyone else's is refused until the mode is
// given up, and is told why.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/port_path.h"
#include "link/port_release.h"
#include "link/serial_port.h"
#include "reader/reader_connection.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/core_fixture.h"
#include "tests/support/reader_contexts.h"

namespace tavrel {

namespace {

class PortReleaseTest : public CoreFixture {};

// A child process that takes the port as the programs do and waits to be
// ended; its id once it holds the port, or -1.
pid_t StartHolder(const std::string& port) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    ReleasePortsOnEndingSignals();
    if (OpenPortExclusive(port, DiagnosticLog()) < 0) _exit(1);
    const char held = 1;
    if (write(ready[1], &held, 1) != 1) _exit(1);
    while (true) pause();
  }
  close(ready[1]);
  char held = 0;
  const bool holding = child > 0 && read(ready[0], &held, 1) == 1;
  close(ready[0]);
  if (!holding && child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return holding ? child : -1;
}

int ExclusiveMode(int fd) {
  int exclusive = -1;
  EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
  return exclusive;
}

TEST_F(PortReleaseTest, APortHeldByAProgramEndedByASignalIsUsableAgain) {
  struct Case {
    int signal;
    int exclusiveAfter;  // what the program leaves behind
  };
  const Case cases[] = {{SIGTERM, 0}, {SIGHUP, 0}, {SIGINT, 0}, {SIGKILL, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    PtyPeer peer;
    ASSERT_TRUE(peer.Ready());
    // Another program's view of the port, open all along like a console's.
    const int watcher = open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);

    const pid_t holder = StartHolder(peer.SlavePath());
    ASSERT_GT(holder, 0);
    EXPECT_EQ(ExclusiveMode(watcher), 1);
    EXPECT_FALSE(SerialPort::Open(peer.SlavePath()).Opened()) << "held while the holder lives";

    ASSERT_EQ(kill(holder, c.signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "ended by the signal itself";
    EXPECT_EQ(ExclusiveMode(watcher), c.exclusiveAfter);
    if (c.exclusiveAfter != 0 && geteuid() != 0) {
      const SerialOpenResult refused = SerialPort::Open(peer.SlavePath(), Log());
      EXPECT_FALSE(refused.Opened()) << "only root may open a port in exclusive mode";
      EXPECT_EQ(refused.Errno, EBUSY);
      // A program that still has the port open may give the mode up.
      ASSERT_EQ(ioctl(watcher, TIOCNXCL), 0);
    }

    SerialOpenResult next = SerialPort::Open(peer.SlavePath(), Log());
    ASSERT_TRUE(next.Opened()) << "the next open takes the port";
    EXPECT_EQ(next.Port->Close(), 0);
    EXPECT_EQ(ExclusiveMode(watcher), 0) << "and gives it back whole";
    close(watcher);
  }
  if (geteuid() == 0) {
    EXPECT_NE(ReadLog().find(" was left in exclusive mode by a program that has ended\n"), std::string::npos);
  }
}

// A failed open tells a port that another program holds from one left in
// exclusive mode by a holder that was killed, which nothing holds any more
// (the pseudo terminal's other end keeps the mode, as a console left on a
// real port would).
TEST_F(PortReleaseTest, AnOpenSaysWhetherThePortIsHeldOrWasLeftExclusive) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Ready());
  const pid_t holder = StartHolder(peer.SlavePath());
  ASSERT_GT(holder, 0);
  ReaderConnection connection(TestReaderContext(Log()));

  const OpenOutcome held = connection.OpenSerial(peer.SlavePath());
  EXPECT_FALSE(held.Opened());
  EXPECT_EQ(held.Failure, peer.SlavePath() + " is in use by another program, or cannot be set up as a serial port");

  ASSERT_EQ(kill(holder, SIGKILL), 0);
  ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
  const OpenOutcome left = connection.OpenSerial(peer.SlavePath());
  if (geteuid() == 0) {
    EXPECT_TRUE(left.Opened()) << "root takes the port over: " << left.Failure;
  } else {
    EXPECT_FALSE(left.Opened());
    EXPECT_EQ(left.Errno, EBUSY);
    EXPECT_EQ(left.Failure, peer.SlavePath() +
                                " is in exclusive use by a program that holds no lock on it, or was left so by one "
                                "that has ended: it is free again once whatever has it open closes it, or once the "
                                "device is plugged in again");
  }
}

}  // namespace

}  // namespace tavrel
