// Keys from the bytes a terminal sends, as they arrive, with the Escape timeout, and the
// terminal's cursor reports picked out from among them.
#include "platform/key_reader.h"

#include <algorithm>
#include <utility>

namespace platform {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The time left until `deadline`, never negative.
milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::ceil<milliseconds>(deadline - Clock::now()), milliseconds(0));
}

}  // namespace

KeyReader::KeyReader(Receive receive, Decode decode) : receive_(std::move(receive)), decode_(std::move(decode)) {}

std::span<const std::uint8_t> KeyReader::Bytes() const {
  return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
}

KeyWait KeyReader::Next(milliseconds timeout, InputRecord& record) {
  const Clock::time_point deadline = Clock::now() + std::max(timeout, milliseconds(0));
  for (;;) {
    DecodeResult key = decode_(Bytes(), false);
    if (key.status == DecodeStatus::kNeedMore) {
      if (bytes_.empty()) {
        const Arrival arrival = receive_(timeout.count() < 0 ? timeout : Left(deadline), bytes_);
        if (arrival == Arrival::kBytes) continue;
        return arrival == Arrival::kEnded ? KeyWait::kEnded : KeyWait::kNone;
      }
      // The rest of a sequence follows at once; when nothing does, what came is all there is
      // (a lone ESC is the Escape key).
      if (receive_(kEscapeTimeout, bytes_) == Arrival::kBytes) continue;
      key = decode_(Bytes(), true);
    }
    bytes_.erase(0, key.consumed);
    if (key.status == DecodeStatus::kKey) {
      record = key.record;
      return KeyWait::kKey;
    }
  }
}

std::optional<Coord> KeyReader::TakeCursorReport(std::size_t from, milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (const std::optional<Coord> cursor = FindCursorReport(from)) return cursor;
    const milliseconds left = Left(deadline);
    if (left.count() <= 0 || receive_(left, bytes_) != Arrival::kBytes) return std::nullopt;
  }
}

std::optional<Coord> KeyReader::FindCursorReport(std::size_t from) {
  for (std::size_t at = bytes_.find("\x1b[", from); at != std::string::npos; at = bytes_.find("\x1b[", at + 1)) {
    int row = 0;
    int column = 0;
    std::size_t i = at + 2;
    while (i < bytes_.size() && bytes_[i] >= '0' && bytes_[i] <= '9' && row < 10000)
      row = row * 10 + (bytes_[i++] - '0');
    if (i >= bytes_.size() || bytes_[i++] != ';') continue;
    while (i < bytes_.size() && bytes_[i] >= '0' && bytes_[i] <= '9' && column < 10000)
      column = column * 10 + (bytes_[i++] - '0');
    if (i >= bytes_.size() || bytes_[i] != 'R' || row < 1 || column < 1) continue;
    bytes_.erase(at, i + 1 - at);
    return Coord{static_cast<std::int16_t>(column - 1), static_cast<std::int16_t>(row - 1)};
  }
  return std::nullopt;
}

}  // namespace platform
