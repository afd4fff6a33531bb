// Turns the bytes a terminal sends for keys into key-down records: printable ASCII, control
// bytes, Alt as an Escape prefix, and the CSI/SS3 forms of cursor, editing and function keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/console_io.h"

namespace platform {

enum class DecodeStatus {
  kKey,       // `record` holds a key-down event; `consumed` bytes belong to it
  kDropped,   // `consumed` bytes form something that is no key (unknown sequence, non-ASCII); skip them
  kNeedMore,  // the bytes so far begin a sequence; wait for more (consumed is 0)
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::kNeedMore;
  std::size_t consumed = 0;
  InputRecord record;
};

// Decodes the first key in `bytes` (never reads past its end). `final` says that no more bytes
// will follow soon (the reader's Escape timeout ran out): a lone ESC is then the Escape key and a
// sequence cut short is dropped whole. With `final` set the result is never kNeedMore, unless
// `bytes` is empty.
DecodeResult DecodeKey(std::span<const std::uint8_t> bytes, bool final);

}  // namespace platform
