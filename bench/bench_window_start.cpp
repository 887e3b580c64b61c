// How long the window takes to start: `tavrel --simulate --screenshot FILE`
// (the window with the demo's simulated reader, its serial port opened and
// its version asked, saved as a PNG picture) beside a minimal Qt 6 dialog of
// the same size that is shown and saved the same way, both on the offscreen
// platform: once empty, and once showing the window's own picture, whose
// pixels cost as much to compress as the window's (an empty dialog's picture
// compresses in a fraction of the time, which is no part of starting). The
// programs run in turn, so that all meet the same load on the machine; each
// run's processor time (user and system, from wait4) and wall time are taken,
// and their medians compared.
// Target: the window at most 1.3 times the minimal dialog with its picture,
// in processor time.
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 15;
constexpr double kTarget = 1.3;

struct Run {
  double cpuMs = -1;
  double wallMs = -1;
};

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? -1 : samples[samples.size() / 2];
}

// Runs the program to its end: its processor and wall time; -1 when it failed.
Run Measure(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  Run run;
  run.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return run;
}

// The width and height of a PNG picture, from its header.
bool PictureSize(const std::string& path, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  const auto number = [&](int at) {
    return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
  };
  width = number(16);
  height = number(20);
  return width > 0 && height > 0;
}

}  // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char pattern[] = "/tmp/tavrel-bench-window-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  const std::string windowPicture = folder + "/window.png";
  const std::string dialogPicture = folder + "/dialog.png";
  const std::vector<std::string> window = {TAVREL_PROGRAM, "--simulate", "--screenshot", windowPicture};

  // The first run gives the window's size, and warms the file caches.
  int width = 0;
  int height = 0;
  if (Measure(window).cpuMs < 0 || !PictureSize(windowPicture, width, height)) {
    std::fprintf(stderr, "tavrel --simulate --screenshot did not run\n");
    return 1;
  }
  const std::string pixels = folder + "/window.bmp";
  if (Measure({MINIMAL_DIALOG_PROGRAM, "--convert", windowPicture, pixels}).cpuMs < 0) {
    std::fprintf(stderr, "the window's picture could not be converted\n");
    return 1;
  }
  const std::string size[] = {std::to_string(width), std::to_string(height)};
  const std::vector<std::string> programs[] = {
      window,
      {MINIMAL_DIALOG_PROGRAM, size[0], size[1], dialogPicture},
      {MINIMAL_DIALOG_PROGRAM, size[0], size[1], dialogPicture, pixels},
  };
  const char* names[] = {"tavrel --simulate --screenshot", "minimal Qt 6 dialog, empty",
                         "minimal Qt 6 dialog, window's picture"};
  std::vector<double> cpu[3], wall[3];
  for (int i = 0; i < kRuns; ++i) {
    for (int p = 0; p < 3; ++p) {
      const Run run = Measure(programs[p]);
      if (run.cpuMs < 0) {
        std::fprintf(stderr, "a run of %s failed\n", names[p]);
        return 1;
      }
      cpu[p].push_back(run.cpuMs);
      wall[p].push_back(run.wallMs);
    }
  }
  std::printf("Window start, %dx%d, median of %d runs, milliseconds\n", width, height, kRuns);
  std::printf("%-38s %9s %9s %11s %11s\n", "", "processor", "wall", "window/this", "(wall)");
  for (int p = 0; p < 3; ++p) {
    std::printf("%-38s %9.1f %9.1f %10.2fx %10.2fx\n", names[p], Median(cpu[p]), Median(wall[p]),
                Median(cpu[0]) / Median(cpu[p]), Median(wall[0]) / Median(wall[p]));
  }
  const double ratio = Median(cpu[0]) / Median(cpu[2]);
  std::printf("target: at most %.1fx the minimal dialog with the window's picture, in processor time: %s\n",
              kTarget, ratio <= kTarget ? "met" : "missed");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
