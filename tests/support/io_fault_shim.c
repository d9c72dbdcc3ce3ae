/* A failing disk for whole-program tests, loaded with LD_PRELOAD: reads of one file, named by
 * VELLARA_FAULT_PATH exactly as the program opens it, go wrong after a number of bytes.
 *   VELLARA_FAULT_EIO_AFTER=N     once N bytes of it have been read, reads fail with EIO
 *   VELLARA_FAULT_END_AFTER=N     once N bytes have been read, reads give 0 (an early end)
 *   VELLARA_FAULT_AGAIN_AFTER=N   once N bytes have been read, the next K reads fail with
 *   VELLARA_FAULT_AGAIN_COUNT=K   EAGAIN, one after another; then reading goes on
 * The bytes are counted over every descriptor of the file together; a read that would cross
 * N is cut at N. Other files are read as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { kMaxFds = 4096 };

static pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
static unsigned char gWatched[kMaxFds]; /* 1: the descriptor reads the faulty file */
static long long gBytesRead;
static long long gAgainGiven;

static long long setting(const char* name) {
    const char* v = getenv(name);
    return v && *v ? atoll(v) : -1;
}

static int isFaultyPath(const char* path) {
    const char* faulty = getenv("VELLARA_FAULT_PATH");
    return path && faulty && *faulty && strcmp(path, faulty) == 0;
}

static void watch(int fd, const char* path) {
    if (fd < 0 || fd >= kMaxFds) return;
    pthread_mutex_lock(&gMutex);
    gWatched[fd] = (unsigned char)isFaultyPath(path);
    pthread_mutex_unlock(&gMutex);
}

/* How many of `want` bytes the read may have; -1 with errno set when it fails, 0 for an end. */
static ssize_t allowance(int fd, size_t want) {
    if (fd < 0 || fd >= kMaxFds) return (ssize_t)want;
    pthread_mutex_lock(&gMutex);
    ssize_t allowed = (ssize_t)want;
    if (gWatched[fd]) {
        const long long eio = setting("VELLARA_FAULT_EIO_AFTER");
        const long long end = setting("VELLARA_FAULT_END_AFTER");
        const long long againAt = setting("VELLARA_FAULT_AGAIN_AFTER");
        const long long againCount = setting("VELLARA_FAULT_AGAIN_COUNT");
        if (againAt >= 0 && gBytesRead >= againAt && gAgainGiven < againCount) {
            ++gAgainGiven;
            allowed = -EAGAIN;
        } else if (eio >= 0 && gBytesRead >= eio) {
            allowed = -EIO;
        } else if (end >= 0 && gBytesRead >= end) {
            allowed = 0;
        } else {
            long long limit = -1;
            if (eio >= 0) limit = eio;
            if (end >= 0 && (limit < 0 || end < limit)) limit = end;
            if (againAt >= 0 && gAgainGiven < againCount && (limit < 0 || againAt < limit)) limit = againAt;
            if (limit >= 0 && gBytesRead + (long long)want > limit) allowed = (ssize_t)(limit - gBytesRead);
        }
    }
    pthread_mutex_unlock(&gMutex);
    if (allowed < 0) {
        errno = (int)-allowed;
        return -1;
    }
    return allowed;
}

static void counted(int fd, ssize_t n) {
    if (n <= 0 || fd < 0 || fd >= kMaxFds) return;
    pthread_mutex_lock(&gMutex);
    if (gWatched[fd]) gBytesRead += n;
    pthread_mutex_unlock(&gMutex);
}

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef int (*CloseFn)(int);
typedef ssize_t (*ReadFn)(int, void*, size_t);
typedef ssize_t (*PreadFn)(int, void*, size_t, off_t);

/* The next definition of `name` (libc's), found once. */
#define REAL(name, type)         \
    static type real_##name;     \
    if (!real_##name) real_##name = (type)dlsym(RTLD_NEXT, #name)

static mode_t modeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    REAL(open, OpenFn);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    const int fd = real_open(path, flags, mode);
    watch(fd, path);
    return fd;
}

int open64(const char* path, int flags, ...) {
    REAL(open64, OpenFn);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    const int fd = real_open64(path, flags, mode);
    watch(fd, path);
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    REAL(openat, OpenAtFn);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    const int fd = real_openat(dir, path, flags, mode);
    watch(fd, path);
    return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
    REAL(openat64, OpenAtFn);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    const int fd = real_openat64(dir, path, flags, mode);
    watch(fd, path);
    return fd;
}

int close(int fd) {
    REAL(close, CloseFn);
    watch(fd, NULL);
    return real_close(fd);
}

ssize_t read(int fd, void* buf, size_t count) {
    REAL(read, ReadFn);
    const ssize_t allowed = allowance(fd, count);
    if (allowed <= 0) return allowed;
    const ssize_t n = real_read(fd, buf, (size_t)allowed);
    counted(fd, n);
    return n;
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    REAL(pread, PreadFn);
    const ssize_t allowed = allowance(fd, count);
    if (allowed <= 0) return allowed;
    const ssize_t n = real_pread(fd, buf, (size_t)allowed, offset);
    counted(fd, n);
    return n;
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    REAL(pread64, PreadFn);
    const ssize_t allowed = allowance(fd, count);
    if (allowed <= 0) return allowed;
    const ssize_t n = real_pread64(fd, buf, (size_t)allowed, offset);
    counted(fd, n);
    return n;
}
