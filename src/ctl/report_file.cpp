#include "ctl/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diag/write_all.h"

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
  const size_t written = WriteAll(fd_, text.data(), text.size());
  if (written == text.size()) return std::nullopt;
  const int error = errno;
  // Cut back only what this line added: a file that grew otherwise in the
  // meantime has lines of another writer at its end.
  if (written > 0 && before && RegularFileSize(fd_) == *before + static_cast<off_t>(written)) {
    (void)!ftruncate(fd_, *before);
  }
  return error;
}

}  // namespace tavrel
