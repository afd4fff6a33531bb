// The system's files through open, pread and close.
#include "platform/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

class SystemFileAccess final : public FileAccess {
 public:
  // Retries the open while a signal interrupts it; O_CLOEXEC keeps the descriptor from passing to
  // programs this process runs.
  FileHandle OpenForReading(const char* name) override {
    if (name == nullptr) return kNoFile;
    int file;
    do {
      file = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    return file < 0 ? kNoFile : file;
  }

  std::size_t ReadAt(FileHandle file, void* destination, std::size_t count, std::int64_t offset) override {
    if (file == kNoFile || offset < 0) return 0;
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t delivered = 0;
    while (delivered < count) {
      // pread can deliver fewer bytes than asked, so the loop asks again from offset + delivered;
      // it never moves the descriptor's own position.
      const ssize_t got = ::pread(file, out + delivered, count - delivered,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(delivered)));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the end of the file; an error ends the loop with the count read so far.
      if (got <= 0) break;
      delivered += static_cast<std::size_t>(got);
    }
    return delivered;
  }

  std::int64_t SizeOf(FileHandle file) override {
    struct stat facts {};
    if (file == kNoFile || ::fstat(file, &facts) != 0) return -1;
    return static_cast<std::int64_t>(facts.st_size);
  }

  void Close(FileHandle file) override {
    if (file != kNoFile) ::close(file);
  }
};

}  // namespace

FileAccess& SystemFiles() {
  // Built on the first call and shared by every caller after it.
  static SystemFileAccess files;
  return files;
}

}  // namespace platform
