#include "settings/file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

using Outcome = FileReplacement::Outcome;

// Creates a new, empty file beside `path` (same folder, so that a rename can
// replace the target in one step). Created like fopen "wb" would: mode 0666
// less the umask. Returns -1 when the folder takes no new file.
int CreateTempBeside(const std::string& path, std::string& tempPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Makes the rename itself durable; a folder that cannot be synced is no reason
// to call the write failed, the file is already in place.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes the bytes into the target itself, as a file opened "wb" would: a
// device or pipe named as the target (/dev/full, a FIFO) is not a file that a
// new one may replace, and a file in a folder that takes no new file can be
// written only so. Opened without blocking, so a pipe nobody reads is refused
// at once. A file's bytes are flushed to disk; a failed flush or close counts
// as nothing written.
FileReplacement WriteInPlace(const std::string& path, std::span<const uint8_t> bytes, FileWriteFunction write,
                             bool isFile) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {Outcome::NotCreated, 0, errno};
  const size_t written = WriteAll(fd, bytes.data(), bytes.size(), write);
  int error = errno;
  bool stored = written == bytes.size();
  if (stored && isFile && ::fsync(fd) != 0) {
    stored = false;
    error = errno;
  }
  if (::close(fd) != 0 && stored) {
    stored = false;
    error = errno;
  }
  if (written != bytes.size()) return {Outcome::Incomplete, written, error};
  if (!stored) return {Outcome::Incomplete, 0, error};
  return {Outcome::Stored, written, 0};
}

// As many links as the system follows in one path.
constexpr int kMostLinks = 40;

// The file a write replaces: the path itself, or, for a link, where it points,
// followed through every further link, so that the file a link names is
// replaced in its own folder and the link stays. A link to nothing gives where
// it points. Nullopt, with errno set, for links that go round in a circle or
// cannot be read.
[[nodiscard]] std::optional<std::string> LinkedFile(std::string path) {
  for (int links = 0;; ++links) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return path;
    if (links == kMostLinks) {
      errno = ELOOP;
      return std::nullopt;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) return std::nullopt;
    if (static_cast<size_t>(length) == sizeof target) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    const std::string_view to(target, static_cast<size_t>(length));
    // A relative target is taken from the folder that holds the link.
    const size_t slash = path.rfind('/');
    path = to.starts_with('/') || slash == std::string::npos ? std::string(to)
                                                             : path.substr(0, slash + 1) + std::string(to);
  }
}

}  // namespace

FileReplacement ReplaceFile(const std::string& given, std::span<const uint8_t> bytes, FileWriteFunction write) {
  if (given.empty()) return {Outcome::NotCreated, 0, ENOENT};
  const std::optional<std::string> linked = LinkedFile(given);
  if (!linked) return {Outcome::NotCreated, 0, errno};
  const std::string& path = *linked;
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) return WriteInPlace(path, bytes, write, false);
  std::string tempPath;
  const int fd = CreateTempBeside(path, tempPath);
  if (fd < 0) {
    // A folder that the user may not write can still hold a file that the
    // user may: it is written in place, without the whole-or-nothing
    // guarantee, as no new file can stand in its place.
    if (errno == EACCES && exists && S_ISREG(old.st_mode)) return WriteInPlace(path, bytes, write, true);
    return {Outcome::NotCreated, 0, errno};
  }
  // The file replaced keeps its permissions. Where the file system keeps none
  // (FAT, say) the new file has those it gives, and the write goes on.
  if (exists && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 0777);

  size_t written = WriteAll(fd, bytes.data(), bytes.size(), write);
  bool stored = written == bytes.size();
  // Bytes that never reach the disk are not stored: a failed flush or close
  // (a full disk can show up only there) counts as nothing written.
  if (stored && ::fsync(fd) != 0) stored = false;
  if (::close(fd) != 0 && stored) stored = false;
  if (!stored) {
    const int error = errno;
    ::unlink(tempPath.c_str());
    return {Outcome::Incomplete, written == bytes.size() ? 0 : written, error};
  }
  // The target cannot be replaced (it is a folder, say): as if no file could
  // be made there.
  if (std::rename(tempPath.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(tempPath.c_str());
    return {Outcome::NotCreated, 0, error};
  }
  SyncFolderOf(path);
  return {Outcome::Stored, written, 0};
}

}  // namespace tavrel
