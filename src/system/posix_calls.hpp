// The POSIX calls that the platform layer (system/*_posix.cpp) and the console's device make,
// and no others: the lowest layer of the tool. In the tool each one is the C library's own
// call, inlined, so the layer costs nothing. A build that defines VRELLIX_POSIX_STAND_IN gets
// declarations only and links an implementation of its own: the in-memory system under fuzz/
// that the fuzzing target and the in-process tests run the whole program on.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef VRELLIX_POSIX_STAND_IN
#define VRELLIX_POSIX_CALL
#else
#define VRELLIX_POSIX_CALL inline
#endif

namespace vrellix::posix {

VRELLIX_POSIX_CALL int open(const char* path, int flags, mode_t mode = 0);
VRELLIX_POSIX_CALL ssize_t read(int descriptor, void* buffer, std::size_t size);
VRELLIX_POSIX_CALL ssize_t write(int descriptor, const void* bytes, std::size_t size);
VRELLIX_POSIX_CALL int close(int descriptor);
VRELLIX_POSIX_CALL int stat(const char* path, struct stat* entry);
VRELLIX_POSIX_CALL int lstat(const char* path, struct stat* entry);
VRELLIX_POSIX_CALL int fstat(int descriptor, struct stat* entry);
VRELLIX_POSIX_CALL off_t lseek(int descriptor, off_t offset, int whence);
VRELLIX_POSIX_CALL int mkdir(const char* path, mode_t mode);
VRELLIX_POSIX_CALL DIR* opendir(const char* path);
VRELLIX_POSIX_CALL struct dirent* readdir(DIR* directory);
VRELLIX_POSIX_CALL int closedir(DIR* directory);
VRELLIX_POSIX_CALL int fsync(int descriptor);
VRELLIX_POSIX_CALL int fchmod(int descriptor, mode_t mode);
VRELLIX_POSIX_CALL int unlink(const char* path);
VRELLIX_POSIX_CALL int link(const char* existing, const char* created);
VRELLIX_POSIX_CALL int rename(const char* from, const char* to);
// renameat2 with RENAME_NOREPLACE: fails with EEXIST rather than replace an existing name.
VRELLIX_POSIX_CALL int renameNoReplace(const char* from, const char* to);
VRELLIX_POSIX_CALL ssize_t readlink(const char* path, char* buffer, std::size_t size);
VRELLIX_POSIX_CALL ssize_t getrandom(void* buffer, std::size_t size, unsigned flags);
VRELLIX_POSIX_CALL const char* getenv(const char* name);
VRELLIX_POSIX_CALL int isatty(int descriptor);
VRELLIX_POSIX_CALL int poll(struct pollfd* descriptors, nfds_t count, int timeoutMilliseconds);
VRELLIX_POSIX_CALL uid_t geteuid();
// ioctl with TIOCGWINSZ: the size of the terminal a descriptor is open on.
VRELLIX_POSIX_CALL int terminalSize(int descriptor, struct winsize* size);
VRELLIX_POSIX_CALL int sigaction(int signal, const struct sigaction* action,
                                 struct sigaction* previous);
VRELLIX_POSIX_CALL int raise(int signal);
// _exit: ends the process at once, without flushing or running destructors.
[[noreturn]] VRELLIX_POSIX_CALL void exitImmediately(int exitCode);

#ifndef VRELLIX_POSIX_STAND_IN
inline int open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
inline ssize_t read(int descriptor, void* buffer, std::size_t size) {
    return ::read(descriptor, buffer, size);
}
inline ssize_t write(int descriptor, const void* bytes, std::size_t size) {
    return ::write(descriptor, bytes, size);
}
inline int close(int descriptor) {
    return ::close(descriptor);
}
inline int stat(const char* path, struct stat* entry) {
    return ::stat(path, entry);
}
inline int lstat(const char* path, struct stat* entry) {
    return ::lstat(path, entry);
}
inline int fstat(int descriptor, struct stat* entry) {
    return ::fstat(descriptor, entry);
}
inline off_t lseek(int descriptor, off_t offset, int whence) {
    return ::lseek(descriptor, offset, whence);
}
inline int mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}
inline DIR* opendir(const char* path) {
    return ::opendir(path);
}
inline struct dirent* readdir(DIR* directory) {
    return ::readdir(directory);
}
inline int closedir(DIR* directory) {
    return ::closedir(directory);
}
inline int fsync(int descriptor) {
    return ::fsync(descriptor);
}
inline int fchmod(int descriptor, mode_t mode) {
    return ::fchmod(descriptor, mode);
}
inline int unlink(const char* path) {
    return ::unlink(path);
}
inline int link(const char* existing, const char* created) {
    return ::link(existing, created);
}
inline int rename(const char* from, const char* to) {
    return ::rename(from, to);
}
inline int renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
inline ssize_t readlink(const char* path, char* buffer, std::size_t size) {
    return ::readlink(path, buffer, size);
}
inline ssize_t getrandom(void* buffer, std::size_t size, unsigned flags) {
    return ::getrandom(buffer, size, flags);
}
inline const char* getenv(const char* name) {
    return std::getenv(name);
}
inline int isatty(int descriptor) {
    return ::isatty(descriptor);
}
inline int poll(struct pollfd* descriptors, nfds_t count, int timeoutMilliseconds) {
    return ::poll(descriptors, count, timeoutMilliseconds);
}
inline uid_t geteuid() {
    return ::geteuid();
}
inline int terminalSize(int descriptor, struct winsize* size) {
    return ::ioctl(descriptor, TIOCGWINSZ, size); // NOLINT(cppcoreguidelines-pro-type-vararg)
}
inline int sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
    return ::sigaction(signal, action, previous);
}
inline int raise(int signal) {
    return ::raise(signal);
}
inline void exitImmediately(int exitCode) {
    ::_exit(exitCode);
}
#endif

} // namespace vrellix::posix

#undef VRELLIX_POSIX_CALL
