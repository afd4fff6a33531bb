// Keys from the bytes a terminal sends, as they arrive: the bytes kept until they form a key, the
// Escape timeout that tells the Escape key from the start of a sequence, and the terminal's
// cursor reports picked out from among the keys. Reads through a function it is given, so it
// runs the same on a terminal and on bytes from memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/console_io.h"
#include "platform/key_decoder.h"

namespace platform {

// What a wait for a terminal's bytes brought.
enum class Arrival {
  kBytes,  // bytes came and were appended
  kNone,   // none came in time
  kEnded,  // the input has ended or failed
};

// What a wait for a key brought.
enum class KeyWait {
  kKey,    // a key-down record
  kNone,   // no key in time
  kEnded,  // the input has ended or failed
};

class KeyReader {
 public:
  // A lone ESC is the Escape key when nothing follows it within this time; the bytes of one
  // sequence arrive closer together.
  static constexpr std::chrono::milliseconds kEscapeTimeout{40};

  // Waits at most `timeout` for bytes (as long as it takes when negative) and appends them.
  using Receive = std::function<Arrival(std::chrono::milliseconds timeout, std::string& bytes)>;
  // The decoder: DecodeKey, or a test's wrapper around it.
  using Decode = std::function<DecodeResult(std::span<const std::uint8_t> bytes, bool final)>;

  explicit KeyReader(Receive receive, Decode decode = DecodeKey);

  // The next key: from the bytes kept, or from bytes that begin to arrive within `timeout`
  // (as long as it takes when negative). Bytes that form no key are skipped. A sequence begun
  // waits kEscapeTimeout for each of its further bytes; cut short, it is decoded as it stands.
  KeyWait Next(std::chrono::milliseconds timeout, InputRecord& record);

  // How many bytes are kept; a reply asked for now comes after them.
  std::size_t Kept() const { return bytes_.size(); }
  // Waits at most `timeout` for a cursor position report (ESC [ row ; column R) after the first
  // `from` bytes kept, and takes it out; keys typed meanwhile stay for Next. The position counts
  // from 0; nullopt when no report came in time.
  std::optional<Coord> TakeCursorReport(std::size_t from, std::chrono::milliseconds timeout);

 private:
  std::span<const std::uint8_t> Bytes() const;
  std::optional<Coord> FindCursorReport(std::size_t from);

  Receive receive_;
  Decode decode_;
  std::string bytes_;  // received and not yet decoded
};

}  // namespace platform
