// Checks the key reader on scripted arrivals: keys whose bytes come in pieces, the Escape
// timeout that makes a lone ESC the Escape key, bytes that are no key, the end of the input, and
// a cursor report picked out from among keys typed around it.
#include "platform/key_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using std::chrono::milliseconds;

// One answer of the terminal to a wait: bytes, nothing in time, or the end.
struct Piece {
  Arrival arrival;
  std::string bytes;
};
Piece Bytes(std::string bytes) { return {Arrival::kBytes, std::move(bytes)}; }
Piece Nothing() { return {Arrival::kNone, {}}; }

// Answers each wait with the next piece; the end once they have all been given.
class ScriptedTerminal {
 public:
  explicit ScriptedTerminal(std::vector<Piece> pieces) : pieces_(pieces.begin(), pieces.end()) {}

  KeyReader::Receive Receive() {
    return [this](milliseconds timeout, std::string& bytes) {
      waits.push_back(timeout);
      if (pieces_.empty()) return Arrival::kEnded;
      const Piece piece = pieces_.front();
      pieces_.pop_front();
      bytes += piece.bytes;
      return piece.arrival;
    };
  }

  std::vector<milliseconds> waits;  // the timeout of each wait, in order

 private:
  std::deque<Piece> pieces_;
};

std::optional<InputRecord> NextKey(KeyReader& reader, milliseconds timeout = milliseconds(-1)) {
  InputRecord key;
  if (reader.Next(timeout, key) != KeyWait::kKey) return std::nullopt;
  return key;
}

TEST(KeyReader, ALoneEscapeIsTheEscapeKeyOnceTheEscapeTimeoutPasses) {
  ScriptedTerminal terminal({Bytes("\x1b"), Nothing(), Bytes("a")});
  KeyReader reader(terminal.Receive());
  const std::optional<InputRecord> escape = NextKey(reader);
  ASSERT_TRUE(escape);
  EXPECT_EQ(escape->VirtualKeyCode, kVkEscape);
  EXPECT_EQ(escape->ControlKeyState, 0u);
  ASSERT_EQ(terminal.waits.size(), 2u);
  EXPECT_EQ(terminal.waits[1], KeyReader::kEscapeTimeout);
  const std::optional<InputRecord> a = NextKey(reader);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->AsciiChar, 'a');
}

TEST(KeyReader, ASequenceInPiecesIsOneKey) {
  ScriptedTerminal terminal({Bytes("\x1b"), Bytes("["), Bytes("1;5"), Bytes("C")});
  KeyReader reader(terminal.Receive());
  const std::optional<InputRecord> key = NextKey(reader);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->VirtualKeyCode, kVkRight);
  EXPECT_EQ(key->ControlKeyState, kLeftCtrlPressed);
  // Every piece after the first came within the Escape timeout.
  EXPECT_EQ(terminal.waits, (std::vector<milliseconds>{milliseconds(-1), KeyReader::kEscapeTimeout,
                                                       KeyReader::kEscapeTimeout, KeyReader::kEscapeTimeout}));
}

TEST(KeyReader, BytesThatAreNoKeyAreSkipped) {
  ScriptedTerminal terminal({Bytes("\xc3\xa9\x1b[I"), Bytes("x")});
  KeyReader reader(terminal.Receive());
  const std::optional<InputRecord> key = NextKey(reader);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->AsciiChar, 'x');
}

TEST(KeyReader, KeysOfOneReadComeOneByOneWithoutWaiting) {
  ScriptedTerminal terminal({Bytes("q\x1b[Dn")});
  KeyReader reader(terminal.Receive());
  EXPECT_EQ(NextKey(reader)->AsciiChar, 'q');
  EXPECT_EQ(NextKey(reader, milliseconds(0))->VirtualKeyCode, kVkLeft);
  EXPECT_EQ(NextKey(reader, milliseconds(0))->AsciiChar, 'n');
  EXPECT_EQ(terminal.waits.size(), 1u);
}

TEST(KeyReader, SaysWhetherNothingCameInTimeOrTheInputEnded) {
  ScriptedTerminal terminal({Nothing()});
  KeyReader reader(terminal.Receive());
  InputRecord key;
  EXPECT_EQ(reader.Next(milliseconds(50), key), KeyWait::kNone);
  EXPECT_EQ(reader.Next(milliseconds(50), key), KeyWait::kEnded);
}

TEST(KeyReader, ASequenceCutShortByTheEndIsDecodedAsItStands) {
  ScriptedTerminal terminal({Bytes("\x1b[1;5")});
  KeyReader reader(terminal.Receive());
  InputRecord key;
  EXPECT_EQ(reader.Next(milliseconds(-1), key), KeyWait::kEnded);
  EXPECT_EQ(reader.Kept(), 0u);
}

TEST(KeyReader, ACursorReportIsTakenFromAmongKeysTypedAroundIt) {
  ScriptedTerminal terminal({Bytes("b\x1b[12;"), Bytes("34Rc")});
  KeyReader reader(terminal.Receive());
  const std::optional<Coord> cursor = reader.TakeCursorReport(reader.Kept(), milliseconds(500));
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->X, 33);
  EXPECT_EQ(cursor->Y, 11);
  EXPECT_EQ(NextKey(reader)->AsciiChar, 'b');
  EXPECT_EQ(NextKey(reader)->AsciiChar, 'c');
}

TEST(KeyReader, NoCursorReportInTimeLeavesTheKeys) {
  ScriptedTerminal terminal({Bytes("z"), Nothing()});
  KeyReader reader(terminal.Receive());
  EXPECT_FALSE(reader.TakeCursorReport(0, milliseconds(100)));
  EXPECT_EQ(NextKey(reader)->AsciiChar, 'z');
}

}  // namespace
}  // namespace platform
