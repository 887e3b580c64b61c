#include "tests/devices/preload.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavrel {

void RunUnderUmockdevPreload(int argc, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::string(preload).find("libumockdev-preload") != std::string::npos) return;
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = asan != nullptr ? std::string(asan) + ":" : "";
  setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  self[length] = '\0';
  // As umockdev-wrapper sets it, with the path lock ahead of umockdev.
  std::string libraries = std::string(TAVREL_PATH_LOCK) + ":libumockdev-preload.so.0";
  if (preload != nullptr && *preload != '\0') libraries += std::string(":") + preload;
  setenv("LD_PRELOAD", libraries.c_str(), 1);
  std::vector<char*> args{self};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(self, args.data());
  std::perror(self);
}

}  // namespace tavrel
