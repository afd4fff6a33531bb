// Files as the command-line player needs them: a whole file read into memory, and output that
// appears all at once (a temporary file renamed into place) or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Reads the whole named file into `bytes`. Returns 0, or the system's error number: EISDIR for
// a directory, EFBIG for a file of more than `max_bytes`, ENOMEM when its bytes cannot be held
// (with the file's size in `size` when it tells one, else 0).
int ReadWholeFile(const char* path, std::vector<std::uint8_t>& bytes, std::size_t max_bytes,
                  std::uint64_t* size = nullptr);

// True when both names lead to the same existing file.
bool SameFile(const char* first, const char* second);

// True when the name leads to an existing device or pipe: something written to, never replaced.
bool IsDeviceOrPipe(const char* path);

// The system's text for an error number ("No such file or directory").
std::string ErrorText(int error);

// Writes all bytes to a descriptor, retrying after interruptions. 0, or the error number.
int WriteAll(int fd, std::span<const std::uint8_t> bytes);

// A write to a pipe whose reader has gone fails with EPIPE instead of ending the process.
void ReportBrokenPipes();

// A file that replaces `path` only when it is complete: written to a temporary file in the same
// folder, which Commit renames over `path` and which is removed on every other way out. A path
// that names something other than a regular file (/dev/null, a pipe, a terminal) is written
// directly. A symbolic link stays: the file at the end of its chain is written, and created if
// it is missing. A file that is replaced keeps its permissions; a read-only one is refused.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile() { Abandon(); }

  // Creates the temporary file. 0, or the error number: EACCES for a read-only file, ELOOP for
  // links that lead round in a loop.
  int Create(const std::string& path);
  // 0, or the error number.
  int Write(std::span<const std::uint8_t> bytes);
  // Moves to `offset` bytes from the start of the file, so that what was written there can be
  // written again. 0, or the error number: ESPIPE for a device or a pipe, written straight.
  int Seek(std::uint64_t offset);
  // Flushes the file to the disk and renames it over the path. 0, or the error number; the
  // temporary file is gone either way.
  int Commit();
  // Closes and removes the temporary file, if there is one.
  void Abandon();

 private:
  int fd_ = -1;
  bool direct_ = false;  // writing straight to a device or a pipe
  std::string path_;
  std::string temporary_;
};

}  // namespace platform
