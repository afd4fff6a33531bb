// Whole-file reads and all-or-nothing file writes with the system's error numbers.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The mode a newly created file gets from the process's file-creation mask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

int ReadWholeFile(const char* path, std::vector<std::uint8_t>& bytes, std::size_t max_bytes) {
  bytes.clear();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    error = EFBIG;
  }
  if (S_ISREG(info.st_mode) && error == 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[65536];
  while (error == 0) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
    } else if (n == 0) {
      break;
    } else if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
      error = EFBIG;
    } else {
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  }
  close(fd);
  if (error != 0) bytes.clear();
  return error;
}

bool SameFile(const char* first, const char* second) {
  struct stat a {};
  struct stat b {};
  return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ErrorText(int error) { return std::strerror(error); }

int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

void ReportBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

int ReplacingFile::Create(const std::string& requested) {
  Abandon();
  std::string path = requested;
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    // A device or a pipe is not replaced: the bytes go straight to it.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    fd_ = fd;
    direct_ = true;
    return 0;
  }
  if (char* resolved = realpath(path.c_str(), nullptr)) {  // a link's target is what is replaced
    path = resolved;
    std::free(resolved);
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = folder + "." + name + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  fchmod(fd, NewFileMode());
  fd_ = fd;
  path_ = path;
  temporary_ = temporary;
  return 0;
}

int ReplacingFile::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return EBADF;
  return WriteAll(fd_, bytes);
}

int ReplacingFile::Commit() {
  if (fd_ < 0) return EBADF;
  if (direct_) {
    const int error = close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    direct_ = false;
    return error;
  }
  int error = fsync(fd_) == 0 ? 0 : errno;
  if (close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error == 0 && rename(temporary_.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary_.c_str());
  temporary_.clear();
  return error;
}

void ReplacingFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  direct_ = false;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace platform
