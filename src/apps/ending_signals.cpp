#include "apps/ending_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <cerrno>

namespace tavrel {

namespace {

constexpr std::array<int, 3> kEndingSignals{SIGTERM, SIGINT, SIGHUP};

// A signal handler reaches nothing but program-wide state: the pipe's write
// end, and the actions that were in place before, to put back.
int wakeWrite = -1;
std::array<struct sigaction, kEndingSignals.size()> previous{};

void WriteSignalNumber(int number) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = write(wakeWrite, &byte, 1);
  errno = savedErrno;
}

void RestorePrevious() {
  for (size_t i = 0; i < kEndingSignals.size(); ++i) sigaction(kEndingSignals[i], &previous[i], nullptr);
}

}  // namespace

EndingSignals::EndingSignals() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeWrite = ends[1];
  struct sigaction take {};
  take.sa_handler = WriteSignalNumber;
  sigemptyset(&take.sa_mask);
  take.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    sigaction(kEndingSignals[i], nullptr, &previous[i]);
    // A signal the program was started to ignore stays ignored.
    if (previous[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &take, nullptr);
  }
  notifier_ = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { OnSignal(); });
}

EndingSignals::~EndingSignals() {
  if (!notifier_) return;
  RestorePrevious();
  const int readEnd = static_cast<int>(notifier_->socket());
  notifier_.reset();
  close(readEnd);
  close(wakeWrite);
  wakeWrite = -1;
}

void EndingSignals::OnSignal() {
  unsigned char byte = 0;
  if (read(static_cast<int>(notifier_->socket()), &byte, 1) != 1 || received_ != 0) return;
  received_ = byte;
  RestorePrevious();
  QCoreApplication::exit(128 + received_);
}

void EndingSignals::EndAsSignalled() const {
  if (received_ == 0) return;
  signal(received_, SIG_DFL);
  raise(received_);
}

}  // namespace tavrel
