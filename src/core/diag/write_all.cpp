#include "diag/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace tavrel {

size_t WriteAll(int fd, const void* bytes, size_t count, FileWriteFunction write) {
  if (write == nullptr) write = ::write;
  const auto* from = static_cast<const char*>(bytes);
  errno = 0;
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, from + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace tavrel
