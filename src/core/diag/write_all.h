// Writing a whole buffer to a file descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tavrel {

// The call through which the bytes are written, with the contract of
// write(2); tests give their own to simulate a disk that fills up.
using FileWriteFunction = ssize_t (*)(int fd, const void* bytes, size_t count);

// Writes as much of the `count` bytes as `fd` takes, through `write` (null:
// the system call), going on after an interrupted call; returns the count
// written. When that is short, errno says why (0 when a write took nothing
// without an error).
size_t WriteAll(int fd, const void* bytes, size_t count, FileWriteFunction write = nullptr);

}  // namespace tavrel
