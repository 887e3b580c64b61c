/* Preloaded ahead of umockdev's library: lets one thread at a time into the
 * calls umockdev redirects to its testbed by path. umockdev 0.17 redirects a
 * path into a buffer that every thread shares, and its stat wrappers read that
 * buffer once more after giving up its lock; when another thread redirects a
 * path in that moment, the first one aborts ("is_emulated_device: Assertion
 * `res > 0' failed"). A program that opens several readers at once does
 * exactly that. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

static pthread_mutex_t path_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

/* The same call one library further on (umockdev's), under the lock. */
#define LOCKED_CALL(type, name, params, args)                        \
  type name params {                                                 \
    static type(*next) params;                                       \
    pthread_mutex_lock(&path_lock);                                  \
    if (next == NULL) *(void**)&next = dlsym(RTLD_NEXT, #name);      \
    type result = next args;                                         \
    pthread_mutex_unlock(&path_lock);                                \
    return result;                                                   \
  }

/* open and openat take a mode only when they may create a file. */
#define LOCKED_OPEN(name, params, args, flags, last)                 \
  int name params {                                                  \
    mode_t mode = 0;                                                 \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                           \
      va_list rest;                                                  \
      va_start(rest, last);                                          \
      mode = va_arg(rest, mode_t);                                   \
      va_end(rest);                                                  \
    }                                                                \
    static int (*next) params;                                       \
    pthread_mutex_lock(&path_lock);                                  \
    if (next == NULL) *(void**)&next = dlsym(RTLD_NEXT, #name);      \
    int result = next args;                                          \
    pthread_mutex_unlock(&path_lock);                                \
    return result;                                                   \
  }

LOCKED_OPEN(open, (const char* path, int flags, ...), (path, flags, mode), flags, flags)
LOCKED_OPEN(open64, (const char* path, int flags, ...), (path, flags, mode), flags, flags)
LOCKED_OPEN(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode), flags, flags)
LOCKED_OPEN(openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode), flags, flags)
LOCKED_CALL(int, __open_2, (const char* path, int flags), (path, flags))
LOCKED_CALL(int, __open64_2, (const char* path, int flags), (path, flags))
LOCKED_CALL(FILE*, fopen, (const char* path, const char* how), (path, how))
LOCKED_CALL(FILE*, fopen64, (const char* path, const char* how), (path, how))
LOCKED_CALL(DIR*, opendir, (const char* path), (path))
LOCKED_CALL(int, access, (const char* path, int how), (path, how))
LOCKED_CALL(int, chdir, (const char* path), (path))
LOCKED_CALL(int, chmod, (const char* path, mode_t mode), (path, mode))
LOCKED_CALL(int, mkdir, (const char* path, mode_t mode), (path, mode))
LOCKED_CALL(ssize_t, readlink, (const char* path, char* target, size_t size), (path, target, size))
LOCKED_CALL(ssize_t, readlinkat, (int dir, const char* path, char* target, size_t size), (dir, path, target, size))
LOCKED_CALL(ssize_t, __readlinkat_chk, (int dir, const char* path, char* target, size_t size, size_t room),
            (dir, path, target, size, room))
LOCKED_CALL(char*, realpath, (const char* path, char* resolved), (path, resolved))
LOCKED_CALL(char*, __realpath_chk, (const char* path, char* resolved, size_t room), (path, resolved, room))
LOCKED_CALL(char*, canonicalize_file_name, (const char* path), (path))
LOCKED_CALL(ssize_t, getxattr, (const char* path, const char* name, void* value, size_t size),
            (path, name, value, size))
LOCKED_CALL(ssize_t, lgetxattr, (const char* path, const char* name, void* value, size_t size),
            (path, name, value, size))
LOCKED_CALL(int, inotify_add_watch, (int watcher, const char* path, uint32_t events), (watcher, path, events))
LOCKED_CALL(int, statfs, (const char* path, struct statfs* info), (path, info))
LOCKED_CALL(int, statfs64, (const char* path, struct statfs64* info), (path, info))
LOCKED_CALL(int, stat, (const char* path, struct stat* info), (path, info))
LOCKED_CALL(int, lstat, (const char* path, struct stat* info), (path, info))
LOCKED_CALL(int, stat64, (const char* path, struct stat64* info), (path, info))
LOCKED_CALL(int, lstat64, (const char* path, struct stat64* info), (path, info))
LOCKED_CALL(int, fstatat, (int dir, const char* path, struct stat* info, int flags), (dir, path, info, flags))
LOCKED_CALL(int, fstatat64, (int dir, const char* path, struct stat64* info, int flags), (dir, path, info, flags))
LOCKED_CALL(int, statx, (int dir, const char* path, int flags, unsigned mask, struct statx* info),
            (dir, path, flags, mask, info))
LOCKED_CALL(int, __xstat, (int version, const char* path, struct stat* info), (version, path, info))
LOCKED_CALL(int, __lxstat, (int version, const char* path, struct stat* info), (version, path, info))
LOCKED_CALL(int, __xstat64, (int version, const char* path, struct stat64* info), (version, path, info))
LOCKED_CALL(int, __lxstat64, (int version, const char* path, struct stat64* info), (version, path, info))
