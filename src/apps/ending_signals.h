// Ending the window's run, rather than the program at once, when SIGTERM,
// SIGINT or SIGHUP comes, so that what the program keeps outside itself (the
// demo's folder) is taken away as it ends normally. The handler only writes
// the signal's number to a pipe; the event loop reads it and leaves every
// loop it runs, modal ones included. A second signal before that has happened
// is handled as before these were taken (port_release.h): the program ends
// at once.
#pragma once

#include <QSocketNotifier>
#include <memory>

namespace tavrel {

class EndingSignals {
 public:
  // Takes the signals over; needs the application object.
  EndingSignals();
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // False when the pipe or a handler could not be had: the signals end the
  // program as before.
  bool Taken() const { return notifier_ != nullptr; }

  // The signal that ended the run, 0 when none did. Once whatever was to be
  // taken away is gone, EndAsSignalled ends the program by it, as it would
  // have ended without this.
  int Received() const { return received_; }
  void EndAsSignalled() const;

 private:
  void OnSignal();

  std::unique_ptr<QSocketNotifier> notifier_;
  int received_ = 0;
};

}  // namespace tavrel
