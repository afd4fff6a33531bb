// Turns the bytes a terminal sends for keys into key-down records, through tables of the US
// layout, the control bytes and the cursor, editing and function key sequences.
#include "platform/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

namespace platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// A sequence still without its final byte after this many bytes is dropped instead of waited for.
constexpr std::size_t kMaxSequenceLength = 32;
// Numeric parameters saturate here, so any larger number matches no key.
constexpr std::uint32_t kParameterLimit = 65536;
// Sequences with more parameters than this are no key.
constexpr std::size_t kMaxParameters = 3;

struct Key {
  std::uint16_t vk = 0;
  std::uint8_t ascii = 0;
  std::uint32_t state = 0;
};

// --- Single bytes ---------------------------------------------------------------------------

// The keys of the US layout that type a printable character other than a letter: the character
// without Shift, the character with Shift, and the key.
struct TypingKey {
  char plain;
  char shifted;
  std::uint16_t vk;
};
constexpr TypingKey kTypingKeys[] = {
    {'1', '!', '1'},      {'2', '@', '2'},         {'3', '#', '3'},          {'4', '$', '4'},
    {'5', '%', '5'},      {'6', '^', '6'},         {'7', '&', '7'},          {'8', '*', '8'},
    {'9', '(', '9'},      {'0', ')', '0'},         {'-', '_', kVkOemMinus},  {'=', '+', kVkOemPlus},
    {'[', '{', kVkOem4},  {']', '}', kVkOem6},     {'\\', '|', kVkOem5},     {';', ':', kVkOem1},
    {'\'', '"', kVkOem7}, {',', '<', kVkOemComma}, {'.', '>', kVkOemPeriod}, {'/', '?', kVkOem2},
    {'`', '~', kVkOem3},
};

// Control bytes that are not simply Ctrl with the letter 0x40 above them, and the keys that
// send them.
struct ControlByte {
  std::uint8_t byte;
  std::uint16_t vk;
  std::uint32_t state;
};
constexpr ControlByte kControlBytes[] = {
    {0x00, kVkSpace, kLeftCtrlPressed},     // Ctrl+Space (also Ctrl+2 and Ctrl+@)
    {0x08, kVkBack, kLeftCtrlPressed},      // Ctrl+Backspace
    {0x09, kVkTab, 0},                      // Tab
    {0x0D, kVkReturn, 0},                   // Enter
    {0x1B, kVkEscape, 0},                   // Escape
    {0x1C, kVkOem5, kLeftCtrlPressed},      // Ctrl+Backslash
    {0x1D, kVkOem6, kLeftCtrlPressed},      // Ctrl+]
    {0x1E, '6', kLeftCtrlPressed},          // Ctrl+^
    {0x1F, kVkOemMinus, kLeftCtrlPressed},  // Ctrl+_
    {0x20, kVkSpace, 0},                    // Space
    {0x7F, kVkBack, 0},                     // Backspace
};

// The key of each ASCII byte; the character it carries is the byte itself.
constexpr std::array<Key, 128> MakeByteKeys() {
  std::array<Key, 128> keys{};
  for (std::uint8_t b = 0x01; b <= 0x1A; ++b) {
    keys[b] = {std::uint16_t(0x40 + b), b, kLeftCtrlPressed};
  }
  for (std::uint8_t b = 'a'; b <= 'z'; ++b) keys[b] = {std::uint16_t(b - 'a' + 'A'), b, 0};
  for (std::uint8_t b = 'A'; b <= 'Z'; ++b) keys[b] = {b, b, kShiftPressed};
  for (const TypingKey& k : kTypingKeys) {
    keys[std::uint8_t(k.plain)] = {k.vk, std::uint8_t(k.plain), 0};
    keys[std::uint8_t(k.shifted)] = {k.vk, std::uint8_t(k.shifted), kShiftPressed};
  }
  for (const ControlByte& c : kControlBytes) keys[c.byte] = {c.vk, c.byte, c.state};
  return keys;
}
constexpr std::array<Key, 128> kByteKeys = MakeByteKeys();

constexpr bool EveryByteHasAKey() {
  return std::all_of(kByteKeys.begin(), kByteKeys.end(), [](const Key& k) { return k.vk != 0; });
}
static_assert(EveryByteHasAKey());

// --- Sequences ------------------------------------------------------------------------------

// Final bytes of CSI (ESC [) and SS3 (ESC O) sequences for cursor and function keys.
struct FinalKey {
  std::uint8_t final;
  Key key;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', {kVkUp}},
    {'B', {kVkDown}},
    {'C', {kVkRight}},
    {'D', {kVkLeft}},
    {'H', {kVkHome}},
    {'F', {kVkEnd}},
    {'P', {kVkF1}},
    {'Q', {kVkF1 + 1}},
    {'R', {kVkF1 + 2}},
    {'S', {kVkF1 + 3}},
    {'Z', {kVkTab, 0, kShiftPressed}},  // Shift+Tab
};

// SS3 finals of the numeric keypad in application mode; these keys carry their character.
constexpr FinalKey kKeypadKeys[] = {
    {'M', {kVkReturn, '\r'}},     {'j', {kVkMultiply, '*'}},    {'k', {kVkAdd, '+'}},
    {'m', {kVkSubtract, '-'}},    {'n', {kVkDecimal, '.'}},     {'o', {kVkDivide, '/'}},
    {'p', {kVkNumpad0, '0'}},     {'q', {kVkNumpad0 + 1, '1'}}, {'r', {kVkNumpad0 + 2, '2'}},
    {'s', {kVkNumpad0 + 3, '3'}}, {'t', {kVkNumpad0 + 4, '4'}}, {'u', {kVkNumpad0 + 5, '5'}},
    {'v', {kVkNumpad0 + 6, '6'}}, {'w', {kVkNumpad0 + 7, '7'}}, {'x', {kVkNumpad0 + 8, '8'}},
    {'y', {kVkNumpad0 + 9, '9'}},
};

// Finals of the Linux console's ESC [ [ function keys.
constexpr FinalKey kConsoleFunctionKeys[] = {
    {'A', {kVkF1}}, {'B', {kVkF1 + 1}}, {'C', {kVkF1 + 2}}, {'D', {kVkF1 + 3}}, {'E', {kVkF1 + 4}},
};

// Numbers of the ESC [ n ~ editing and function keys.
struct TildeKey {
  std::uint8_t number;
  std::uint16_t vk;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kVkHome},    {2, kVkInsert},  {3, kVkDelete},  {4, kVkEnd},      {5, kVkPrior},
    {6, kVkNext},    {7, kVkHome},    {8, kVkEnd},     {11, kVkF1},      {12, kVkF1 + 1},
    {13, kVkF1 + 2}, {14, kVkF1 + 3}, {15, kVkF1 + 4}, {17, kVkF1 + 5},  {18, kVkF1 + 6},
    {19, kVkF1 + 7}, {20, kVkF1 + 8}, {21, kVkF1 + 9}, {23, kVkF1 + 10}, {24, kVkF1 + 11},
};

template <std::size_t N>
std::optional<Key> FindFinal(const FinalKey (&table)[N], std::uint8_t final) {
  for (const FinalKey& entry : table) {
    if (entry.final == final) return entry.key;
  }
  return std::nullopt;
}

std::optional<Key> FindTilde(std::uint32_t number) {
  for (const TildeKey& entry : kTildeKeys) {
    if (entry.number == number) return Key{entry.vk};
  }
  return std::nullopt;
}

// The numeric parameters of a sequence, 0 where a parameter is empty.
struct Parameters {
  std::array<std::uint32_t, kMaxParameters> value{};
  std::size_t count = 0;
  bool plain = true;  // only digits and ';': no private marker, sub-parameter or intermediate
};

Parameters ParseParameters(std::span<const std::uint8_t> body) {
  Parameters p;
  if (body.empty()) return p;
  p.count = 1;
  for (std::uint8_t b : body) {
    if (b >= '0' && b <= '9') {
      if (p.count <= kMaxParameters) {
        std::uint32_t& v = p.value[p.count - 1];
        v = std::min(v * 10 + (b - '0'), kParameterLimit);
      }
    } else if (b == ';') {
      if (p.count <= kMaxParameters) ++p.count;
    } else {
      p.plain = false;
    }
  }
  return p;
}

// The control-key state of a modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); an
// empty parameter means 1. Bits above Meta (lock keys) are ignored.
std::optional<std::uint32_t> ModifierState(std::uint32_t parameter) {
  if (parameter == 0) parameter = 1;
  if (parameter > 256) return std::nullopt;
  const std::uint32_t bits = parameter - 1;
  std::uint32_t state = 0;
  if (bits & 1) state |= kShiftPressed;
  if (bits & (2 | 8)) state |= kLeftAltPressed;
  if (bits & 4) state |= kLeftCtrlPressed;
  return state;
}

std::optional<Key> WithModifier(std::optional<Key> key, std::uint32_t parameter) {
  const std::optional<std::uint32_t> state = ModifierState(parameter);
  if (!key || !state) return std::nullopt;
  key->state |= *state;
  return key;
}

// The key of a code point reported with its modifiers (modifyOtherKeys and CSI u forms); letters
// carry the character a terminal would send for them.
std::optional<Key> CodePointKey(std::uint32_t code, std::uint32_t modifier) {
  std::optional<Key> key;
  if (code == 8) {
    key = Key{kVkBack, 8};
  } else if (code == 9 || code == 13 || code == 27 || (code >= 0x20 && code <= 0x7F)) {
    key = kByteKeys[code];
  }
  key = WithModifier(key, modifier);
  if (!key) return key;
  const bool lower = code >= 'a' && code <= 'z';
  const bool upper = code >= 'A' && code <= 'Z';
  if ((lower || upper) && (key->state & kLeftCtrlPressed)) {
    key->ascii = std::uint8_t(code & 0x1F);
  } else if (lower && (key->state & kShiftPressed)) {
    key->ascii = std::uint8_t(code - 'a' + 'A');
  }
  return key;
}

std::optional<Key> CsiKey(const Parameters& p, std::uint8_t final) {
  if (!p.plain || p.count > kMaxParameters) return std::nullopt;
  const std::uint32_t* v = p.value.data();
  if (final == '~' && p.count == 3 && v[0] == 27) return CodePointKey(v[2], v[1]);
  if (p.count > 2) return std::nullopt;
  if (final == '~') return WithModifier(FindTilde(v[0]), v[1]);
  if (final == 'u') return CodePointKey(v[0], v[1]);
  if (v[0] > 1) return std::nullopt;
  return WithModifier(FindFinal(kFinalKeys, final), v[1]);
}

std::optional<Key> Ss3Key(const Parameters& p, std::uint8_t final) {
  if (!p.plain || p.count > 2 || (p.count == 2 && p.value[0] > 1)) return std::nullopt;
  const std::uint32_t modifier = p.count == 2 ? p.value[1] : p.value[0];
  std::optional<Key> key = FindFinal(kFinalKeys, final);
  if (!key) key = FindFinal(kKeypadKeys, final);
  return WithModifier(key, modifier);
}

// --- Results --------------------------------------------------------------------------------

DecodeResult KeyResult(const Key& key, std::size_t consumed) {
  DecodeResult r;
  r.status = DecodeStatus::kKey;
  r.consumed = consumed;
  r.record.EventType = kKeyEvent;
  r.record.KeyDown = true;
  r.record.VirtualKeyCode = key.vk;
  r.record.AsciiChar = key.ascii;
  r.record.ControlKeyState = key.state;
  return r;
}

DecodeResult Dropped(std::size_t consumed) {
  DecodeResult r;
  r.status = DecodeStatus::kDropped;
  r.consumed = consumed;
  return r;
}

DecodeResult NeedMore() { return DecodeResult{}; }

DecodeResult KeyOrDropped(const std::optional<Key>& key, std::size_t consumed) {
  return key ? KeyResult(*key, consumed) : Dropped(consumed);
}

DecodeResult WithAlt(DecodeResult r, std::size_t prefix) {
  if (r.status == DecodeStatus::kNeedMore) return r;
  r.consumed += prefix;
  if (r.status == DecodeStatus::kKey) r.record.ControlKeyState |= kLeftAltPressed;
  return r;
}

// --- Decoding -------------------------------------------------------------------------------

// A character outside ASCII: the lead byte and its continuation bytes, dropped together.
DecodeResult DecodeUtf8(std::span<const std::uint8_t> bytes) {
  const std::uint8_t lead = bytes[0];
  std::size_t length = 1;  // a stray continuation byte or an invalid lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return NeedMore();
    if ((bytes[i] & 0xC0) != 0x80) return Dropped(i);
  }
  return Dropped(length);
}

// One byte's key, or a character outside ASCII.
DecodeResult DecodeByte(std::span<const std::uint8_t> bytes) {
  if (bytes[0] < 0x80) return KeyResult(kByteKeys[bytes[0]], 1);
  return DecodeUtf8(bytes);
}

enum class ScanEnd { kFinal, kCut, kInterrupted };
struct Scan {
  ScanEnd end;
  std::size_t length;  // up to and with the final byte, or up to the byte that interrupted
};

// Finds the end of a sequence whose parameter and intermediate bytes start at `body`.
Scan ScanSequence(std::span<const std::uint8_t> bytes, std::size_t body) {
  for (std::size_t i = body; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (b >= 0x40 && b <= 0x7E) return {ScanEnd::kFinal, i + 1};
    if (b < 0x20 || b > 0x7E) return {ScanEnd::kInterrupted, i};
  }
  return {ScanEnd::kCut, bytes.size()};
}

// ESC [ or ESC O with at least one byte behind it.
DecodeResult DecodeSequence(std::span<const std::uint8_t> bytes) {
  const bool csi = bytes[1] == '[';
  if (csi && bytes[2] == '[') {  // Linux console function keys: ESC [ [ A..E
    if (bytes.size() == 3) return NeedMore();
    if (bytes[3] < 0x40 || bytes[3] > 0x7E) return Dropped(3);
    return KeyOrDropped(FindFinal(kConsoleFunctionKeys, bytes[3]), 4);
  }
  const Scan scan = ScanSequence(bytes, 2);
  if (scan.end == ScanEnd::kCut) return NeedMore();
  if (scan.end == ScanEnd::kInterrupted) return Dropped(scan.length);
  const std::uint8_t final = bytes[scan.length - 1];
  if (csi && final == 'M' && scan.length == 3) {  // mouse report: button, column, row bytes follow
    return bytes.size() < 6 ? NeedMore() : Dropped(6);
  }
  const Parameters p = ParseParameters(bytes.subspan(2, scan.length - 3));
  return KeyOrDropped(csi ? CsiKey(p, final) : Ss3Key(p, final), scan.length);
}

// Everything that starts with ESC: the Escape key, Alt + a key, and sequences.
DecodeResult DecodeEscape(std::span<const std::uint8_t> bytes, bool final) {
  if (bytes.size() == 1) return final ? KeyResult(kByteKeys[kEsc], 1) : NeedMore();
  const std::uint8_t next = bytes[1];
  if (next == '[' || next == 'O') {
    if (bytes.size() == 2) return final ? WithAlt(DecodeByte(bytes.subspan(1)), 1) : NeedMore();
    return DecodeSequence(bytes);
  }
  if (next == kEsc && bytes.size() >= 3 && (bytes[2] == '[' || bytes[2] == 'O')) {
    // ESC before a sequence is Alt with that key; alone at the end it is Alt+Escape.
    if (bytes.size() > 3) return WithAlt(DecodeSequence(bytes.subspan(1)), 1);
    if (!final) return NeedMore();
  }
  return WithAlt(DecodeByte(bytes.subspan(1)), 1);
}

}  // namespace

DecodeResult DecodeKey(std::span<const std::uint8_t> bytes, bool final) {
  if (bytes.empty()) return NeedMore();
  const DecodeResult r = bytes[0] == kEsc ? DecodeEscape(bytes, final) : DecodeByte(bytes);
  // What is left of a sequence cut short is dropped once no more bytes come, or once it has
  // grown too long to be one.
  if (r.status == DecodeStatus::kNeedMore && (final || bytes.size() > kMaxSequenceLength)) {
    return Dropped(bytes.size());
  }
  return r;
}

}  // namespace platform
