#include "tests/devices/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tavrel {


namespace {

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item = *entry;
    const std::string name = item.substr(0, item.find('='));
    bool replaced = false;
    for (const std::string& add : extra) replaced = replaced || add.substr(0, add.find('=')) == name;
    if (!replaced) merged.push_back(item);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

std::vector<char*> Pointers(std::vector<std::string>& items) {
  std::vector<char*> pointers;
  for (std::string& item : items) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildOptions& options) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = MergedEnvironment(options.env);
  std::vector<char*> argv = Pointers(argStrings);
  std::vector<char*> envp = Pointers(envStrings);

  pid_ = fork();
  if (pid_ == 0) {
    // Not a new session: the program under test must not become the leader
    // of one, or the hidraw node it opens would become its terminal.
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    const int nullInput = open("/dev/null", O_RDONLY);
    if (nullInput >= 0) dup2(nullInput, STDIN_FILENO);
    if (options.asUser) {
      const gid_t group = *options.asUser;
      if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
          setresuid(*options.asUser, *options.asUser, *options.asUser) != 0) {
        _exit(126);
      }
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (pid_ < 0) {
    close(out[0]);
    close(err[0]);
    return;
  }
  collector_ = std::thread(&ChildProcess::Collect, this, out[0], err[0]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (collector_.joinable()) collector_.join();
}

void ChildProcess::Collect(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::lock_guard lock(mutex_);
      (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(count));
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool ChildProcess::WaitFor(const std::string& stream, const std::string& text, size_t times, int timeoutMs) {
  std::unique_lock lock(mutex_);
  const std::string& collected = stream == "out" ? out_ : err_;
  const auto found = [&] {
    size_t count = 0;
    for (size_t at = collected.find(text); at != std::string::npos && count < times; at = collected.find(text, at + 1)) {
      ++count;
    }
    return count >= times;
  };
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return found() || closed_; });
  return found();
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs, size_t times) {
  return WaitFor("out", text, times, timeoutMs);
}

bool ChildProcess::WaitForErrors(const std::string& text, int timeoutMs) { return WaitFor("err", text, 1, timeoutMs); }

std::optional<int> ChildProcess::Finish(int timeoutMs) {
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::optional<int> result;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!result) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  if (collector_.joinable()) collector_.join();
  return result;
}

void ChildProcess::Signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

std::string ChildProcess::Output() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string ChildProcess::Errors() {
  std::lock_guard lock(mutex_);
  return err_;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options,
                     int timeoutMs) {
  ChildProcess child(program, args, options);
  ChildResult result;
  result.status = child.Finish(timeoutMs);
  result.out = child.Output();
  result.err = child.Errors();
  return result;
}

}  // namespace tavrel
