// The three module sources: memory and resource reads bounded by the source's size, and file
// reads served through one cached 8 KB block with whole blocks going straight to the reader.
#include "engine/model/module_source.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/model/fixed_point.h"

namespace player {
namespace {

// Positions from 2 GiB on cannot be held in SourcePos; a file delivers nothing there.
constexpr std::int64_t kFileLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;

void Nothing(ModuleSource&) {}

// Memory and resource sources: copy what lies before SourceSize; the rest reads as zero. A read
// that finds nothing at all leaves the position where it was.
void MemoryRead(ModuleSource& source, void* destination, std::int32_t count) {
  if (count <= 0) return;
  auto* out = static_cast<std::uint8_t*>(destination);
  const std::int64_t pos = source.SourcePos;
  const std::int64_t size = source.SourceSize;
  // Pattern cells come a byte at a time: a byte inside the source is taken directly.
  if (count == 1 && pos >= 0 && pos < size && source.SourceBase != nullptr) {
    *out = source.SourceBase[pos];
    source.SourcePos = Wrap32(pos + 1);
    return;
  }
  std::int64_t amount = pos + count >= size ? size - pos : count;
  if (pos < 0 || source.SourceBase == nullptr) amount = 0;
  if (amount <= 0) {
    std::memset(out, 0, static_cast<std::size_t>(count));
    return;
  }
  std::memcpy(out, source.SourceBase + pos, static_cast<std::size_t>(amount));
  std::memset(out + amount, 0, static_cast<std::size_t>(count - amount));
  source.SourcePos = Wrap32(pos + count);
}

void ResourceOpen(ModuleSource& source) {
  const platform::ResourceBytes found = platform::FindResource(source.ResourceModule, source.ResourceName);
  source.SourceBase = static_cast<const std::uint8_t*>(found.Address);
  source.SourceSize = found.Address != nullptr ? found.Size : 0;
  source.KnownSize = source.SourceSize;
  source.SourcePos = 0;
}

void FileOpen(ModuleSource& source) {
  source.File = source.Files->OpenForReading(source.FileName);
  source.SourceSize = std::numeric_limits<std::uint32_t>::max();
  const std::int64_t size = source.Files->SizeOf(source.File);
  source.KnownSize =
      size >= 0 && size < std::int64_t{source.SourceSize} ? static_cast<std::uint32_t>(size) : source.SourceSize;
  source.CacheBlock = kNoCacheBlock;
}

void FileClose(ModuleSource& source) {
  if (source.File != platform::kNoFile) source.Files->Close(source.File);
  source.File = platform::kNoFile;
}

// One positioned read from the file; what it does not deliver reads as zero.
void Transfer(ModuleSource& source, std::uint8_t* destination, std::int64_t count, std::int64_t offset) {
  const auto wanted = static_cast<std::size_t>(count);
  const std::size_t delivered = std::min(wanted, source.Files->ReadAt(source.File, destination, wanted, offset));
  std::memset(destination + delivered, 0, wanted - delivered);
}

void FileRead(ModuleSource& source, void* destination, std::int32_t count) {
  if (count <= 0) return;
  auto* out = static_cast<std::uint8_t*>(destination);
  std::int64_t pos = source.SourcePos;
  // Pattern cells come a byte at a time: a byte of the cached block is taken directly.
  if (count == 1 && source.CacheBlock != kNoCacheBlock && source.CacheBlock <= pos &&
      pos < std::int64_t{source.CacheBlock} + kCacheBlockSize) {
    *out = source.FileCache[pos - source.CacheBlock];
    source.SourcePos = Wrap32(pos + 1);
    return;
  }
  std::int64_t left = pos < 0 ? 0 : std::min<std::int64_t>(count, kFileLimit - pos);
  const std::int64_t unreadable = count - left;
  while (left > 0) {
    // The part of the span that lies in the cached block comes from the cache.
    if (source.CacheBlock != kNoCacheBlock && source.CacheBlock <= pos &&
        pos < std::int64_t{source.CacheBlock} + kCacheBlockSize) {
      const std::int64_t n = std::min(std::int64_t{source.CacheBlock} + kCacheBlockSize - pos, left);
      std::memcpy(out, source.FileCache + (pos - source.CacheBlock), static_cast<std::size_t>(n));
      out += n;
      pos += n;
      left -= n;
      if (left == 0) break;
    }
    // Whole blocks up to the last block boundary of the span go straight to the reader.
    const std::int64_t end = (pos + left) / kCacheBlockSize * kCacheBlockSize;
    if (end > pos) {
      Transfer(source, out, end - pos, pos);
      out += end - pos;
      left -= end - pos;
      pos = end;
    }
    // The block at the new position is loaded, also when nothing is left to read, so that the
    // next sequential read finds it cached.
    const std::int64_t block = pos / kCacheBlockSize * kCacheBlockSize;
    if (block >= kFileLimit) break;
    Transfer(source, source.FileCache, kCacheBlockSize, block);
    source.CacheBlock = static_cast<std::int32_t>(block);
  }
  std::memset(out, 0, static_cast<std::size_t>(unreadable));
  source.SourcePos = Wrap32(std::int64_t{source.SourcePos} + count);
}

void Select(ModuleSource& source, void (*open)(ModuleSource&), void (*read)(ModuleSource&, void*, std::int32_t),
            void (*close)(ModuleSource&)) {
  source.Open = open;
  source.Read = read;
  source.Close = close;
  source.SourcePos = 0;
  source.SourceSize = 0;
  source.KnownSize = std::numeric_limits<std::uint32_t>::max();
  source.SourceBase = nullptr;
  source.ResourceName = nullptr;
  source.ResourceModule = nullptr;
  source.FileName = nullptr;
  source.Files = nullptr;
  source.File = platform::kNoFile;
  source.CacheBlock = kNoCacheBlock;
}

}  // namespace

void SelectMemorySource(ModuleSource& source, const void* bytes, std::uint32_t size) {
  Select(source, Nothing, MemoryRead, Nothing);
  source.SourceBase = static_cast<const std::uint8_t*>(bytes);
  source.SourceSize = size;
  source.KnownSize = size;
}

void SelectResourceSource(ModuleSource& source, platform::ResourceName name, const platform::ResourceTable* module) {
  Select(source, ResourceOpen, MemoryRead, Nothing);
  source.ResourceName = name;
  source.ResourceModule = module;
}

void SelectFileSource(ModuleSource& source, const char* name, platform::FileAccess& files) {
  Select(source, FileOpen, FileRead, FileClose);
  source.FileName = name;
  source.Files = &files;
}

void SelectSource(ModuleSource& source, const void* module, std::uintptr_t second, std::uint32_t flags) {
  if ((flags & kFromMemory) != 0) {
    SelectMemorySource(source, module, static_cast<std::uint32_t>(second));
  } else if ((flags & kFromFile) != 0) {
    SelectFileSource(source, static_cast<const char*>(module));
  } else {
    SelectResourceSource(source, static_cast<platform::ResourceName>(module),
                         reinterpret_cast<const platform::ResourceTable*>(second));
  }
}

void SourceOpen(ModuleSource& source) { source.Open(source); }

void SourceRead(ModuleSource& source, void* destination, std::int32_t count) {
  source.Read(source, destination, count);
}

void SourceSeek(ModuleSource& source, std::int32_t offset, bool relative) {
  const std::int64_t target = relative ? std::int64_t{source.SourcePos} + offset : offset;
  if (target < 0 || target > std::int64_t{source.SourceSize} || target > std::numeric_limits<std::int32_t>::max()) {
    return;
  }
  source.SourcePos = static_cast<std::int32_t>(target);
}

void SourceClose(ModuleSource& source) { source.Close(source); }

std::uint32_t SourceBytesLeft(const ModuleSource& source) {
  const std::uint32_t size = std::min(source.SourceSize, source.KnownSize);
  if (size == std::numeric_limits<std::uint32_t>::max()) return size;
  const auto position = static_cast<std::uint32_t>(source.SourcePos);
  return position < size ? size - position : 0;
}

}  // namespace player
