// A port held by a program that is ended by a signal is usable again
// afterwards: given back by the program itself on SIGTERM, SIGHUP and SIGINT,
// taken over by the next open after SIGKILL, which no program can catch.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "link/port_path.h"
#include "link/port_release.h"
#include "link/serial_port.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/core_fixture.h"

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

    SerialOpenResult next = SerialPort::Open(peer.SlavePath(), Log());
    ASSERT_TRUE(next.Opened()) << "the next open takes the port";
    EXPECT_EQ(next.Port->Close(), 0);
    EXPECT_EQ(ExclusiveMode(watcher), 0) << "and gives it back whole";
    close(watcher);
  }
  EXPECT_NE(ReadLog().find(" was left in exclusive mode by a program that has ended\n"), std::string::npos);
}

}  // namespace

}  // namespace tavrel
