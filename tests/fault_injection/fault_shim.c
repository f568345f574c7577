/* Fault injection for the end-to-end tests, loaded into the tool with LD_PRELOAD; never part of
 * the tool. It stands in front of the C library's open, read, pread, write, lseek, close, fstat,
 * ftruncate, fsync, fchmod, unlink, link, rename and renameat2, and of the calls through which
 * libraries write files (fopen, fwrite, fread, fclose, mkdtemp), counts the calls of each, and
 * makes one of them fail. Configured by environment variables that only this shim reads:
 *   VRELLIX_FAULT_CALL    the function to fail (one of the names above)
 *   VRELLIX_FAULT_AT      which of its calls fails, counted from 1
 *   VRELLIX_FAULT_ERRNO   the errno of the failure
 *   VRELLIX_FAULT_SIGINT  when 1, SIGINT is raised just before the call fails
 *   VRELLIX_FAULT_LOG     a file that receives one line per call: "function occurrence fd [path]"
 *   VRELLIX_TAKE_NAME     when 1, the name a link, rename or renameat2 moves to is created just
 *                         before the call, as by another program at the worst moment
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum {
    OPEN,
    READ,
    PREAD,
    WRITE,
    LSEEK,
    CLOSE,
    FSTAT,
    FTRUNCATE,
    FSYNC,
    FCHMOD,
    UNLINK,
    LINK,
    RENAME,
    RENAMEAT2,
    FOPEN,
    FWRITE,
    FREAD,
    FCLOSE,
    MKDTEMP,
    CALLS
};
static const char* const NAMES[CALLS] = {"open",   "read",  "pread",     "write",     "lseek",
                                         "close",  "fstat", "ftruncate", "fsync",     "fchmod",
                                         "unlink", "link",  "rename",    "renameat2", "fopen",
                                         "fwrite", "fread", "fclose",    "mkdtemp"};
static int counts[CALLS];

static void* realCall(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

static ssize_t realWrite(int fd, const void* bytes, size_t size) {
    static ssize_t (*call)(int, const void*, size_t);
    if (call == NULL) {
        call = (ssize_t(*)(int, const void*, size_t))realCall("write");
    }
    return call(fd, bytes, size);
}

static void logCall(int which, int occurrence, int fd, const char* path) {
    static int logFd = -2;
    if (logFd == -2) {
        const char* logPath = getenv("VRELLIX_FAULT_LOG");
        int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))realCall("open");
        logFd = logPath == NULL
                    ? -1
                    : realOpen(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    if (logFd < 0) {
        return;
    }
    char line[4200];
    const int size = snprintf(line, sizeof line, "%s %d %d %s\n", NAMES[which], occurrence, fd,
                              path == NULL ? "" : path);
    if (size > 0) {
        realWrite(logFd, line, (size_t)size < sizeof line ? (size_t)size : sizeof line - 1);
    }
}

/* Counts the call; returns 1 when it is the one to fail, with errno set (and SIGINT raised). */
static int strikes(int which, int* occurrence) {
    *occurrence = ++counts[which];
    const char* call = getenv("VRELLIX_FAULT_CALL");
    const char* at = getenv("VRELLIX_FAULT_AT");
    const char* error = getenv("VRELLIX_FAULT_ERRNO");
    if (call == NULL || at == NULL || error == NULL || strcmp(call, NAMES[which]) != 0 ||
        atoi(at) != *occurrence) {
        return 0;
    }
    const char* interrupt = getenv("VRELLIX_FAULT_SIGINT");
    if (interrupt != NULL && strcmp(interrupt, "1") == 0) {
        raise(SIGINT);
    }
    errno = atoi(error);
    return 1;
}

/* The mode argument of an open exists only when it creates. */
static int openWith(const char* name, const char* path, int flags, va_list arguments) {
    const mode_t mode = (flags & O_CREAT) != 0 ? (mode_t)va_arg(arguments, int) : 0;
    int occurrence = 0;
    int fd = -1;
    if (!strikes(OPEN, &occurrence)) {
        int (*call)(const char*, int, ...) = (int (*)(const char*, int, ...))realCall(name);
        fd = call(path, flags, mode);
    }
    const int saved = errno; /* the injected failure's or the real open's */
    logCall(OPEN, occurrence, fd, path);
    errno = saved;
    return fd;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openWith("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openWith("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

/* One descriptor call: count, log, fail or forward. */
#define FORWARD(which, type, fd, call)                                                             \
    do {                                                                                           \
        int occurrence = 0;                                                                        \
        if (strikes(which, &occurrence)) {                                                         \
            const int saved = errno;                                                               \
            logCall(which, occurrence, fd, NULL);                                                  \
            errno = saved;                                                                         \
            return (type)-1;                                                                       \
        }                                                                                          \
        logCall(which, occurrence, fd, NULL);                                                      \
        errno = 0;                                                                                 \
        return call;                                                                               \
    } while (0)

ssize_t read(int fd, void* buffer, size_t size) {
    static ssize_t (*call)(int, void*, size_t);
    if (call == NULL) {
        call = (ssize_t(*)(int, void*, size_t))realCall("read");
    }
    FORWARD(READ, ssize_t, fd, call(fd, buffer, size));
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    static ssize_t (*call)(int, void*, size_t, off_t);
    if (call == NULL) {
        call = (ssize_t(*)(int, void*, size_t, off_t))realCall("pread");
    }
    FORWARD(PREAD, ssize_t, fd, call(fd, buffer, size, offset));
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
    return pread(fd, buffer, size, offset);
}

ssize_t write(int fd, const void* bytes, size_t size) {
    FORWARD(WRITE, ssize_t, fd, realWrite(fd, bytes, size));
}

off_t lseek(int fd, off_t offset, int whence) {
    static off_t (*call)(int, off_t, int);
    if (call == NULL) {
        call = (off_t(*)(int, off_t, int))realCall("lseek");
    }
    FORWARD(LSEEK, off_t, fd, call(fd, offset, whence));
}

int close(int fd) {
    static int (*call)(int);
    if (call == NULL) {
        call = (int (*)(int))realCall("close");
    }
    FORWARD(CLOSE, int, fd, call(fd));
}

int fstat(int fd, struct stat* entry) {
    static int (*call)(int, struct stat*);
    if (call == NULL) {
        call = (int (*)(int, struct stat*))realCall("fstat");
    }
    FORWARD(FSTAT, int, fd, call(fd, entry));
}

int ftruncate(int fd, off_t size) {
    static int (*call)(int, off_t);
    if (call == NULL) {
        call = (int (*)(int, off_t))realCall("ftruncate");
    }
    FORWARD(FTRUNCATE, int, fd, call(fd, size));
}

int fsync(int fd) {
    static int (*call)(int);
    if (call == NULL) {
        call = (int (*)(int))realCall("fsync");
    }
    FORWARD(FSYNC, int, fd, call(fd));
}

int fchmod(int fd, mode_t mode) {
    static int (*call)(int, mode_t);
    if (call == NULL) {
        call = (int (*)(int, mode_t))realCall("fchmod");
    }
    FORWARD(FCHMOD, int, fd, call(fd, mode));
}

/* A call on names: counted and logged with the name it makes or removes. */
static int pathCall(int which, const char* path, int* occurrence) {
    const int fail = strikes(which, occurrence);
    const int saved = errno;
    logCall(which, *occurrence, -1, path);
    errno = saved;
    return fail;
}

/* Another program takes the name first, when the test asks for it. */
static void takeName(const char* path) {
    const char* take = getenv("VRELLIX_TAKE_NAME");
    if (take == NULL || strcmp(take, "1") != 0) {
        return;
    }
    int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))realCall("open");
    const int fd = realOpen(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        realWrite(fd, "taken\n", 6);
        ((int (*)(int))realCall("close"))(fd);
    }
}

int unlink(const char* path) {
    int occurrence = 0;
    if (pathCall(UNLINK, path, &occurrence)) {
        return -1;
    }
    return ((int (*)(const char*))realCall("unlink"))(path);
}

int link(const char* existing, const char* created) {
    int occurrence = 0;
    if (pathCall(LINK, created, &occurrence)) {
        return -1;
    }
    takeName(created);
    return ((int (*)(const char*, const char*))realCall("link"))(existing, created);
}

int rename(const char* from, const char* to) {
    int occurrence = 0;
    if (pathCall(RENAME, to, &occurrence)) {
        return -1;
    }
    takeName(to);
    return ((int (*)(const char*, const char*))realCall("rename"))(from, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
              unsigned int flags) {
    int occurrence = 0;
    if (pathCall(RENAMEAT2, to, &occurrence)) {
        return -1;
    }
    takeName(to);
    return ((int (*)(int, const char*, int, const char*, unsigned int))realCall("renameat2"))(
        fromDirectory, from, toDirectory, to, flags);
}

/* Streams: a failed fopen opens nothing; a failed fwrite or fread moves no bytes; a failed
 * fclose still closes, as one whose last flush failed. fopen64 counts as fopen. */
static FILE* openStream(const char* name, const char* path, const char* mode) {
    int occurrence = 0;
    if (pathCall(FOPEN, path, &occurrence)) {
        return NULL;
    }
    return ((FILE * (*)(const char*, const char*)) realCall(name))(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
    return openStream("fopen", path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    return openStream("fopen64", path, mode);
}

size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
    int occurrence = 0;
    if (pathCall(FWRITE, NULL, &occurrence)) {
        return 0;
    }
    return ((size_t(*)(const void*, size_t, size_t, FILE*))realCall("fwrite"))(bytes, size, count,
                                                                               stream);
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    int occurrence = 0;
    if (pathCall(FREAD, NULL, &occurrence)) {
        return 0;
    }
    return ((size_t(*)(void*, size_t, size_t, FILE*))realCall("fread"))(buffer, size, count,
                                                                        stream);
}

int fclose(FILE* stream) {
    int occurrence = 0;
    const int fail = pathCall(FCLOSE, NULL, &occurrence);
    const int saved = errno;
    const int closed = ((int (*)(FILE*))realCall("fclose"))(stream);
    if (fail) {
        errno = saved;
        return EOF;
    }
    return closed;
}

char* mkdtemp(char* pattern) {
    int occurrence = 0;
    if (pathCall(MKDTEMP, pattern, &occurrence)) {
        return NULL;
    }
    return ((char* (*)(char*))realCall("mkdtemp"))(pattern);
}
