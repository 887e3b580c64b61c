#include "ctl/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrel {

namespace {

// The file's size when it is a regular file, the only kind a part of a line
// can be cut off from.
std::optional<off_t> RegularFileSize(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_size;
}

}  // namespace

ReportFile::~ReportFile() {
  if (fd_ >= 0) close(fd_);
}

bool ReportFile::Open(const std::string& path) {
  fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  return fd_ >= 0;
}

std::optional<int> ReportFile::Append(const std::string& line) {
  const std::string text = line + "\n";
  const std::optional<off_t> before = RegularFileSize(fd_);
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd_, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : 0;
    // Cut back only what this line added: a file that grew otherwise in the
    // meantime has lines of another writer at its end.
    if (written > 0 && before && RegularFileSize(fd_) == *before + static_cast<off_t>(written)) {
      (void)!ftruncate(fd_, *before);
    }
    return error;
  }
  return std::nullopt;
}

}  // namespace tavrel
