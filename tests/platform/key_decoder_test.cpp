// Checks that terminal key bytes decode into the key-down records of the keys that sent them,
// that everything else is dropped whole, and that decoding never reads past the bytes it is given.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Prints a record field by field in hex, so that a failed comparison of two records shows which
// field differs rather than raw bytes.
std::ostream& operator<<(std::ostream& os, const InputRecord& r) {
  // The character is widened to int so it prints as a number, not as a possibly unprintable char;
  // std::dec is restored before the event type, which therefore prints in decimal.
  return os << "{vk 0x" << std::hex << r.VirtualKeyCode << " char 0x" << int(r.AsciiChar) << " state 0x"
            << r.ControlKeyState << std::dec << (r.KeyDown ? " down" : " up") << " event " << r.EventType << "}";
}

namespace {

// Modifier bits as the expected states combine them with |, e.g. kAlt | kShift for an escape
// before an upper-case letter.
constexpr std::uint32_t kShift = kShiftPressed;
constexpr std::uint32_t kCtrl = kLeftCtrlPressed;
constexpr std::uint32_t kAlt = kLeftAltPressed;

// Key codes of the named keys; letters and digits need no constant because they decode to their
// upper-case ASCII value, as the cases with 'A' and '0' show.
constexpr std::uint16_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B, kSpace = 0x20;
constexpr std::uint16_t kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24;
constexpr std::uint16_t kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
constexpr std::uint16_t kInsert = 0x2D, kDelete = 0x2E;
// F2 to F4 are written kF1 + 1 to kF1 + 3, so the expectations rely on the function key codes
// being consecutive from F1.
constexpr std::uint16_t kF1 = 0x70, kF5 = 0x74, kF6 = 0x75, kF10 = 0x79, kF11 = 0x7A, kF12 = 0x7B;

// What decoding the start of some bytes should give.
struct Expected {
  // Check compares status and consumed in every case but the record only when the status is kKey.
  DecodeStatus status;
  std::size_t consumed;
  InputRecord record;
};

// A key-down record; ascii defaults to 0, which is what keys without a character (cursor, editing
// and function keys) carry.
Expected Key(std::size_t consumed, std::uint16_t vk, std::uint32_t state, std::uint8_t ascii = 0) {
  return {DecodeStatus::kKey, consumed, InputRecord{kKeyEvent, true, vk, ascii, state}};
}
// The record is left empty because Check never compares it for a drop.
Expected Drop(std::size_t consumed) { return {DecodeStatus::kDropped, consumed, {}}; }
// A decoder that asks for more bytes consumes none, so consumed is 0.
Expected More() { return {DecodeStatus::kNeedMore, 0, {}}; }

// A view over the string's own bytes, not a copy; it is valid only while the string it views
// lives.
std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Case {
  std::string_view bytes;
  // True when no more bytes will follow, so a sequence that could still grow must be settled now.
  bool final;
  Expected expected;
};

void Check(const Case& c) {
  // The trace shows the input with its control bytes escaped, so a failure names the case.
  SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)) + (c.final ? " final" : ""));
  const DecodeResult r = DecodeKey(Bytes(c.bytes), c.final);
  EXPECT_EQ(r.status, c.expected.status);
  EXPECT_EQ(r.consumed, c.expected.consumed);
  if (c.expected.status == DecodeStatus::kKey) {
    EXPECT_EQ(r.record, c.expected.record);
  }
}

void CheckAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases) Check(c);
}

using namespace std::string_view_literals;

// A single byte is one key even when more bytes follow: "q!" consumes 1 and leaves '!' for the
// next call.
TEST(KeyDecoder, PrintableAsciiTypesOnAUsLayout) {
  CheckAll({
      {"a", false, Key(1, 'A', 0, 'a')},
      {"z", false, Key(1, 'Z', 0, 'z')},
      {"A", false, Key(1, 'A', kShift, 'A')},
      {"Q", false, Key(1, 'Q', kShift, 'Q')},
      {"0", false, Key(1, '0', 0, '0')},
      {"9", false, Key(1, '9', 0, '9')},
      {" ", false, Key(1, kSpace, 0, ' ')},
      {"q!", false, Key(1, 'Q', 0, 'q')},  // one key at a time
  });
}

// Each row's plain and shifted characters share one key code and differ only in kShift; e.g. '1'
// and '!' both decode to 0x31.
TEST(KeyDecoder, SymbolsSitOnTheirUsKeysWithShiftForTheUpperOne) {
  struct Row {
    char plain, shifted;
    std::uint16_t vk;
  };
  const Row rows[] = {
      {'1', '!', 0x31}, {'2', '@', 0x32}, {'3', '#', 0x33},  {'4', '$', 0x34}, {'5', '%', 0x35},  {'6', '^', 0x36},
      {'7', '&', 0x37}, {'8', '*', 0x38}, {'9', '(', 0x39},  {'0', ')', 0x30}, {'-', '_', 0xBD},  {'=', '+', 0xBB},
      {'[', '{', 0xDB}, {']', '}', 0xDD}, {'\\', '|', 0xDC}, {';', ':', 0xBA}, {'\'', '"', 0xDE}, {',', '<', 0xBC},
      {'.', '>', 0xBE}, {'/', '?', 0xBF}, {'`', '~', 0xC0},
  };
  for (const Row& row : rows) {
    const std::string plain(1, row.plain), shifted(1, row.shifted);
    Check({plain, false, Key(1, row.vk, 0, std::uint8_t(row.plain))});
    Check({shifted, false, Key(1, row.vk, kShift, std::uint8_t(row.shifted))});
  }
}

// 0x7F is plain Backspace while 0x08 is Ctrl with Backspace; 0x0A is Ctrl+J rather than Return,
// and the zero byte is Ctrl+Space.
TEST(KeyDecoder, ControlBytesAreTheirKeys) {
  CheckAll({
      {"\x7f", false, Key(1, kBack, 0, 0x7F)},
      {"\x08", false, Key(1, kBack, kCtrl, 0x08)},
      {"\x09", false, Key(1, kTab, 0, 0x09)},
      {"\x0d", false, Key(1, kReturn, 0, 0x0D)},
      {"\x0a", false, Key(1, 'J', kCtrl, 0x0A)},
      {"\0"sv, false, Key(1, kSpace, kCtrl, 0x00)},
      {"\x01", false, Key(1, 'A', kCtrl, 0x01)},
      {"\x03", false, Key(1, 'C', kCtrl, 0x03)},
      {"\x1a", false, Key(1, 'Z', kCtrl, 0x1A)},
      {"\x1c", false, Key(1, 0xDC, kCtrl, 0x1C)},
      {"\x1d", false, Key(1, 0xDD, kCtrl, 0x1D)},
      {"\x1e", false, Key(1, '6', kCtrl, 0x1E)},
      {"\x1f", false, Key(1, 0xBD, kCtrl, 0x1F)},
  });
}

// A lone escape may begin a sequence, so without final the decoder waits, and so it does after "["
// or "O"; only final settles it as the Escape key.
TEST(KeyDecoder, EscapeIsTheEscapeKeyOnlyWhenNothingFollows) {
  CheckAll({
      {"\x1b", true, Key(1, kEscape, 0, 0x1B)},
      {"\x1b", false, More()},
      {"\x1b[", false, More()},
      {"\x1bO", false, More()},
  });
}

// An escape before a byte that decodes as a key adds kAlt and consumes both bytes. Before "[" or
// "O" this holds only when final, since otherwise a sequence may follow; "\x1b\x1b[" waits, and
// when final falls back to Alt with Escape, leaving "[" for the next call.
TEST(KeyDecoder, EscapeBeforeAKeyIsAlt) {
  CheckAll({
      {"\x1bx", false, Key(2, 'X', kAlt, 'x')},
      {"\x1bX", false, Key(2, 'X', kAlt | kShift, 'X')},
      {"\x1b\x35", false, Key(2, '5', kAlt, '5')},  // Alt+5
      {"\x1b\x0d", false, Key(2, kReturn, kAlt, 0x0D)},
      {"\x1b\x7f", false, Key(2, kBack, kAlt, 0x7F)},
      {"\x1b\x01", false, Key(2, 'A', kAlt | kCtrl, 0x01)},
      {"\x1b\x1b", false, Key(2, kEscape, kAlt, 0x1B)},
      {"\x1b\x1bx", false, Key(2, kEscape, kAlt, 0x1B)},
      {"\x1b[", true, Key(2, 0xDB, kAlt, '[')},
      {"\x1bO", true, Key(2, 'O', kAlt | kShift, 'O')},
      {"\x1b\x1b[A", false, Key(4, kUp, kAlt)},  // Alt as an Escape prefix before a sequence
      {"\x1b\x1b[", false, More()},
      {"\x1b\x1b[", true, Key(2, kEscape, kAlt, 0x1B)},
  });
}

// The second parameter less one is the modifier set (1 Shift, 2 Alt, 4 Ctrl, 8 counted as Alt): 8
// gives 7, all three. Bytes after the final letter are left unconsumed.
TEST(KeyDecoder, CursorKeysInBothFormsWithModifiers) {
  CheckAll({
      {"\x1b[A", false, Key(3, kUp, 0)},
      {"\x1b[B", false, Key(3, kDown, 0)},
      {"\x1b[C", false, Key(3, kRight, 0)},
      {"\x1b[D", false, Key(3, kLeft, 0)},
      {"\x1bOA", false, Key(3, kUp, 0)},
      {"\x1bOD", false, Key(3, kLeft, 0)},
      {"\x1b[1;2A", false, Key(6, kUp, kShift)},
      {"\x1b[1;3B", false, Key(6, kDown, kAlt)},
      {"\x1b[1;5C", false, Key(6, kRight, kCtrl)},
      {"\x1b[1;8D", false, Key(6, kLeft, kShift | kAlt | kCtrl)},
      {"\x1b[1;9A", false, Key(6, kUp, kAlt)},  // Meta counts as Alt
      {"\x1b[1;5Ax", false, Key(6, kUp, kCtrl)},
  });
}

// Home and End each come as a letter after "[" or "O" or as numbered "~" sequences (1 or 7, 4 or
// 8); modifiers use the same second parameter as the cursor keys.
TEST(KeyDecoder, EditingKeys) {
  CheckAll({
      {"\x1b[H", false, Key(3, kHome, 0)},
      {"\x1bOH", false, Key(3, kHome, 0)},
      {"\x1b[1~", false, Key(4, kHome, 0)},
      {"\x1b[7~", false, Key(4, kHome, 0)},
      {"\x1b[F", false, Key(3, kEnd, 0)},
      {"\x1bOF", false, Key(3, kEnd, 0)},
      {"\x1b[4~", false, Key(4, kEnd, 0)},
      {"\x1b[8~", false, Key(4, kEnd, 0)},
      {"\x1b[1;5H", false, Key(6, kHome, kCtrl)},
      {"\x1b[2~", false, Key(4, kInsert, 0)},
      {"\x1b[3~", false, Key(4, kDelete, 0)},
      {"\x1b[5~", false, Key(4, kPrior, 0)},
      {"\x1b[6~", false, Key(4, kNext, 0)},
      {"\x1b[3;5~", false, Key(6, kDelete, kCtrl)},
      {"\x1b[6;2~", false, Key(6, kNext, kShift)},
      {"\x1b[Z", false, Key(3, kTab, kShift)},
  });
}

// The numbered forms skip values, so 17 is F6 and 21 is F10, not consecutive numbers; the "[["
// form gives F1 to F5 for the letters A to E.
TEST(KeyDecoder, FunctionKeysInTheirForms) {
  CheckAll({
      {"\x1bOP", false, Key(3, kF1, 0)},
      {"\x1bOQ", false, Key(3, kF1 + 1, 0)},
      {"\x1bOR", false, Key(3, kF1 + 2, 0)},
      {"\x1bOS", false, Key(3, kF1 + 3, 0)},
      {"\x1b[1;2P", false, Key(6, kF1, kShift)},
      {"\x1b[1;5S", false, Key(6, kF1 + 3, kCtrl)},
      {"\x1b[11~", false, Key(5, kF1, 0)},
      {"\x1b[14~", false, Key(5, kF1 + 3, 0)},
      {"\x1b[15~", false, Key(5, kF5, 0)},
      {"\x1b[17~", false, Key(5, kF6, 0)},
      {"\x1b[21~", false, Key(5, kF10, 0)},
      {"\x1b[23~", false, Key(5, kF11, 0)},
      {"\x1b[24~", false, Key(5, kF12, 0)},
      {"\x1b[15;5~", false, Key(7, kF5, kCtrl)},
      {"\x1b[24;3~", false, Key(7, kF12, kAlt)},
      {"\x1b[[A", false, Key(4, kF1, 0)},
      {"\x1b[[C", false, Key(4, kF1 + 2, 0)},
      {"\x1b[[E", false, Key(4, kF5, 0)},
  });
}

// Two forms carry a code point: "27;m;c~" and "c;m u", with m optional in the latter. Ctrl with a
// letter yields its control byte (97 becomes 0x01) while Ctrl with a digit keeps the digit; an
// upper-case code point such as 65 or a shifted symbol such as 33 adds kShift.
TEST(KeyDecoder, KeysReportedByCodePoint) {
  CheckAll({
      {"\x1b[27;5;13~", false, Key(10, kReturn, kCtrl, 0x0D)},
      {"\x1b[27;2;13~", false, Key(10, kReturn, kShift, 0x0D)},
      {"\x1b[27;5;97~", false, Key(10, 'A', kCtrl, 0x01)},
      {"\x1b[13;5u", false, Key(7, kReturn, kCtrl, 0x0D)},
      {"\x1b[13;2u", false, Key(7, kReturn, kShift, 0x0D)},
      {"\x1b[13u", false, Key(5, kReturn, 0, 0x0D)},
      {"\x1b[9;2u", false, Key(6, kTab, kShift, 0x09)},
      {"\x1b[27u", false, Key(5, kEscape, 0, 0x1B)},
      {"\x1b[127;3u", false, Key(8, kBack, kAlt, 0x7F)},
      {"\x1b[8;5u", false, Key(6, kBack, kCtrl, 0x08)},
      {"\x1b[32;5u", false, Key(7, kSpace, kCtrl, ' ')},
      {"\x1b[97;2u", false, Key(7, 'A', kShift, 'A')},
      {"\x1b[97;6u", false, Key(7, 'A', kShift | kCtrl, 0x01)},
      {"\x1b[65;5u", false, Key(7, 'A', kShift | kCtrl, 0x01)},
      {"\x1b[49;5u", false, Key(7, '1', kCtrl, '1')},
      {"\x1b[33;2u", false, Key(7, '1', kShift, '!')},
      {"\x1b[59;3u", false, Key(7, 0xBA, kAlt, ';')},
  });
}

// Sequences of a known shape that name no key are dropped through their final byte, so what
// follows, such as "x" or "paste", is left for the next call. The byte form of the mouse report
// also swallows its three data bytes.
TEST(KeyDecoder, SequencesThatAreNoKeyAreDroppedWhole) {
  CheckAll({
      {"\x1b[Ix", false, Drop(3)},  // focus in
      {"\x1b[O", false, Drop(3)},   // focus out
      {"\x1b[E", false, Drop(3)},   // keypad centre
      {"\x1b[1;5E", false, Drop(6)},       {"\x1bOz!", false, Drop(3)},        {"\x1b[99~", false, Drop(5)},
      {"\x1b[9~", false, Drop(4)},         {"\x1b[200~paste", false, Drop(6)}, {"\x1b[2A", false, Drop(4)},
      {"\x1b[1;2;3A", false, Drop(8)},     {"\x1b[13;5;1u", false, Drop(9)},   {"\x1b[1u", false, Drop(4)},
      {"\x1b[233u", false, Drop(6)},                                        // a character outside ASCII
      {"\x1b[128512;2u", false, Drop(11)}, {"\x1b[?1;2c", false, Drop(7)},  // a terminal's report
      {"\x1b[<0;12;5M", false, Drop(10)},                                   // mouse, SGR form
      {"\x1b[M !!a", false, Drop(6)},                                       // mouse, byte form
      {"\x1b[32;5;7M", false, Drop(9)},                                     // mouse, decimal form
      {"\x1b[2 q", false, Drop(5)},                                         // intermediate byte
      {"\x1b[[Z", false, Drop(4)},
  });
}

// An overflowing parameter must not wrap into a valid key number; e.g. 65539 cut to 16 bits would
// be 3, Delete, yet the whole sequence is dropped.
TEST(KeyDecoder, HugeParametersMatchNoKey) {
  CheckAll({
      {"\x1b[65539~", false, Drop(8)},        // 65539 wraps to 3 in 16 bits
      {"\x1b[4294967299~", false, Drop(13)},  // and in 32 bits
      {"\x1b[1;4294967298A", false, Drop(15)},
      {"\x1b[1;65538A", false, Drop(10)},
      {"\x1b[27;5;4294967309~", false, Drop(18)},
      {"\x1b[4294967309;5u", false, Drop(15)},
      {"\x1b[99999999999999999999999999~", false, Drop(29)},
  });
}

// A byte that cannot continue a sequence ends it: only the bytes before it are dropped, and the
// interrupting byte (Return, a control byte, a UTF-8 lead, an escape) is decoded by the next call,
// as the second case checks for Return.
TEST(KeyDecoder, AByteThatInterruptsASequenceIsDecodedNext) {
  CheckAll({
      {"\x1b[1;5\x0d", false, Drop(5)},
      {"\x0d", false, Key(1, kReturn, 0, 0x0D)},
      {"\x1b[\x03", false, Drop(2)},
      {"\x1bO\x7f", false, Drop(2)},
      {"\x1b[2\xc3\xa9", false, Drop(3)},
      {"\x1b[[\x1b", false, Drop(3)},
  });
}

// Every cut prefix waits while more may come and, once final, is dropped with all of its bytes
// consumed.
TEST(KeyDecoder, SequencesCutShortWaitThenDropWhole) {
  for (std::string_view partial : {"\x1b[1"sv, "\x1b[1;5"sv, "\x1b[27;5;1"sv, "\x1bO5"sv, "\x1b[["sv, "\x1b[M"sv,
                                   "\x1b[M !"sv, "\x1b\x1b[1;"sv, "\x1b\xe2\x82"sv}) {
    Check({partial, false, More()});
    Check({partial, true, Drop(partial.size())});
  }
}

// Up to 30 parameter digits after "[" the decoder still waits; the 31st makes it give up. A long
// sequence that does end is dropped through its final letter, leaving the "x".
TEST(KeyDecoder, ASequenceTooLongToBeAKeyIsDropped) {
  const std::string open = "\x1b[";
  const std::string waiting = open + std::string(30, '1');
  Check({waiting, false, More()});
  const std::string too_long = open + std::string(31, '1');
  Check({too_long, false, Drop(too_long.size())});
  const std::string ended = open + std::string(100, '1') + ";5A" + "x";
  Check({ended, false, Drop(ended.size() - 1)});
}

// A well-formed multi-byte character is dropped with its full length. A stray continuation byte,
// 0xFF or 0xC0 drops one byte, and a lead followed by a byte that does not continue it drops only
// the valid prefix: "\xe2\x82x" drops 2.
TEST(KeyDecoder, CharactersOutsideAsciiAreDroppedWithTheirLength) {
  CheckAll({
      {"\xc3\xa9x", false, Drop(2)},
      {"\xe2\x82\xacx", false, Drop(3)},
      {"\xf0\x9f\x98\x80x", false, Drop(4)},
      {"\xc3", false, More()},
      {"\xf0\x9f\x98", false, More()},
      {"\xf0\x9f\x98", true, Drop(3)},
      {"\x80x", false, Drop(1)},
      {"\xbf\xbf", false, Drop(1)},
      {"\xff", false, Drop(1)},
      {"\xc0\x80", false, Drop(1)},
      {"\xc3x", false, Drop(1)},
      {"\xe2\x82x", false, Drop(2)},
      {"\x1b\xc3\xa9", false, Drop(3)},  // Alt with a character outside ASCII
  });
}

// With no bytes there is nothing to decide, even when final.
TEST(KeyDecoder, EmptyInputWaitsForBytes) {
  EXPECT_EQ(DecodeKey({}, false).status, DecodeStatus::kNeedMore);
  EXPECT_EQ(DecodeKey({}, true).status, DecodeStatus::kNeedMore);
}

// A stream of keys as a terminal may send it in one read, item by item.
struct StreamItem {
  std::string_view bytes;
  Expected expected;            // consumed is the item's own length
  // Set for "\x1b[1;5", which is known to be cut only when the Backspace byte after it arrives,
  // and for the closing escape, which is Escape only at the stream's end.
  bool waits_for_next = false;  // settled only by the byte after it (or by the stream's end)
};

const StreamItem kStream[] = {
    {"h", Key(1, 'H', 0, 'h')},
    {"I", Key(1, 'I', kShift, 'I')},
    {"\x1b[A", Key(3, kUp, 0)},
    {"\xc3\xa9", Drop(2)},
    {"\x1b[1;5C", Key(6, kRight, kCtrl)},
    {"\x1bOP", Key(3, kF1, 0)},
    {"\x1b[I", Drop(3)},
    {"\x1bx", Key(2, 'X', kAlt, 'x')},
    {"\x1b[27;5;13~", Key(10, kReturn, kCtrl, 0x0D)},
    {"\x1b[1;5", Drop(5), true},
    {"\x7f", Key(1, kBack, 0, 0x7F)},
    {"\x1b[[B", Key(4, kF1 + 1, 0)},
    {"\x1b[M !!", Drop(6)},
    {"\x1b[3~", Key(4, kDelete, 0)},
    {"\xe2\x82\xac", Drop(3)},
    {"\x1b[13;2u", Key(7, kReturn, kShift, 0x0D)},
    {"\x1b\x1b", Key(2, kEscape, kAlt, 0x1B)},
    {"\x0d", Key(1, kReturn, 0, 0x0D)},
    {"\x1b", Key(1, kEscape, 0, 0x1B), true},
};

struct Decoded {
  std::vector<Expected> results;
  // Left over when the decoder stopped asking for more, or when a faulty result ended the loop.
  std::size_t rest = 0;  // bytes left waiting for more
};

// Decodes `size` bytes copied into a buffer of exactly that size, so that reading past the end
// is caught by the address sanitizer.
Decoded DecodeStream(const std::string& stream, std::size_t size, bool final) {
  const auto buffer = std::make_unique<std::uint8_t[]>(size);
  std::memcpy(buffer.get(), stream.data(), size);
  std::span<const std::uint8_t> bytes(buffer.get(), size);
  Decoded d;
  // Each pass decodes from the front and advances by what was consumed.
  while (!bytes.empty()) {
    const DecodeResult r = DecodeKey(bytes, final);
    if (r.status == DecodeStatus::kNeedMore) break;
    EXPECT_GT(r.consumed, 0u);
    EXPECT_LE(r.consumed, bytes.size());
    // A zero or oversized count would loop forever or step past the span; the EXPECTs above record
    // the fault and this ends the loop.
    if (r.consumed == 0 || r.consumed > bytes.size()) break;
    const bool key = r.status == DecodeStatus::kKey;
    // Non-key results store an empty record, matching the empty record of Drop and More.
    d.results.push_back({r.status, r.consumed, key ? r.record : InputRecord{}});
    bytes = bytes.subspan(r.consumed);
  }
  d.rest = bytes.size();
  return d;
}

// Checks that the first `items` results are those of the stream's first items.
void ExpectItems(const std::vector<Expected>& got, std::size_t items) {
  // ASSERT returns only from this helper, so the caller goes on checking the remaining prefixes.
  ASSERT_GE(got.size(), items);
  for (std::size_t i = 0; i < items; ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    EXPECT_EQ(got[i].status, kStream[i].expected.status);
    // Each item must consume exactly its own bytes, so the items tile the stream with no byte
    // shared or skipped.
    EXPECT_EQ(got[i].consumed, kStream[i].bytes.size());
    EXPECT_EQ(got[i].record, kStream[i].expected.record);
  }
}

TEST(KeyDecoder, AStreamDecodesKeyByKeyAndEveryPrefixWaitsForItsCutKey) {
  std::string stream;
  std::vector<std::size_t> ends;  // where each item ends
  for (const StreamItem& item : kStream) {
    stream += item.bytes;
    ends.push_back(stream.size());
  }

  // The whole stream, marked final, must give exactly one result per item and leave nothing over.
  const Decoded whole = DecodeStream(stream, stream.size(), true);
  ExpectItems(whole.results, std::size(kStream));
  EXPECT_EQ(whole.results.size(), std::size(kStream));
  EXPECT_EQ(whole.rest, 0u);

  // Every prefix length from 0 to the whole stream, cutting items at every byte.
  for (std::size_t size = 0; size <= stream.size(); ++size) {
    SCOPED_TRACE("first " + std::to_string(size) + " bytes");
    std::size_t complete = 0;  // items wholly inside the prefix
    while (complete < ends.size() && ends[complete] <= size) ++complete;
    // Counting stops at the first complete item that ends exactly at the cut and waits for the
    // next byte; e.g. a prefix ending just after "\x1b[1;5" holds that item whole, but it is not
    // settled.
    std::size_t settled = 0;  // items decided while more bytes may come
    while (settled < complete && (ends[settled] < size || !kStream[settled].waits_for_next)) {
      ++settled;
    }
    const std::size_t settled_end = settled == 0 ? 0 : ends[settled - 1];

    // While more may come, a prefix gives the items settled inside it and waits on the rest.
    const Decoded waiting = DecodeStream(stream, size, false);
    ExpectItems(waiting.results, settled);
    EXPECT_EQ(waiting.results.size(), settled);
    // The bytes after the last settled item stay unconsumed, including a complete item that waits
    // for its next byte.
    EXPECT_EQ(waiting.rest, size - settled_end);

    // Once nothing more comes, the whole items decode the same and every other byte is dropped.
    const Decoded ended = DecodeStream(stream, size, true);
    // Only the first complete results are compared, because the cut tail may be dropped in more
    // than one piece; all of it must still be consumed.
    ExpectItems(ended.results, complete);
    EXPECT_EQ(ended.rest, 0u);
  }
}

}  // namespace
}  // namespace platform
