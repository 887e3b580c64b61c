// A program (tavrel-sim) run as a child, with pipes on its input, output and
// error output, for tests that drive it as an operator would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tavrel {


class SimProgram {
 public:
  // The standard streams named in `closed` are left closed for the program
  // (its pipe then reads nothing).
  SimProgram(const std::string& program, std::vector<std::string> args, std::vector<int> closed = {}) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [end, stream] : {std::pair{in[0], 0}, std::pair{out[1], 1}, std::pair{err[1], 2}}) {
      if (std::find(closed.begin(), closed.end(), stream) != closed.end()) {
        posix_spawn_file_actions_addclose(&actions, stream);
      } else {
        posix_spawn_file_actions_adddup2(&actions, end, stream);
      }
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
  }
  ~SimProgram() {
    CloseInput();
    if (pid_ > 0 && Wait(2000) < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
    close(errors_);
  }

  bool Running() const { return pid_ > 0; }
  void Send(const std::string& line) {
    [[maybe_unused]] const ssize_t n = write(input_, line.data(), line.size());
  }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  std::string ReadLine(int timeoutMs) { return ReadUntil(output_, "\n", timeoutMs); }
  std::string ReadErrors(const std::string& until, int timeoutMs) { return ReadUntil(errors_, until, timeoutMs); }
  // The exit status, or -1 when it has not ended within the time.
  int Wait(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  void Signal(int number) { kill(pid_, number); }

 private:
  static std::string ReadUntil(int fd, const std::string& until, int timeoutMs) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) break;
      text += c;
    }
    return text;
  }

  pid_t pid_ = -1;
  int input_ = -1, output_ = -1, errors_ = -1;
};

}  // namespace tavrel
