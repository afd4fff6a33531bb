// Adding a silent order position after a song's last, and checking that it changes nothing
// before the end.
#include "program/xmcue/song_ending.h"

#include <algorithm>

namespace xmcue {
namespace {

constexpr std::size_t kHeaderSizeAt = 60;  // the header size counts from here
constexpr std::size_t kSongLengthAt = 64;
constexpr std::size_t kRestartAt = 66;
constexpr std::size_t kPatternCountAt = 70;
constexpr std::size_t kOrderTableAt = 80;
// The rows of a pattern the file does not store.
constexpr std::uint32_t kSilentRows = 64;

std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> WithSilentEnding(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kOrderTableAt + 256) return std::nullopt;
  const std::uint32_t length = Le(bytes, kSongLengthAt, 2);
  const std::uint32_t patterns = Le(bytes, kPatternCountAt, 2);
  const std::uint64_t header_end = kHeaderSizeAt + std::uint64_t{Le(bytes, kHeaderSizeAt, 4)};
  if (length == 0 || length >= 256 || patterns == 0 || patterns >= 256) return std::nullopt;
  // The new entry must lie inside the header, so that the patterns after it stay where they are.
  if (kOrderTableAt + length >= header_end) return std::nullopt;
  std::vector<std::uint8_t> ended = bytes;
  ended[kOrderTableAt + length] = static_cast<std::uint8_t>(patterns);
  PutLe16(ended, kSongLengthAt, length + 1);
  PutLe16(ended, kRestartAt, length);
  return ended;
}

std::optional<std::vector<std::uint8_t>> SilentEndingFor(ModuleFile& module) {
  const player::PassLength& pass = module.Pass();
  if (pass.End != player::PassEnd::kOrderListEnd) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> ended = WithSilentEnding(module.Bytes());
  if (!ended) return std::nullopt;
  // A jump or break that named the old end of the order list led to position 0 before and would
  // lead into the silence now: the ended song must play the same rows, then the silent ones.
  ModuleFile check;
  if (!check.LoadBytes(*ended)) return std::nullopt;
  const player::PassLength& ended_pass = check.Pass();
  const std::vector<std::uint32_t>& rows = module.PassRows();
  const std::vector<std::uint32_t>& ended_rows = check.PassRows();
  const std::uint32_t silent_order = module.Module().SongLength;
  if (ended_pass.End != player::PassEnd::kOrderListEnd || ended_rows.size() != rows.size() + kSilentRows ||
      !std::equal(rows.begin(), rows.end(), ended_rows.begin())) {
    return std::nullopt;
  }
  for (std::uint32_t row = 0; row < kSilentRows; ++row) {
    if (ended_rows[rows.size() + row] != (silent_order << 16 | row)) return std::nullopt;
  }
  return ended;
}

}  // namespace xmcue
