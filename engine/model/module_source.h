// Where the loader reads a module from: a block of memory, a raw-data resource or a file, all
// behind the same open, read, seek and close operations.
#pragma once

#include <cstdint>

#include "platform/file_read.h"
#include "platform/resource_table.h"

namespace player {

struct ModuleSource;

// One block of the file cache: file offsets of cached blocks are multiples of this.
inline constexpr std::int32_t kCacheBlockSize = 8192;
inline constexpr std::int32_t kNoCacheBlock = -1;

struct ModuleSource {
  // The kind's routines; the seek is the same for every kind.
  void (*Open)(ModuleSource& source);
  void (*Read)(ModuleSource& source, void* destination, std::int32_t count);
  void (*Close)(ModuleSource& source);

  std::uint32_t SourceSize;  // readable bytes; all bits set for a file
  // The module's bytes, for a file as the system gives its size when it is opened; all bits set
  // when that cannot be told (or is 4 GiB or more). Loaders that need a module's length read it
  // here; reading and seeking keep to SourceSize.
  std::uint32_t KnownSize;
  std::int32_t SourcePos;          // offset of the next byte to read; moves on modulo 2^32
  const std::uint8_t* SourceBase;  // memory and resource: byte 0 of the module

  // Resource: what to look up, and in which module's table (null: the program's).
  platform::ResourceName ResourceName;
  const platform::ResourceTable* ResourceModule;

  // File: its name, the system's files (or a test's), the open file and one aligned block.
  const char* FileName;
  platform::FileAccess* Files;
  platform::FileHandle File;
  std::int32_t CacheBlock;  // file offset of the block in FileCache, or kNoCacheBlock
  std::uint8_t FileCache[kCacheBlockSize];
};

// Select a kind of source; the position starts at 0.
void SelectMemorySource(ModuleSource& source, const void* bytes, std::uint32_t size);
void SelectResourceSource(ModuleSource& source, platform::ResourceName name, const platform::ResourceTable* module);
void SelectFileSource(ModuleSource& source, const char* name, platform::FileAccess& files = platform::SystemFiles());

// The flag bits that choose a source, as the Music operations' flags have them (MusicFromMemory,
// MusicFromFile; neither is a resource).
inline constexpr std::uint32_t kFromMemory = 1;
inline constexpr std::uint32_t kFromFile = 2;

// Selects by the flag bits: kFromMemory (module = the bytes, second = their length), else
// kFromFile (module = the name), else a resource (module = its name or identifier, second = the
// address of the resource table of the module that holds it, 0 for the program).
void SelectSource(ModuleSource& source, const void* module, std::uintptr_t second, std::uint32_t flags);

// Prepares the selected source: finds the resource, or opens the file with an empty cache.
void SourceOpen(ModuleSource& source);

// Copies `count` bytes from the position on into `destination` and advances the position.
// Bytes the source cannot deliver (past its end, or a failed file read) read as zero. A count
// of 0 or less changes nothing.
void SourceRead(ModuleSource& source, void* destination, std::int32_t count);

// Moves the position to `offset`, or by `offset` when `relative`. A target before byte 0 or
// beyond SourceSize is ignored; SourceSize itself is accepted.
void SourceSeek(ModuleSource& source, std::int32_t offset, bool relative);

// The bytes the source still holds from its position on; all bits set when it cannot tell (a
// file whose size the system did not give).
std::uint32_t SourceBytesLeft(const ModuleSource& source);

// Releases the source (closes the file).
void SourceClose(ModuleSource& source);

}  // namespace player
