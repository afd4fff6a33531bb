// Turns the bytes a terminal sends for keys into key-down records: printable ASCII, control
// bytes, Alt as an Escape prefix, and the CSI/SS3 forms of cursor, editing and function keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/console_io.h"

namespace platform {

// Virtual-key codes of the keys a terminal can report, as key-down records carry them. A letter
// or digit key's code is its upper-case character; F2 to F12 follow F1.
inline constexpr std::uint16_t kVkBack = 0x08;
inline constexpr std::uint16_t kVkTab = 0x09;
inline constexpr std::uint16_t kVkReturn = 0x0D;
inline constexpr std::uint16_t kVkEscape = 0x1B;
inline constexpr std::uint16_t kVkSpace = 0x20;
inline constexpr std::uint16_t kVkPrior = 0x21;
inline constexpr std::uint16_t kVkNext = 0x22;
inline constexpr std::uint16_t kVkEnd = 0x23;
inline constexpr std::uint16_t kVkHome = 0x24;
inline constexpr std::uint16_t kVkLeft = 0x25;
inline constexpr std::uint16_t kVkUp = 0x26;
inline constexpr std::uint16_t kVkRight = 0x27;
inline constexpr std::uint16_t kVkDown = 0x28;
inline constexpr std::uint16_t kVkInsert = 0x2D;
inline constexpr std::uint16_t kVkDelete = 0x2E;
inline constexpr std::uint16_t kVkNumpad0 = 0x60;
inline constexpr std::uint16_t kVkMultiply = 0x6A;
inline constexpr std::uint16_t kVkAdd = 0x6B;
inline constexpr std::uint16_t kVkSubtract = 0x6D;
inline constexpr std::uint16_t kVkDecimal = 0x6E;
inline constexpr std::uint16_t kVkDivide = 0x6F;
inline constexpr std::uint16_t kVkF1 = 0x70;
inline constexpr std::uint16_t kVkOem1 = 0xBA;       // ; :
inline constexpr std::uint16_t kVkOemPlus = 0xBB;    // = +
inline constexpr std::uint16_t kVkOemComma = 0xBC;   // , <
inline constexpr std::uint16_t kVkOemMinus = 0xBD;   // - _
inline constexpr std::uint16_t kVkOemPeriod = 0xBE;  // . >
inline constexpr std::uint16_t kVkOem2 = 0xBF;       // / ?
inline constexpr std::uint16_t kVkOem3 = 0xC0;       // ` ~
inline constexpr std::uint16_t kVkOem4 = 0xDB;       // [ {
inline constexpr std::uint16_t kVkOem5 = 0xDC;       // \ |
inline constexpr std::uint16_t kVkOem6 = 0xDD;       // ] }
inline constexpr std::uint16_t kVkOem7 = 0xDE;       // ' "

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
