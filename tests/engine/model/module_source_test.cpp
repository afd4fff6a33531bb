// The module sources: memory reads and seeks at the edges, the file cache's transfers, and
// resources found by name or identifier.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

#include "platform/file_read.h"
#include "platform/resource_table.h"
#include "engine/model/module_source.h"

namespace player {
namespace {

// Byte value is offset mod 251; for example, offset 300 holds 49. A read from the wrong offset
// then shows up in the bytes, unless the error is a multiple of 251.
std::uint8_t ContentByte(std::int64_t offset) { return static_cast<std::uint8_t>(offset % 251); }

// Builds the image whose byte i is ContentByte(i), so any expected range can be recomputed rather
// than stored.
std::vector<std::uint8_t> Content(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = ContentByte(static_cast<std::int64_t>(i));
  return bytes;
}

// What a read of `count` bytes at `pos` of a source holding `size` content bytes delivers.
std::vector<std::uint8_t> Expected(std::int64_t pos, std::int32_t count, std::int64_t size) {
  // Starts all zeros and fills only offsets below `size`; for example, pos 90, count 20 and size
  // 100 give bytes 90..99 followed by ten zeros, the zero fill the sources are expected to give
  // past their end.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0);
  for (std::int32_t i = 0; i < count; ++i) {
    if (pos + i < size) bytes[static_cast<std::size_t>(i)] = ContentByte(pos + i);
  }
  return bytes;
}

// Each test or case takes a fresh default-constructed source, so no position or cache carries over
// between them.
std::unique_ptr<ModuleSource> NewSource() { return std::make_unique<ModuleSource>(); }

TEST(MemorySource, ReadsUpToItsEndAndZerosTheRest) {
  const std::vector<std::uint8_t> module = Content(100);
  auto source = NewSource();
  SelectMemorySource(*source, module.data(), 100);
  SourceOpen(*source);
  SourceSeek(*source, 90, false);

  // Prefilled with 0xEE so that zeros in the result prove the read wrote them.
  std::vector<std::uint8_t> got(20, 0xEE);
  SourceRead(*source, got.data(), 20);
  EXPECT_EQ(got, Expected(90, 20, 100));
  // The position advances by the full count of 20, to 110, although only 10 bytes were left.
  EXPECT_EQ(source->SourcePos, 110);

  // Nothing is left: the next read copies nothing, zeros its destination, keeps the position.
  std::fill(got.begin(), got.end(), 0xEE);
  SourceRead(*source, got.data(), 20);
  EXPECT_EQ(got, std::vector<std::uint8_t>(20, 0));
  EXPECT_EQ(source->SourcePos, 110);

  // A count of 0 or less changes nothing, not even the destination.
  SourceSeek(*source, 10, false);
  std::fill(got.begin(), got.end(), 0xEE);
  SourceRead(*source, got.data(), 0);
  SourceRead(*source, got.data(), -5);
  EXPECT_EQ(got, std::vector<std::uint8_t>(20, 0xEE));
  // Still 10 from the seek, since neither read moved it.
  EXPECT_EQ(source->SourcePos, 10);
  SourceClose(*source);
}

TEST(MemorySource, SeeksInsideZeroToSizeAndIgnoresTheRest) {
  struct Case {
    std::int32_t start;
    std::int32_t offset;
    bool relative;
    std::int32_t expected;
  };
  const Case cases[] = {
      {90, 100, false, 100},  // the size itself is accepted
      {90, 101, false, 90},   // one past it is ignored
      {90, -1, false, 90},    // before byte 0 is ignored
      {90, 0, false, 0},
      {90, 10, true, 100},
      {90, 11, true, 90},
      {90, -90, true, 0},
      {90, -91, true, 90},  // a relative seek before byte 0 is ignored
      {90, std::numeric_limits<std::int32_t>::max(), true, 90},
      {90, std::numeric_limits<std::int32_t>::min(), true, 90},
  };
  const std::vector<std::uint8_t> module = Content(100);
  for (const Case& c : cases) {
    auto source = NewSource();
    SelectMemorySource(*source, module.data(), 100);
    SourceOpen(*source);
    // An absolute seek to `start` first, so an ignored seek is seen as `expected` equal to
    // `start`.
    SourceSeek(*source, c.start, false);
    // The last two cases put start plus offset outside the 32-bit range; the position is expected
    // to stay at 90, not wrap.
    SourceSeek(*source, c.offset, c.relative);
    EXPECT_EQ(source->SourcePos, c.expected) << c.start << (c.relative ? " by " : " to ") << c.offset;
  }
}

// A file of given content that records every positioned read.
class CountingFiles final : public platform::FileAccess {
 public:
  // One ReadAt call as offset and byte count; the defaulted == lets EXPECT_EQ compare whole
  // vectors of them.
  struct Transfer {
    std::int64_t offset;
    std::size_t count;
    friend bool operator==(const Transfer&, const Transfer&) = default;
  };

  explicit CountingFiles(std::size_t size) : content_(Content(size)) {}

  // Every name but "missing.xm" opens as handle 7; that one yields kNoFile. Opens are counted so
  // tests can check each source opens once.
  platform::FileHandle OpenForReading(const char* name) override {
    ++opens;
    return std::string(name) == "missing.xm" ? platform::kNoFile : 7;
  }
  // Each call is recorded before its arguments are checked, so reads past the end still show up as
  // transfers. A read running over the end is shortened; for example, size 1000, offset 900 and
  // count 300 deliver 100.
  std::size_t ReadAt(platform::FileHandle file, void* destination, std::size_t count, std::int64_t offset) override {
    transfers.push_back({offset, count});
    if (file != 7 || offset < 0 || static_cast<std::size_t>(offset) >= content_.size()) return 0;
    const std::size_t delivered = std::min(count, content_.size() - static_cast<std::size_t>(offset));
    std::memcpy(destination, content_.data() + offset, delivered);
    return delivered;
  }
  std::int64_t SizeOf(platform::FileHandle file) override {
    return file == 7 ? static_cast<std::int64_t>(content_.size()) : -1;
  }
  // Counted so a test can check that a failed open is never closed.
  void Close(platform::FileHandle) override { ++closes; }

  std::vector<Transfer> transfers;
  int opens = 0;
  int closes = 0;

 private:
  std::vector<std::uint8_t> content_;
};

// gtest calls this to print Transfer values in failure messages.
void PrintTo(const CountingFiles::Transfer& t, std::ostream* os) { *os << "{" << t.offset << ", " << t.count << "}"; }

TEST(FileSource, TransfersWholeBlocksDirectlyAndCachesTheBlockAtTheNewPosition) {
  constexpr std::int32_t kBlock = kCacheBlockSize;
  struct Read {
    std::int32_t pos;
    std::int32_t count;
  };
  struct Case {
    const char* name;
    std::vector<Read> before;  // reads that set up the cache
    Read read;
    std::vector<CountingFiles::Transfer> transfers;
  };
  // In these cases the bytes outside the cached block, up to the last block boundary the read
  // reaches, go in one direct transfer, and the block holding the read's end is then loaded. Case
  // two: block 0 is cached, bytes 100..kBlock-1 come from it, block 1 is read directly, and block
  // 2 is loaded for its first 50 bytes.
  const Case cases[] = {
      {"first read below a block loads block 0 and copies from it", {}, {0, 100}, {{0, kBlock}}},
      {"from 100 in block 0 into block 2, block 0 cached",
       {{0, 1}},
       {100, 2 * kBlock + 50 - 100},
       {{kBlock, kBlock}, {2 * kBlock, kBlock}}},
      {"from 100 in block 0 into block 2, block 5 cached",
       {{5 * kBlock, 1}},
       {100, 2 * kBlock + 50 - 100},
       {{100, 2 * kBlock - 100}, {2 * kBlock, kBlock}}},
      {"a read ending on a block boundary loads the next block",
       {},
       {100, kBlock - 100},
       {{100, kBlock - 100}, {kBlock, kBlock}}},
      {"whole blocks from a boundary, then the next block",
       {},
       {0, 2 * kBlock},
       {{0, 2 * kBlock}, {2 * kBlock, kBlock}}},
      {"a read inside the cached block transfers nothing", {{0, 1}}, {100, kBlock - 100}, {}},
      {"a read from the cache's end onwards loads the next block", {{0, 1}}, {kBlock - 10, 20}, {{kBlock, kBlock}}},
      {"past the end of the file the bytes read as zero",
       {},
       {2 * kBlock + 100, kBlock},
       {{2 * kBlock + 100, kBlock - 100}, {3 * kBlock, kBlock}}},
  };
  // Block 2 is 10 bytes short, so the last case's load of block 3 delivers nothing yet is still
  // recorded.
  const std::size_t file_size = 3 * kBlock - 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingFiles files(file_size);
    auto source = NewSource();
    SelectFileSource(*source, "song.xm", files);
    SourceOpen(*source);
    // Four blocks, large enough for any setup read in the table.
    std::vector<std::uint8_t> scratch(4 * kBlock);
    for (const Read& r : c.before) {
      SourceSeek(*source, r.pos, false);
      SourceRead(*source, scratch.data(), r.count);
    }
    // Only the transfers of the read under test are compared.
    files.transfers.clear();
    SourceSeek(*source, c.read.pos, false);
    std::vector<std::uint8_t> got(static_cast<std::size_t>(c.read.count), 0xEE);
    SourceRead(*source, got.data(), c.read.count);
    EXPECT_EQ(files.transfers, c.transfers);
    EXPECT_EQ(got, Expected(c.read.pos, c.read.count, file_size));
    // The position moves by the whole count, even where bytes past the file's end read as zero.
    EXPECT_EQ(source->SourcePos, c.read.pos + c.read.count);
    SourceClose(*source);
    // One open and one close per source, however many reads and cache loads happened.
    EXPECT_EQ(files.opens, 1);
    EXPECT_EQ(files.closes, 1);
  }
}

TEST(FileSource, AFileThatCannotBeOpenedReadsAsZero) {
  CountingFiles files(1000);
  auto source = NewSource();
  SelectFileSource(*source, "missing.xm", files);
  SourceOpen(*source);
  std::vector<std::uint8_t> got(300, 0xEE);
  SourceRead(*source, got.data(), 300);
  EXPECT_EQ(got, std::vector<std::uint8_t>(300, 0));
  // The position still advances by the whole 300, although nothing could be read.
  EXPECT_EQ(source->SourcePos, 300);
  SourceClose(*source);
  // Close is expected only for a file that was opened.
  EXPECT_EQ(files.closes, 0);
}

TEST(FileSource, AcceptsEverySeekFromZeroOnAndReadsNothingBeyondTwoGigabytes) {
  CountingFiles files(1000);
  auto source = NewSource();
  SelectFileSource(*source, "song.xm", files);
  SourceOpen(*source);
  // Unlike a memory source, a file source accepts a position beyond the file's 1000 bytes.
  SourceSeek(*source, 5000, false);
  EXPECT_EQ(source->SourcePos, 5000);
  SourceSeek(*source, -1, false);
  EXPECT_EQ(source->SourcePos, 5000);

  // A read running past 2 GiB delivers zeros there, and the position wraps like a 32-bit one.
  const std::int32_t near_end = std::numeric_limits<std::int32_t>::max() - 9;
  // near_end is INT32_MAX - 9, so a 20-byte read carries the position past the 32-bit maximum.
  SourceSeek(*source, near_end, false);
  std::vector<std::uint8_t> got(20, 0xEE);
  SourceRead(*source, got.data(), 20);
  EXPECT_EQ(got, std::vector<std::uint8_t>(20, 0));
  EXPECT_LT(source->SourcePos, 0);
  files.transfers.clear();
  // From a negative position no transfer is made at all, and the bytes come back as zero.
  SourceRead(*source, got.data(), 20);
  EXPECT_TRUE(files.transfers.empty());
  EXPECT_EQ(got, std::vector<std::uint8_t>(20, 0));
  SourceClose(*source);
}

TEST(FileSource, ReadsARealFile) {
  // The process id in the name keeps test processes running side by side from sharing a file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("xmcue_source_" + std::to_string(::getpid()) + ".bin");
  const std::vector<std::uint8_t> content = Content(20000);
  {
    // The inner scope closes the stream, so the bytes are flushed before the source opens the
    // file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  const std::string name = path.string();
  auto source = NewSource();
  SelectFileSource(*source, name.c_str());
  SourceOpen(*source);
  std::vector<std::uint8_t> got(20100, 0xEE);
  SourceRead(*source, got.data(), 50);
  // The second read runs 100 bytes past the 20000 in the file; those read as zero.
  SourceRead(*source, got.data() + 50, 20050);
  EXPECT_EQ(got, Expected(0, 20100, 20000));
  SourceClose(*source);
  std::filesystem::remove(path);
}

const std::uint8_t kSongBytes[] = {1, 2, 3, 4, 5};
const std::uint8_t kJingleBytes[] = {9, 8, 7};
// The second entry has no name and is found only by its identifier 42.
constexpr platform::ResourceEntry kLibraryEntries[] = {
    {"TitleSong", 0, kSongBytes, sizeof kSongBytes},
    {nullptr, 42, kJingleBytes, sizeof kJingleBytes},
};
constexpr platform::ResourceTable kLibrary{kLibraryEntries};
constexpr platform::ResourceEntry kProgramEntries[] = {{"PROGRAMSONG", 0, kJingleBytes, sizeof kJingleBytes}};
constexpr platform::ResourceTable kProgram{kProgramEntries};

TEST(ResourceSource, FindsItsBytesByNameOrIdentifierInTheGivenModule) {
  // A null module is resolved through this registered table; it is unregistered at the end so
  // later tests do not see it.
  platform::RegisterProgramResources(&kProgram);
  struct Case {
    platform::ResourceName name;
    const platform::ResourceTable* module;
    std::vector<std::uint8_t> expected;  // empty: not found
  };
  const Case cases[] = {
      {"TitleSong", &kLibrary, {1, 2, 3, 4, 5}},
      {"titlesong", &kLibrary, {1, 2, 3, 4, 5}},  // names ignore ASCII case
      {platform::ResourceId(42), &kLibrary, {9, 8, 7}},
      {platform::ResourceId(43), &kLibrary, {}},
      {"ProgramSong", &kLibrary, {}},       // another module's table is not searched
      {"ProgramSong", nullptr, {9, 8, 7}},  // null module: the program
      {"TitleSong", nullptr, {}},
  };
  for (const Case& c : cases) {
    auto source = NewSource();
    SelectResourceSource(*source, c.name, c.module);
    SourceOpen(*source);
    // SourceSize is the entry's length, and 0 when nothing is found.
    EXPECT_EQ(source->SourceSize, c.expected.size());
    std::vector<std::uint8_t> got(8, 0xEE);
    SourceRead(*source, got.data(), 8);
    std::vector<std::uint8_t> expected = c.expected;
    // Padded with zeros to 8 bytes, since reads past the resource's end deliver zeros.
    expected.resize(8, 0);
    EXPECT_EQ(got, expected);
    SourceClose(*source);
  }
  platform::RegisterProgramResources(nullptr);
}

TEST(SourceSelection, FlagBitsChooseMemoryThenFileThenResource) {
  platform::RegisterProgramResources(&kProgram);
  const std::uint8_t module[] = {11, 12, 13};
  struct Case {
    std::uint32_t flags;
    const void* argument;
    std::uintptr_t second;  // memory: the length; resource: the table, 0 for the program's
    std::uint8_t first_byte;
  };
  // Bit 0 selects memory with `second` as the length, and bits 3 and 4 leave that choice
  // unchanged. With bits 0 and 1 clear, the argument is a resource name and `second` the table.
  const Case cases[] = {
      {1, module, sizeof module, 11},
      {3, module, sizeof module, 11},  // memory takes precedence over file
      {1 | 8 | 16, module, sizeof module, 11},
      {0, "ProgramSong", 0, 9},
      {4, "ProgramSong", 0, 9},  // bit 2 plays no part: a resource
      {0, "TitleSong", reinterpret_cast<std::uintptr_t>(&kLibrary), 1},
  };
  for (const Case& c : cases) {
    auto source = NewSource();
    SelectSource(*source, c.argument, c.second, c.flags);
    SourceOpen(*source);
    std::uint8_t first = 0;
    SourceRead(*source, &first, 1);
    EXPECT_EQ(first, c.first_byte) << "flags " << c.flags;
    SourceClose(*source);
  }
  auto source = NewSource();
  // Bit 1 alone selects a file on the system's file access; only the selection is checked, nothing
  // is opened.
  SelectSource(*source, "song.xm", 0, 2);
  EXPECT_EQ(source->FileName, std::string("song.xm"));
  EXPECT_EQ(source->Files, &platform::SystemFiles());
  platform::RegisterProgramResources(nullptr);
}

}  // namespace
}  // namespace player
