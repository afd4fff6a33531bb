// Whole-file reads and all-or-nothing file writes with the system's error numbers.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {
namespace {

// The mode a newly created file gets from the process's file-creation mask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The links a path may pass through before it counts as a loop, as the system counts them.
constexpr int kMostLinks = 40;

// The file that `path` finally names: itself, or the end of its chain of symbolic links, which
// need not exist yet. 0, or ELOOP for a chain that does not end.
int FinalTarget(const std::string& requested, std::string& path) {
  path = requested;
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return 0;
    if (hops == kMostLinks) return ELOOP;
    std::string target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    target.resize(static_cast<std::size_t>(n));
    // A relative target counts from the link's folder.
    const std::size_t slash = path.rfind('/');
    path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
}

}  // namespace

int ReadWholeFile(const char* path, std::vector<std::uint8_t>& bytes, std::size_t max_bytes, std::uint64_t* size) {
  if (size != nullptr) *size = 0;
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
  if (S_ISREG(info.st_mode) && size != nullptr) *size = static_cast<std::uint64_t>(info.st_size);
  try {
    if (S_ISREG(info.st_mode) && error == 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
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
      try {
        bytes.insert(bytes.end(), chunk, chunk + n);
      } catch (const std::bad_alloc&) {
        error = ENOMEM;
      }
    }
  }
  close(fd);
  if (error != 0) std::vector<std::uint8_t>().swap(bytes);
  return error;
}

bool SameFile(const char* first, const char* second) {
  struct stat a {};
  struct stat b {};
  return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsDeviceOrPipe(const char* path) {
  struct stat status {};
  return stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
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
  std::string path;
  if (const int error = FinalTarget(requested, path); error != 0) return error;
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe is not replaced: the bytes go straight to it.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    fd_ = fd;
    direct_ = true;
    return 0;
  }
  // A file its owner made read-only stays as it is, for root too.
  if (exists && ((existing.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)) return EACCES;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary name is the file's own, hidden, unless that would pass the folder's limit.
  const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const std::string suffix = ".XXXXXX";
  std::string temporary = folder + "." + name + suffix;
  if (longest > 0 && name.size() + 1 + suffix.size() > static_cast<std::size_t>(longest)) {
    temporary = folder + ".xmcue" + suffix;
  }
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // A file that is replaced keeps its permissions; a new one gets the usual ones.
  fchmod(fd, exists ? existing.st_mode & 07777 : NewFileMode());
  fd_ = fd;
  path_ = path;
  temporary_ = temporary;
  return 0;
}

int ReplacingFile::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return EBADF;
  return WriteAll(fd_, bytes);
}

int ReplacingFile::Seek(std::uint64_t offset) {
  if (fd_ < 0) return EBADF;
  if (direct_) return ESPIPE;
  return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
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
