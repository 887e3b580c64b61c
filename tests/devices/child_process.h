// A real program (tavrelctl) run as a child of the test, inside the testbed:
// it inherits the preload and the testbed's environment. Its output and error
// output are collected as they come, every wait has its own deadline, and a
// child still running when the object goes is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrel {

struct ChildOptions {
  std::vector<std::string> env;  // "NAME=value" added to (or replacing in) the test's own
  // Run as this user and group with no supplementary groups (only root can):
  // for a node whose mode the kernel judges against another user.
  std::optional<uid_t> asUser;
};

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // Waits until the output (or error output) holds `text` (`times` times);
  // false when the deadline passed or the child ended without it.
  bool WaitForOutput(const std::string& text, int timeoutMs, size_t times = 1);
  bool WaitForErrors(const std::string& text, int timeoutMs);
  // The exit status (128 + signal when killed by one), or nullopt when the
  // child is still running after the time: it is then killed.
  std::optional<int> Finish(int timeoutMs);
  void Signal(int number);

  std::string Output();
  std::string Errors();

 private:
  bool WaitFor(const std::string& stream, const std::string& text, size_t times, int timeoutMs);
  void Collect(int outFd, int errFd);

  pid_t pid_ = -1;
  std::thread collector_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool closed_ = false;
};

// Runs a program to its end: exit status (nullopt: killed at the deadline),
// output and error output.
struct ChildResult {
  std::optional<int> status;
  std::string out;
  std::string err;
};
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options = {}, int timeoutMs = 20000);

}  // namespace tavrel
