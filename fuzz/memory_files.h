// A module file served from memory through the player's file access, so that the file source and
// its 8 KB cache read it as they read a file on disk: it checks that every transfer keeps the
// cache's rules, and can fail its open or its reads from a given read on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "platform/file_read.h"
#include "engine/model/module_source.h"

namespace fuzz {

enum class FileFault : std::uint8_t {
  kNone,
  kOpenFails,   // the file cannot be opened
  kReadsFail,   // from read FaultFrom on, reads deliver nothing
  kShortReads,  // from read FaultFrom on, reads deliver half of what was asked
  kCount,
};

class MemoryFiles final : public platform::FileAccess {
 public:
  MemoryFiles(std::span<const std::uint8_t> bytes, FileFault fault = FileFault::kNone, std::uint32_t fault_from = 0)
      : bytes_(bytes), fault_(fault), fault_from_(fault_from) {}

  platform::FileHandle OpenForReading(const char*) override {
    if (fault_ == FileFault::kOpenFails) return platform::kNoFile;
    ++open_;
    return kHandle;
  }

  std::int64_t SizeOf(platform::FileHandle file) override {
    return file == kHandle ? static_cast<std::int64_t>(bytes_.size()) : -1;
  }

  std::size_t ReadAt(platform::FileHandle file, void* destination, std::size_t count, std::int64_t offset) override {
    // The cache loads whole aligned blocks; every other transfer is a span that ends on a block
    // boundary. Nothing is asked at or past 2 GiB.
    const std::int64_t block = player::kCacheBlockSize;
    const bool cache_load = offset % block == 0 && count == static_cast<std::size_t>(block);
    const bool span_to_boundary = count > 0 && (offset + static_cast<std::int64_t>(count)) % block == 0;
    if (offset < 0 || (!cache_load && !span_to_boundary)) broken_ = "a transfer that breaks the cache's rules";
    if (offset + static_cast<std::int64_t>(count) > (std::int64_t{1} << 31)) broken_ = "a transfer past 2 GiB";
    if (file == platform::kNoFile) return 0;  // the open failed: reads deliver nothing
    if (file != kHandle || open_ != 1) broken_ = "a read of a file that is not open";
    const std::uint32_t call = reads_++;
    if (offset < 0) return 0;
    std::size_t n = offset < static_cast<std::int64_t>(bytes_.size())
                        ? std::min(count, bytes_.size() - static_cast<std::size_t>(offset))
                        : 0;
    if (call >= fault_from_) {
      if (fault_ == FileFault::kReadsFail) n = 0;
      if (fault_ == FileFault::kShortReads) n /= 2;
    }
    std::memcpy(destination, bytes_.data() + (n > 0 ? offset : 0), n);
    // A failed or short read may leave anything behind; a pattern there shows any use of it.
    std::memset(static_cast<std::uint8_t*>(destination) + n, 0xA5, count - n);
    return n;
  }

  void Close(platform::FileHandle file) override {
    if (file != kHandle || open_ != 1) broken_ = "a close of a file that is not open";
    --open_;
  }

  // The first rule a transfer broke, or empty; also a file left open once the source is closed.
  std::string Broken() const { return !broken_.empty() ? broken_ : open_ != 0 ? "the file left open" : ""; }

 private:
  static constexpr platform::FileHandle kHandle = 3;
  std::span<const std::uint8_t> bytes_;
  FileFault fault_;
  std::uint32_t fault_from_;
  std::uint32_t reads_ = 0;
  int open_ = 0;
  std::string broken_;
};

// A source with the file source's rules and no cache: SourceSize has all bits set, KnownSize is
// the file's size, reads copy the bytes at the position (zero outside the file, and everywhere
// once the position has wrapped past 2 GiB) and always move the position on by the count. What
// the cached file source loads must be exactly what this one loads.
inline std::span<const std::uint8_t> uncached_bytes;

inline void SelectUncachedFileSource(player::ModuleSource& source, std::span<const std::uint8_t> bytes) {
  uncached_bytes = bytes;
  player::SelectMemorySource(source, bytes.data(), 0);
  source.Open = [](player::ModuleSource& s) {
    s.SourceSize = 0xFFFFFFFFu;
    s.KnownSize = static_cast<std::uint32_t>(uncached_bytes.size());
  };
  source.Read = [](player::ModuleSource& s, void* destination, std::int32_t count) {
    if (count <= 0) return;
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::int64_t pos = s.SourcePos;
    const auto size = static_cast<std::int64_t>(uncached_bytes.size());
    const std::int64_t n = pos < 0 || pos >= size ? 0 : std::min<std::int64_t>(count, size - pos);
    if (n > 0) std::memcpy(out, uncached_bytes.data() + pos, static_cast<std::size_t>(n));
    std::memset(out + n, 0, static_cast<std::size_t>(count - n));
    s.SourcePos = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos + count));
  };
}

}  // namespace fuzz
