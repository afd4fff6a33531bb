// The order and row sequence that position jumps, pattern breaks, pattern loops, pattern
// delays, speed changes and the end of the order list produce, one small song per case.
#include <gtest/gtest.h>

#include <functional>

#include "engine/playback/sequencer.h"
#include "engine/playback/sequencer_fixture.h"

namespace player::test {
namespace {

// A cell that holds only an effect and its parameter, with no note, instrument or volume.
XmCell Fx(std::uint8_t effect, std::uint8_t parameter) { return XmCell{0, 0, 0, effect, parameter}; }
// Puts the sub-command x in the high nibble and its argument y in the low one: Ext(6, 2) gives
// parameter 0x62, and Ext(0xE, 2) gives 0xE2.
XmCell Ext(std::uint8_t x, std::uint8_t y) { return Fx(kExtended, static_cast<std::uint8_t>(x << 4 | y)); }

// One flow case: an edit to the ThreeOrders module, how many rows RowTrace follows, whether the
// song stops at its end, and the expected trace of order:row entries, where "xN" marks a row that
// lasted N ticks and "end" marks the song's end.
struct FlowCase {
  const char* name;
  std::function<void(XmModule&)> edit;
  int rows;  // rows to follow
  bool no_loop;
  const char* expected;
};

// By the first trace, the unedited song has three order positions of four rows each and restarts
// at position 0.
TEST(FlowControl, RowSequences) {
  const FlowCase cases[] = {
      {"rows, order positions, and the restart at position 0", [](XmModule&) {}, 13, false,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3 0:0"},
      {"with NoLoop the last row's first tick ends the song", [](XmModule&) {}, 13, true,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3 end"},
      {"restart position inside the song", [](XmModule& m) { m.Restart = 1; }, 14, false,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3 1:0 1:1"},
      {"restart position at the song length goes to 0", [](XmModule& m) { m.Restart = 3; }, 13, false,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3 0:0"},
      {"jump then break on one row: the jump's order, the break's row",
       [](XmModule& m) {
         // The jump on channel 0 sets order 2 and the break on channel 1 then sets only the row,
         // so play goes to 2:1.
         CellAt(m, 0, 1, 0) = Fx(kPositionJump, 2);
         CellAt(m, 0, 1, 1) = Fx(kPatternBreak, 0x01);
       },
       5, false, "0:0 0:1 2:1 2:2 2:3"},
      {"break then jump on one row: the jump's order at row 0",
       [](XmModule& m) {
         // The break's row comes first and the later jump resets the row to 0, so play goes to
         // 2:0.
         CellAt(m, 0, 1, 0) = Fx(kPatternBreak, 0x01);
         CellAt(m, 0, 1, 1) = Fx(kPositionJump, 2);
       },
       5, false, "0:0 0:1 2:0 2:1 2:2"},
      {"a jump is seen on its own row only",
       [](XmModule& m) {
         // The jump on pattern 0's row 0 reaches 1:0. Only the break on pattern 1's row 0 then
         // acts, so play goes to 2:2 and the jump is not applied again.
         CellAt(m, 0, 0, 0) = Fx(kPositionJump, 1);
         CellAt(m, 1, 0, 1) = Fx(kPatternBreak, 0x02);
       },
       4, false, "0:0 1:0 2:2 2:3"},
      {"a jump past the song's end goes to position 0", [](XmModule& m) { CellAt(m, 0, 1, 1) = Fx(kPositionJump, 3); },
       4, false, "0:0 0:1 0:0 0:1"},
      {"two breaks: the later channel's row, the next position once",
       [](XmModule& m) {
         CellAt(m, 0, 1, 0) = Fx(kPatternBreak, 0x02);
         CellAt(m, 0, 1, 1) = Fx(kPatternBreak, 0x03);
       },
       4, false, "0:0 0:1 1:3 2:0"},
      {"a break is read as two decimal digits", [](XmModule& m) { CellAt(m, 0, 0, 0) = Fx(kPatternBreak, 0x12); }, 2,
       false, "0:0 1:12"},
      {"a break past the last position goes to 0, even with NoLoop",
       [](XmModule& m) {
         // The break on position 2 would lead past the last position, so play wraps to 0:2. With
         // NoLoop set, the trace still shows no "end".
         CellAt(m, 0, 0, 0) = Fx(kPositionJump, 2);
         CellAt(m, 2, 1, 0) = Fx(kPatternBreak, 0x02);
       },
       5, true, "0:0 2:0 2:1 0:2 0:3"},
      {"a break past the pattern's end plays an empty row, then moves on",
       [](XmModule& m) { CellAt(m, 0, 0, 0) = Fx(kPatternBreak, 0x10); }, 3, false, "0:0 1:10 2:0"},
      {"E62 plays the looped rows three times; the next pattern begins at the loop's start row",
       [](XmModule& m) {
         // E60 on row 1 marks the start and E62 on row 2 jumps back twice, so rows 1..2 play three
         // times. The pattern then ends by itself, and the next one begins at the carried row 1.
         CellAt(m, 0, 1, 0) = Ext(6, 0);
         CellAt(m, 0, 2, 0) = Ext(6, 2);
       },
       9, false, "0:0 0:1 0:2 0:1 0:2 0:1 0:2 0:3 1:1"},
      {"each channel loops to its own start",
       [](XmModule& m) {
         // Channel 0's start on row 0 does not apply to channel 1, so channel 1's E61 on row 2
         // goes back to its own start on row 1.
         CellAt(m, 0, 0, 0) = Ext(6, 0);
         CellAt(m, 0, 1, 1) = Ext(6, 0);
         CellAt(m, 0, 2, 1) = Ext(6, 1);
       },
       6, false, "0:0 0:1 0:2 0:1 0:2 0:3"},
      {"a loop start outlives its pattern",
       [](XmModule& m) {
         // The start on pattern 0's row 2 still holds when pattern 1's E61 on row 3 jumps, so play
         // goes back to 1:2. After the loop, 2:2 is the carried row.
         CellAt(m, 0, 2, 0) = Ext(6, 0);
         CellAt(m, 1, 3, 0) = Ext(6, 1);
       },
       11, false, "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 1:2 1:3 2:2"},
      {"a loop row past the pattern's end plays an empty row, then moves on",
       [](XmModule& m) {
         // Pattern 0 grows to 8 rows, and its cells are resized to match. The start row 5 is past
         // pattern 1's four rows, so 1:5 plays empty and 2:5 follows as the carried row.
         m.Patterns[0].Rows = 8;
         m.Patterns[0].Cells.resize(16);
         CellAt(m, 0, 5, 0) = Ext(6, 0);
         CellAt(m, 1, 1, 0) = Ext(6, 1);
       },
       12, false, "0:0 0:1 0:2 0:3 0:4 0:5 0:6 0:7 1:0 1:1 1:5 2:5"},
      // A loop that jumped back makes its start row the one the next pattern begins at when the
      // pattern ends by itself; songs whose loop ends on a pattern's last row, followed by
      // patterns meant to be entered at that row, rely on it. Taking any pending order position
      // drops the carried row again.
      {"a loop ending on the pattern's last row carries its start into the next pattern only",
       [](XmModule& m) {
         // The loop ends on row 3, the last row, so pattern 1 begins at row 1. The carried row is
         // used only once: pattern 2 begins at row 0.
         CellAt(m, 0, 1, 0) = Ext(6, 0);
         CellAt(m, 0, 3, 0) = Ext(6, 1);
       },
       11, false, "0:0 0:1 0:2 0:3 0:1 0:2 0:3 1:1 1:2 1:3 2:0"},
      {"the loop's latest jump decides the row carried",
       [](XmModule& m) {
         // Channel 1 loops rows 0..1 and channel 0 then loops rows 2..3. The latest jump went to
         // row 2, so pattern 1 begins at 1:2.
         CellAt(m, 0, 0, 1) = Ext(6, 0);
         CellAt(m, 0, 1, 1) = Ext(6, 1);
         CellAt(m, 0, 2, 0) = Ext(6, 0);
         CellAt(m, 0, 3, 0) = Ext(6, 1);
       },
       10, false, "0:0 0:1 0:0 0:1 0:2 0:3 0:2 0:3 1:2 1:3"},
      {"the restart at the end of the order list carries it too",
       [](XmModule& m) {
         // The loop sits in the last pattern, and the restart at the end of the order list lands
         // on 0:2, the carried row.
         CellAt(m, 2, 2, 0) = Ext(6, 0);
         CellAt(m, 2, 3, 0) = Ext(6, 1);
       },
       16, false, "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3 2:2 2:3 0:2 0:3"},
      {"a break drops the carried row",
       [](XmModule& m) {
         // The break on row 3 takes a pending position, so pattern 1 begins at the break's row 2,
         // not the carried row 1, and pattern 2 begins at row 0.
         CellAt(m, 0, 1, 0) = Ext(6, 0);
         CellAt(m, 0, 2, 0) = Ext(6, 1);
         CellAt(m, 0, 3, 1) = Fx(kPatternBreak, 0x02);
       },
       9, false, "0:0 0:1 0:2 0:1 0:2 0:3 1:2 1:3 2:0"},
      {"a jump drops the carried row",
       [](XmModule& m) {
         // Jumping to position 1 also drops the carried row 1, so play enters 1:0.
         CellAt(m, 0, 1, 0) = Ext(6, 0);
         CellAt(m, 0, 2, 0) = Ext(6, 1);
         CellAt(m, 0, 3, 1) = Fx(kPositionJump, 1);
       },
       11, false, "0:0 0:1 0:2 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0"},
      {"a carried row past the next pattern's end plays an empty row, then moves on",
       [](XmModule& m) {
         // The loop over rows 6..7 carries row 6, which lies past pattern 1's four rows. 1:6 then
         // plays empty and pattern 2 begins at row 0.
         m.Patterns[0].Rows = 8;
         m.Patterns[0].Cells.resize(16);
         CellAt(m, 0, 6, 0) = Ext(6, 0);
         CellAt(m, 0, 7, 0) = Ext(6, 1);
       },
       13, false, "0:0 0:1 0:2 0:3 0:4 0:5 0:6 0:7 0:6 0:7 1:6 2:0 2:1"},
      {"EE2 at speed 6 lasts 18 ticks", [](XmModule& m) { CellAt(m, 0, 1, 1) = Ext(0xE, 2); }, 3, false,
       "0:0 0:1x18 0:2"},
      {"EE takes the speed of its moment: after F03 on the row",
       [](XmModule& m) {
         // F03 is read first, so both the row and its two repeats run at speed 3: 3 × 3 = 9 ticks.
         CellAt(m, 0, 1, 0) = Fx(kSpeedTempo, 3);
         CellAt(m, 0, 1, 1) = Ext(0xE, 2);
       },
       3, false, "0:0 0:1x9 0:2x3"},
      {"EE takes the speed of its moment: before F03 on the row",
       [](XmModule& m) {
         // EE2 is read while the speed is still 6, so its two repeats take 12 ticks, and the row
         // itself plays at the new speed 3: 12 + 3 = 15 ticks.
         CellAt(m, 0, 1, 0) = Ext(0xE, 2);
         CellAt(m, 0, 1, 1) = Fx(kSpeedTempo, 3);
       },
       3, false, "0:0 0:1x15 0:2x3"},
      {"F00 plays one row per tick", [](XmModule& m) { CellAt(m, 0, 1, 0) = Fx(kSpeedTempo, 0); }, 4, false,
       "0:0 0:1x1 0:2x1 0:3x1"},
      {"speed 0 from the header plays one row per tick", [](XmModule& m) { m.Speed = 0; }, 3, false,
       "0:0x1 0:1x1 0:2x1"},
      {"a pattern without cells plays its rows empty", [](XmModule& m) { m.Patterns[1].Cells.clear(); }, 9, false,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0"},
      {"a pattern without cells and 0 rows plays one row",
       [](XmModule& m) {
         // A pattern with no cells and 0 rows still plays one row.
         m.Patterns[1].Cells.clear();
         m.Patterns[1].Rows = 0;
       },
       6, false, "0:0 0:1 0:2 0:3 1:0 2:0"},
      {"a pattern without cells and 40000 rows plays one row",
       [](XmModule& m) {
         // With 40000 rows and no cells, the pattern plays only one row, while 32767 rows are all
         // kept, as the next case shows.
         m.Patterns[1].Cells.clear();
         m.Patterns[1].Rows = 40000;
       },
       6, false, "0:0 0:1 0:2 0:3 1:0 2:0"},
      {"a pattern without cells and 32767 rows plays them all",
       [](XmModule& m) {
         // The break 0x99 reaches row 99 of the 32767-row pattern, and play then moves on to row
         // 100.
         m.Patterns[1].Cells.clear();
         m.Patterns[1].Rows = 32767;
         CellAt(m, 0, 0, 0) = Fx(kPatternBreak, 0x99);
       },
       3, false, "0:0 1:99 1:100"},
  };
  // Each case edits and loads a fresh ThreeOrders module, so no edit carries over into the next
  // case.
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    XmModule module = ThreeOrders();
    c.edit(module);
    LoadedSong loaded = LoadPlayable(module);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(RowTrace(*loaded.song, c.rows, c.no_loop), c.expected);
  }
}

// An order jump from another thread is a pending order position like any other: the row a
// loop carried is dropped when it is taken.
TEST(FlowControl, AnOrderJumpDropsTheCarriedRow) {
  XmModule module = ThreeOrders();
  CellAt(module, 0, 1, 0) = Ext(6, 0);
  CellAt(module, 0, 2, 0) = Ext(6, 1);
  LoadedSong loaded = LoadPlayable(module);
  Song& song = *loaded.song;
  // After E61 jumps back once, the loop's start row 1 is held as the row to carry.
  EXPECT_EQ(RowTrace(song, 5, false), "0:0 0:1 0:2 0:1 0:2");
  EXPECT_EQ(song.LoopCarryRow, 1);
  // A pending position {2, 0} is taken as the next position, which drops the carried row, so
  // LoopCarryRow reads 0 afterwards.
  SetPending(song, {2, 0});  // as MusicJumpToOrder(2) stores it
  EXPECT_EQ(RowTrace(song, 5, false), "2:0 2:1 2:2 2:3 0:0");
  EXPECT_EQ(song.LoopCarryRow, 0);
}

// The pending position lives in one word, so that an order jump from another thread is stored
// and taken whole; each half keeps every value a position can have, "no change" included.
TEST(FlowControl, APendingPositionIsKeptWholeInOneWord) {
  // The cases cover -1 (no change) in either half, zeros, the largest order and row values tested,
  // and a mix of the two.
  const PendingPosition positions[] = {{-1, -1}, {0, 0}, {255, 165}, {-1, 32766}, {3, -1}};
  for (const PendingPosition& position : positions) {
    EXPECT_EQ(UnpackPosition(PackPosition(position)), position) << position.Order << ":" << position.Row;
  }
  Song song;
  SetPending(song, {2, 0});
  // SetPendingRow replaces only the row half, so order 2 stays. TakePending returns {2, 9} and
  // leaves the default PendingPosition behind.
  SetPendingRow(song, 9);  // a break or loop on the row keeps the order a jump chose
  EXPECT_EQ(TakePending(song), (PendingPosition{2, 9}));
  EXPECT_EQ(PendingOf(song), PendingPosition{});
}

// Row 0 plays 6 ticks of 120000 / 125 = 960 frames. Tempo 0x20 (32) on row 1 already gives that
// row's first tick 120000 / 32 = 3750 frames.
TEST(FlowControl, TempoActsOnTheTickThatSetsIt) {
  XmModule module = ThreeOrders();
  CellAt(module, 0, 1, 1) = Fx(kSpeedTempo, 0x20);
  LoadedSong loaded = LoadPlayable(module);
  Song& song = *loaded.song;
  EXPECT_EQ(ProbeTicks(song, 8, [](const Song& s) { return static_cast<std::int32_t>(s.TickFramesLeft); }),
            (std::vector<std::int32_t>{960, 960, 960, 960, 960, 960, 3750, 3750}));
}

TEST(FlowControl, SetTempoDividesTheTickFrames) {
  struct TempoCase {
    std::uint32_t tempo;
    std::uint32_t frames;
  };
  // TickFrames is 120000 / tempo with the remainder dropped. Tempo 0 counts as 1, 65535 gives 1,
  // and 200000 gives 0.
  const TempoCase cases[] = {{0, 120000}, {1, 120000}, {32, 3750}, {125, 960}, {255, 470}, {65535, 1}, {200000, 0}};
  Song song;
  for (const TempoCase& c : cases) {
    SetTempo(song, c.tempo);
    EXPECT_EQ(song.TickFrames, c.frames) << c.tempo;
  }
}

// At 44100 Hz and tempo 32, a tick is 3750 × 44100 / 48000 = 3445.3, so 3445 whole frames, with
// the 0.3 carried on.
TEST(FlowControl, SetTempoFollowsTheOutputRate) {
  // A tick lasts as long as the whole-frame tick of 48000 Hz (120000 / tempo frames, rounded
  // down; 120000 at tempo 0), its fraction carried from tick to tick: 48000 ticks at any rate
  // are exactly as many frames as 48000 ticks of 48000 Hz are at that rate.
  struct RateCase {
    std::uint32_t rate;
    std::uint32_t tempo;
    std::uint32_t frames;  // whole frames of one tick
  };
  const RateCase cases[] = {
      {48000, 0, 120000},  {48000, 32, 3750},   {48000, 125, 960}, {48000, 255, 470},
      {44100, 0, 110250},  {44100, 32, 3445},   {44100, 125, 882}, {44100, 255, 431},
      {8000, 0, 20000},    {8000, 125, 160},    {8000, 255, 78},   {8000, 65535, 0},
      {192000, 32, 15000}, {192000, 255, 1880}, {11025, 0, 27562}, {11025, 125, 220},
  };
  Song song;
  for (const RateCase& c : cases) {
    song.OutputRate = c.rate;
    // TickCarry is cleared before each case so that no fraction left by the previous case enters
    // the sums.
    song.TickCarry = 0;
    SetTempo(song, c.tempo);
    EXPECT_EQ(song.TickFrames, c.frames) << c.rate << " Hz, tempo " << c.tempo;
    const std::uint64_t frames_48000 = c.tempo == 0 ? 120000 : 120000 / c.tempo;
    std::uint64_t frames = 0;
    for (int tick = 0; tick < 48000; ++tick) frames += NextTickFrames(song);
    EXPECT_EQ(frames, frames_48000 * c.rate) << c.rate << " Hz, tempo " << c.tempo;
    // Cleared again so the batch call NextTicksFrames starts from the same carry as the loop did
    // and must give the same total.
    song.TickCarry = 0;
    EXPECT_EQ(NextTicksFrames(song, 48000), frames_48000 * c.rate) << c.rate << " Hz, tempo " << c.tempo;
  }
}

// Rates outside 8000..192000 are refused, and both the 48000 Hz rate and the 960-frame tick stay.
// An accepted rate sets TickFrames at once, and the next SequenceTick starts its tick with that
// many frames.
TEST(FlowControl, SetOutputRateTakesRatesFrom8000To192000) {
  struct RateCase {
    std::uint32_t rate;
    bool taken;
    std::uint32_t rate_after;
    std::uint32_t tick_frames_after;  // at the module's tempo, 125
  };
  const RateCase cases[] = {
      {44100, true, 44100, 882}, {8000, true, 8000, 160},     {192000, true, 192000, 3840},
      {7999, false, 48000, 960}, {192001, false, 48000, 960}, {0, false, 48000, 960},
  };
  for (const RateCase& c : cases) {
    LoadedSong loaded = LoadPlayable(ThreeOrders());
    Song& song = *loaded.song;
    ASSERT_EQ(song.OutputRate, kOutputRate);
    EXPECT_EQ(SetOutputRate(song, c.rate), c.taken) << c.rate;
    EXPECT_EQ(song.OutputRate, c.rate_after) << c.rate;
    EXPECT_EQ(song.TickFrames, c.tick_frames_after) << c.rate;
    ASSERT_EQ(SequenceTick(song, false), TickResult::kPlayed);
    EXPECT_EQ(song.TickFramesLeft, c.tick_frames_after) << c.rate;
  }
}

// Six played ticks take the song to its end. With TickFramesLeft set to 0, the ending call returns
// kSongEnded and adds no frames: TickFramesLeft stays 0, Tick reads 0 and Row reads 1.
TEST(FlowControl, TheSongEndWithNoLoopLeavesTheLastTickUncounted) {
  XmModule module = SequencerModule(1, 2);
  LoadedSong loaded = LoadPlayable(module);
  Song& song = *loaded.song;
  for (int t = 0; t < 6; ++t) ASSERT_EQ(SequenceTick(song, true), TickResult::kPlayed);
  song.TickFramesLeft = 0;
  EXPECT_EQ(SequenceTick(song, true), TickResult::kSongEnded);
  EXPECT_EQ(song.Row, 1);
  EXPECT_EQ(song.TickFramesLeft, 0u);
  EXPECT_EQ(song.Tick, 0);
}

}  // namespace
}  // namespace player::test
