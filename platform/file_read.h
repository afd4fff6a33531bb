// Reading a file at absolute offsets: what the player's file source asks of the system, behind
// an interface that a test can replace.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

class FileAccess {
 public:
  virtual ~FileAccess() = default;

  // Opens the named file for reading, sharing it with other readers; kNoFile on failure.
  virtual FileHandle OpenForReading(const char* name) = 0;
  // Reads up to `count` bytes at `offset` from the start of the file into `destination` and
  // returns how many it delivered: fewer at the end of the file, 0 for a failed read, a
  // negative offset or kNoFile.
  virtual std::size_t ReadAt(FileHandle file, void* destination, std::size_t count, std::int64_t offset) = 0;
  // The file's size in bytes as it stands; -1 when the system cannot tell, or for kNoFile.
  virtual std::int64_t SizeOf(FileHandle file) = 0;
  virtual void Close(FileHandle file) = 0;
};

// The system's files.
FileAccess& SystemFiles();

}  // namespace platform
