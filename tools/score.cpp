// Reads the title song's notation into pattern cells.
#include "score.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tools {
namespace {

// Returns every piece between separators, empty ones included, so "a::b" gives "a", "", "b" and an
// empty text gives one empty piece; the last piece is whatever remains once find reports npos.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// The tokens of a line; a bar line is a token of its own even where no space sets it apart.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  for (std::string_view part : Split(line, ' ')) {
    // Each space-separated part is cut at every '|'. Text before a bar is kept only when it is
    // non-empty (bar != 0), the bar is pushed as "|", and the rest is scanned again, so "C4|D4"
    // yields "C4", "|", "D4"; doubled spaces give empty parts that add nothing.
    while (!part.empty()) {
      const std::size_t bar = part.find('|');
      if (bar != 0) tokens.push_back(part.substr(0, bar));
      if (bar == std::string_view::npos) break;
      tokens.push_back(part.substr(bar, 1));
      part.remove_prefix(bar + 1);
    }
  }
  return tokens;
}

int Number(std::string_view text, int base, std::string_view token) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must parse, so an empty text or a trailing character such as "12x" ends the run
  // through Fail, quoting the whole token.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    Fail("not a number in \"" + std::string(token) + "\"");
  }
  return value;
}

// Parses the single character in base 16, so 'a' and 'A' both give 10.
int HexDigit(char c, std::string_view token) { return Number(std::string_view(&c, 1), 16, token); }

// Note number of a name like A4, C#5 or Bb3: C-0 is 1, middle C (C4) 49.
std::uint8_t NoteNumber(std::string_view name, std::string_view token) {
  static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') Fail("no note in \"" + std::string(token) + "\"");
  // The table is indexed by the letter minus 'A'. For "C#5" the semitone 0 becomes 1 and the note
  // is 5*12+1+1 = 62; "Cb0" gives 0*12-1+1 = 0 and fails the range check below.
  int semitone = kSemitone[name[0] - 'A'];
  std::size_t at = 1;
  // Only one accidental is read; everything after it must be the decimal octave.
  if (name[at] == '#')
    ++semitone, ++at;
  else if (name[at] == 'b')
    --semitone, ++at;
  const int octave = Number(name.substr(at), 10, token);
  const int note = octave * 12 + semitone + 1;
  if (note < 1 || note > 96) Fail("note out of range in \"" + std::string(token) + "\"");
  return static_cast<std::uint8_t>(note);
}

// Effect letters as XM numbers them: 0-9, then A = 10 up to Z = 35.
std::uint8_t EffectNumber(char c, std::string_view token) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A' + 10);
  Fail("no effect in \"" + std::string(token) + "\"");
}

// Effects that take a zero parameter as "the same as before".
bool RemembersParameter(std::uint8_t effect) {
  // The numbers follow EffectNumber: A is 10 and P is 25.
  return (effect >= 1 && effect <= 7) || effect == 10 || effect == 25;  // 1-7, A, P
}

// Applies one modifier other than 'x' and '~' to `cell`.
void ApplyModifier(XmCell& cell, std::string_view mod, std::string_view token) {
  // Volume-column commands are a letter and one hex digit, stored as the base plus the digit, so
  // "p8" gives 0xC8.
  const auto volume_command = [&](int base) {
    if (mod.size() != 2) Fail("bad volume column in \"" + std::string(token) + "\"");
    cell.Volume = static_cast<std::uint8_t>(base + HexDigit(mod[1], token));
  };
  switch (mod[0]) {
    case 'v': {
      const int volume = Number(mod.substr(1), 10, token);
      if (volume > 64) Fail("volume above 64 in \"" + std::string(token) + "\"");
      // "v64" gives 0x50.
      cell.Volume = static_cast<std::uint8_t>(0x10 + volume);
      return;
    }
    case '<': return volume_command(0x60);
    case '>': return volume_command(0x70);
    case '-': return volume_command(0x80);
    case '+': return volume_command(0x90);
    case 's': return volume_command(0xA0);
    case 'd': return volume_command(0xB0);
    case 'p': return volume_command(0xC0);
    case 'l': return volume_command(0xD0);
    case 'r': return volume_command(0xE0);
    case 'g': return volume_command(0xF0);
    default:
      // Any other modifier is an effect character and two hex digits, so "A0F" sets effect 10 with
      // parameter 0x0F.
      if (mod.size() != 3) Fail("bad modifier in \"" + std::string(token) + "\"");
      cell.Effect = EffectNumber(mod[0], token);
      cell.Parameter = static_cast<std::uint8_t>(Number(mod.substr(1), 16, token));
  }
}

void Put(SongPattern& pattern, int row, int channel, const XmCell& cell, std::string_view token) {
  if (row >= pattern.Rows) Fail("past the pattern's end at \"" + std::string(token) + "\"");
  XmCell& target = pattern.At(row, channel);
  // A cell counts as written when any field is non-zero, so a second write onto a filled cell
  // stops the run.
  const bool occupied = target.Note || target.Instrument || target.Volume || target.Effect || target.Parameter;
  if (occupied) Fail("a cell written twice at \"" + std::string(token) + "\"");
  target = cell;
}

}  // namespace

void Fail(std::string_view message) {
  // Prints with the song_generator prefix and exits with status 1, so the callers below continue
  // only when a check passes.
  std::fprintf(stderr, "song_generator: %.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(1);
}

void WriteTrack(SongPattern& pattern, int channel, int instrument, std::string_view line, int first) {
  // Each token is a head with an optional "/length" and ":"-separated modifiers; the head is a
  // note name, "-" (rest), "^" (key off) or "*" (no note). The row advances by the length, and bar
  // lines must land on a multiple of kRowsPerBar.
  int row = first;
  for (std::string_view token : Tokens(line)) {
    if (token == "|") {
      if (row % kRowsPerBar != 0) {
        Fail("bar line at row " + std::to_string(row) + " of \"" + std::string(line) + "\"");
      }
      continue;
    }
    std::vector<std::string_view> parts = Split(token, ':');
    std::string_view head = parts[0];
    int length = 1;
    // "C4/4:v32" gives length 4 and head "C4"; without a slash the length is 1.
    if (const std::size_t slash = head.find('/'); slash != std::string_view::npos) {
      length = Number(head.substr(slash + 1), 10, token);
      head = head.substr(0, slash);
    }
    if (length < 1) Fail("empty length in \"" + std::string(token) + "\"");

    XmCell cell;
    bool is_note = false;
    if (head == "-") {
      if (parts.size() > 1) Fail("a rest with modifiers: \"" + std::string(token) + "\"");
      // A rest only moves the row, so it has nowhere to put modifiers.
      row += length;
      continue;
    } else if (head == "^") {
      cell.Note = player::kKeyOffNote;
    } else if (head != "*") {
      cell.Note = NoteNumber(head, token);
      cell.Instrument = static_cast<std::uint8_t>(instrument);
      is_note = true;
    }

    // Modifiers after '~' go into held, which fills the token's remaining rows; those before it go
    // into the first cell.
    XmCell held;
    bool holding = false;
    bool held_given = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const std::string_view mod = parts[i];
      if (mod.empty()) Fail("empty modifier in \"" + std::string(token) + "\"");
      if (mod == "x") {
        if (!is_note) Fail("'x' without a note in \"" + std::string(token) + "\"");
        cell.Instrument = 0;
      } else if (mod == "~") {
        holding = true;
      } else if (holding) {
        ApplyModifier(held, mod, token);
        held_given = true;
      } else {
        ApplyModifier(cell, mod, token);
      }
    }
    if (holding && !held_given) {
      // A bare '~' repeats the first cell's effect and parameter on the held rows.
      if (cell.Effect == 0 && cell.Parameter == 0) Fail("'~' without an effect in \"" + std::string(token) + "\"");
      held.Effect = cell.Effect;
      held.Parameter = cell.Parameter;
    }
    if (holding && length < 2) Fail("'~' on a single row in \"" + std::string(token) + "\"");

    Put(pattern, row, channel, cell, token);
    for (int k = 1; holding && k < length; ++k) {
      XmCell repeat = held;
      // From the third row on, effects that remember their parameter get 0: "C4/4:A0F:~" writes
      // A0F on rows 0 and 1 and A00 on rows 2 and 3.
      if (k > 1 && RemembersParameter(repeat.Effect)) repeat.Parameter = 0;
      Put(pattern, row + k, channel, repeat, token);
    }
    row += length;
  }
  // The track may end exactly at pattern.Rows; this also catches rests running past the end, which
  // Put never sees.
  if (row > pattern.Rows) Fail("a track longer than its pattern: \"" + std::string(line) + "\"");
}

void WriteBeat(SongPattern& pattern, int channel, std::string_view grid, std::initializer_list<DrumHit> kit) {
  int row = 0;
  // Every character but a space or bar is one row, '.' an empty one, and the grid must fill the
  // pattern exactly. When several kit entries share a symbol, the last one wins.
  for (char symbol : grid) {
    if (symbol == ' ' || symbol == '|') continue;
    if (symbol != '.') {
      const DrumHit* hit = nullptr;
      for (const DrumHit& h : kit) {
        if (h.Symbol == symbol) hit = &h;
      }
      if (hit == nullptr) Fail(std::string("no drum hit '") + symbol + "' in \"" + std::string(grid) + "\"");
      Put(pattern, row, channel, hit->Cell, grid);
    }
    ++row;
  }
  if (row != pattern.Rows) Fail("a beat of " + std::to_string(row) + " rows: \"" + std::string(grid) + "\"");
}

void WriteEcho(SongPattern& pattern, int from, int to, int instrument, int delay, int left, int right) {
  bool on_left = true;
  // Copies each note of channel from to channel to, delay rows later, skipping sources whose copy
  // would fall past the end. Key-offs are copied alone; other notes get the instrument and a 0xC0
  // panning command alternating between left and right, starting with left, so left 2 and right
  // 0xD give 0xC2, then 0xCD.
  for (int row = 0; row + delay < pattern.Rows; ++row) {
    const XmCell& source = pattern.At(row, from);
    if (source.Note == 0) continue;
    XmCell echo;
    echo.Note = source.Note;
    if (source.Note != player::kKeyOffNote) {
      echo.Instrument = static_cast<std::uint8_t>(instrument);
      echo.Volume = static_cast<std::uint8_t>(0xC0 + (on_left ? left : right));
      on_left = !on_left;
    }
    Put(pattern, row + delay, to, echo, "echo");
  }
}

}  // namespace tools
