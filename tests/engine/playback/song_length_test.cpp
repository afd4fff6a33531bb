// The length of one pass of a song: to the end of the order list, or to the first row that
// would play again in the same state; bounded for hostile modules, and harmless to the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/playback/song_length.h"
#include "engine/playback/sequencer_fixture.h"

namespace player::test {
namespace {

// A cell with only an effect column: no note, instrument or volume, so only the effect changes
// playback.
XmCell Fx(std::uint8_t effect, std::uint8_t parameter) { return XmCell{0, 0, 0, effect, parameter}; }
// Packs an extended sub-command into the parameter, x in the high nibble and y in the low one, so
// Ext(6, 1) gives 0x61.
XmCell Ext(std::uint8_t x, std::uint8_t y) { return Fx(kExtended, static_cast<std::uint8_t>(x << 4 | y)); }

// The row callback for MeasurePass: context must point at a std::string, which collects each row
// start as order:row, separated by spaces.
void AppendRow(void* context, const RowStart& row) {
  auto& trace = *static_cast<std::string*>(context);
  trace += (trace.empty() ? "" : " ") + std::to_string(row.Order) + ":" + std::to_string(row.Row);
}

struct PassCase {
  const char* name;
  std::function<void(XmModule&)> edit;
  // The frames of the pass are rows × ticks a row × frames a tick, which is 6 × 960 per row at the
  // module's defaults.
  std::uint64_t frames;
  PassEnd end;
  const char* rows;  // the rows of the pass; with kRepeat followed by "->" and the row repeated
};

TEST(SongLength, MeasuresOnePass) {
  const PassCase cases[] = {
      {"to the end of the order list, the last row whole", [](XmModule&) {}, 12 * 6 * 960, PassEnd::kOrderListEnd,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3"},
      {"the restart position does not lengthen it", [](XmModule& m) { m.Restart = 1; }, 12 * 6 * 960,
       PassEnd::kOrderListEnd, "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3"},
      {"a jump back to the start", [](XmModule& m) { CellAt(m, 2, 3, 1) = Fx(kPositionJump, 0); }, 12 * 6 * 960,
       PassEnd::kRepeat, "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3 -> 0:0"},
      {"a jump back into the song", [](XmModule& m) { CellAt(m, 2, 1, 0) = Fx(kPositionJump, 1); }, 10 * 6 * 960,
       PassEnd::kRepeat, "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 -> 1:0"},
      {"a break back into the same pattern",
       [](XmModule& m) {
         // A jump to order 1 and a break to row 2 on one row: the next row is 1:2, which already
         // played in this state, so the pass stops after 8 rows.
         CellAt(m, 1, 3, 0) = Fx(kPositionJump, 1);
         CellAt(m, 1, 3, 1) = Fx(kPatternBreak, 0x02);
       },
       8 * 6 * 960, PassEnd::kRepeat, "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 -> 1:2"},
      {"a finished pattern loop is not the same state as its first round",
       [](XmModule& m) {
         // E60 marks row 0 as the loop start and E61 on row 1 loops once. The second visit of 0:0
         // runs inside the loop and counts as a new state, while the visit after row 2's jump
         // matches the first.
         CellAt(m, 0, 0, 0) = Ext(6, 0);
         CellAt(m, 0, 1, 0) = Ext(6, 1);
         CellAt(m, 0, 2, 1) = Fx(kPositionJump, 0);
       },
       5 * 6 * 960, PassEnd::kRepeat, "0:0 0:1 0:0 0:1 0:2 -> 0:0"},
      {"a loop and a jump on one row: each round of the loop is a state of its own",
       [](XmModule& m) {
         // With E62 and the jump on the same row, the loop is served first: two extra rounds of
         // 0:0 and 0:1, and only then does the jump find 0:0 in its first state.
         CellAt(m, 0, 0, 0) = Ext(6, 0);
         CellAt(m, 0, 1, 0) = Ext(6, 2);
         CellAt(m, 0, 1, 1) = Fx(kPositionJump, 0);
       },
       6 * 6 * 960, PassEnd::kRepeat, "0:0 0:1 0:0 0:1 0:0 0:1 -> 0:0"},
      {"a loop ending on a pattern's last row lets the next pattern begin at its start",
       [](XmModule& m) {
         // A loop start at row 1 and one loop at row 3. After the loop, order 1 begins at row 1,
         // the loop's start row, so the pass has 14 rows.
         CellAt(m, 0, 1, 0) = Ext(6, 0);
         CellAt(m, 0, 3, 0) = Ext(6, 1);
       },
       14 * 6 * 960, PassEnd::kOrderListEnd, "0:0 0:1 0:2 0:3 0:1 0:2 0:3 1:1 1:2 1:3 2:0 2:1 2:2 2:3"},
      {"speed, tempo and pattern delay of each row",
       [](XmModule& m) {
         // Row 0:0 takes 6 × 960 frames. Speed 3 and tempo 0x40 give rows 0:1 to 0:3 3 × 3 × 1875
         // frames. EE1 on 1:0 makes that row 6 ticks, beside 3 × 3 ticks for 1:1 to 1:3. After F00
         // on 2:0, each of the last four rows takes one tick of 1875 frames.
         CellAt(m, 0, 1, 0) = Fx(kSpeedTempo, 3);
         CellAt(m, 0, 1, 1) = Fx(kSpeedTempo, 0x40);
         CellAt(m, 1, 0, 0) = Ext(0xE, 1);
         CellAt(m, 2, 0, 0) = Fx(kSpeedTempo, 0);
       },
       6 * 960 + 3 * 3 * 1875 + (6 + 3 * 3) * 1875 + 4 * 1875, PassEnd::kOrderListEnd,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3"},
      {"tempo 0", [](XmModule& m) { m.Tempo = 0; }, 12 * 6 * std::uint64_t{120000}, PassEnd::kOrderListEnd,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3"},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits a fresh ThreeOrders module: three order positions of four rows each, as the
    // first case's trace shows.
    XmModule module = ThreeOrders();
    c.edit(module);
    LoadedSong loaded = LoadPlayable(module);
    ASSERT_TRUE(loaded.ok);
    std::string trace;
    // MeasurePass reads the loaded module rather than a song, and it calls AppendRow with &trace
    // at each row start.
    const PassLength length = MeasurePass(*loaded.module, kOutputRate, kPassRowLimit, AppendRow, &trace);
    // A repeat's target is appended after "->" so that the trace can be compared with the case's
    // rows string.
    if (length.End == PassEnd::kRepeat) {
      trace += " -> " + std::to_string(length.RepeatOrder) + ":" + std::to_string(length.RepeatRow);
    }
    EXPECT_EQ(trace, c.rows);
    EXPECT_EQ(length.Frames, c.frames);
    EXPECT_EQ(length.End, c.end);
    // Rows counts the rows played: one per colon in the trace, minus the appended repeat target.
    EXPECT_EQ(length.Rows, static_cast<std::uint32_t>(std::count(trace.begin(), trace.end(), ':')) -
                               (length.End == PassEnd::kRepeat ? 1 : 0));
  }
}

TEST(SongLength, GivesUpAtTheRowLimit) {
  // 256 order positions of 64 rows, and nested pattern loops that would take 16^6 rounds.
  XmModule long_song = SequencerModule(1, 64);
  // 256 order positions of the single 64-row pattern make 16384 rows, more than the limit of 5000.
  long_song.Orders.assign(256, 0);
  XmModule nested = SequencerModule(6, 7);
  // Channel c ends a loop with E6F on row c + 1, which gives six loops on six channels.
  for (std::uint16_t c = 0; c < 6; ++c) CellAt(nested, 0, static_cast<std::uint16_t>(c + 1), c) = Ext(6, 15);
  for (const XmModule* module : {&long_song, &nested}) {
    LoadedSong loaded = LoadPlayable(*module);
    ASSERT_TRUE(loaded.ok);
    // A limit of 5000 rows ends both songs with kLimit at exactly 5000 rows of 6 ticks of 960
    // frames.
    const PassLength length = MeasurePass(*loaded.module, kOutputRate, 5000);
    EXPECT_EQ(length.End, PassEnd::kLimit);
    EXPECT_EQ(length.Rows, 5000u);
    EXPECT_EQ(length.Frames, 5000u * 6 * 960);
  }
  LoadedSong loaded = LoadPlayable(long_song);
  // With the default limit, the long song measures whole, to the end of its order list.
  const PassLength whole = MeasurePass(*loaded.module);
  EXPECT_EQ(whole.End, PassEnd::kOrderListEnd);
  EXPECT_EQ(whole.Rows, 256u * 64);
}

TEST(SongLength, MeasuresTheModuleWhileASongPlaysIt) {
  XmModule module = ThreeOrders();
  module.Patterns[0].Cells[0] = XmCell{kC4, 1, 0, kExtended, 0x57};  // E57 changes the finetune
  CellAt(module, 0, 1, 0) = XmCell{kC4, 1, 0, kSampleOffset, 0x01};
  LoadedSong loaded = LoadPlayable(module);
  Song& song = *loaded.song;
  // Three ticks play the first row's E57, so the song holds its own finetune before the module is
  // measured.
  PlayTicks(song, 3);
  const PassLength first = MeasurePass(*loaded.module);
  EXPECT_EQ(song.Finetunes[1], 7);  // the song's own, left as it played
  // The module's sample keeps finetune 0 even though the song changed its own.
  EXPECT_EQ(loaded.module->Instruments[0].SampleRefs[0]->Finetune, 0);
  // Measuring left the song's tick where it was.
  EXPECT_EQ(song.Tick, 3);
  const PassLength second = MeasurePass(*loaded.module);
  // The two measurements agree, so the first left nothing in the module that the second would see.
  EXPECT_EQ(first.Frames, second.Frames);
  EXPECT_EQ(first.Frames, 12u * 6 * 960);
}

// Collects the files under the corpus folder with an .xm, .mod or .s3m extension in any letter
// case, sorted so that the order is the same on every run. The error_code form reports a missing
// folder without throwing.
std::vector<std::filesystem::path> CorpusModules() {
  std::vector<std::filesystem::path> modules;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(XMCUE_CORPUS_DIR, error)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() && (extension == ".xm" || extension == ".mod" || extension == ".s3m"))
      modules.push_back(entry.path());
  }
  std::sort(modules.begin(), modules.end());
  return modules;
}

TEST(SongLength, EveryCorpusModuleHasAPassOfItsOwn) {
  const std::vector<std::filesystem::path> modules = CorpusModules();
  if (modules.empty()) GTEST_SKIP() << "no test modules in " << XMCUE_CORPUS_DIR;
  for (const std::filesystem::path& path : modules) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LoadedSong loaded = LoadModule(bytes);
    // Files the loader rejects are skipped; each loadable module must measure the same twice, play
    // at least one row and end before the row limit.
    if (!loaded.ok) continue;
    const PassLength first = MeasurePass(*loaded.module);
    const PassLength second = MeasurePass(*loaded.module);
    EXPECT_EQ(first.Frames, second.Frames);
    EXPECT_EQ(first.Rows, second.Rows);
    EXPECT_GE(first.Rows, 1u);
    EXPECT_NE(first.End, PassEnd::kLimit);
  }
}

}  // namespace
}  // namespace player::test
