// OpenMPT's MOD test cases (../shared/corpus/mod), each played and measured against what its
// description in README.txt says ProTracker does. In most of them one channel plays the test and
// another the right result: the same commands written another way, or ProTracker's own output
// recorded into a sample. The others must fall silent somewhere, keep in tune, or play a given
// sequence of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/playback/corpus_measures.h"

namespace player::test {
namespace {

const std::filesystem::path kCases = std::filesystem::path(XMCUE_CORPUS_DIR) / "mod";

// ProTracker's recordings in some cases were sampled at 22050 Hz, but the files play them at
// F-3 with finetune -2, at 21760 Hz, 1.3% slow and late by as much. At finetune -1 (22030 Hz)
// they keep time with the song.
std::vector<std::uint8_t> RecordingRetuned(std::vector<std::uint8_t> bytes, std::initializer_list<int> samples) {
  constexpr std::size_t kFinetuneAt = 20 + 24;  // after the title, in the sample's header
  for (const int sample : samples) bytes[kFinetuneAt + 30 * static_cast<std::size_t>(sample - 1)] = 0x0F;
  return bytes;
}

const CorpusCase kCorpus[] = {
    {"AmigaLimitsFinetune.mod", "channel 4 plays an octave above channel 2 on every tick",
     [](const Played& played) {
       int out_of_tune = 0;
       EachTick(played, [&](const Song& s, std::size_t) {
         out_of_tune += Heard(s.Channels[1]) != 2 * Heard(s.Channels[3]) ? 1 : 0;
       });
       EXPECT_EQ(out_of_tune, 0);
       return Show("out of tune on %.0f ticks", out_of_tune);
     }},
    {"ArpWraparound.mod", "channel 1's arpeggio plays the pitches of ProTracker's recording on channel 3, tick by tick",
     [](const Played& played) {
       const auto bytes = RecordingRetuned(played.bytes, {2});
       return ExpectPitchesAgree(RenderAlone(bytes, 0), RenderAlone(bytes, 2), TicksOfRows(played, 0, 26, 40), 30, 400,
                                 0.02);
     }},
    {"DelayBreak.mod", "the break on the delayed row 1 lands on row 1 of the next pattern, not row 0",
     [](const Played& played) {
       EXPECT_EQ(RowTrace(played), "0:0-1 1:1-3");
       EXPECT_EQ(played.pass.End, PassEnd::kRepeat);
       return RowTrace(played);
     }},
    {"finetune.mod", "channel 1 plays the pitch of ProTracker's recording on channel 2 on every row",
     [](const Played& played) {
       const auto bytes = RecordingRetuned(played.bytes, {2});
       Spans rows;
       for (int row = 0; row < 30; ++row) rows.push_back({played.FrameOf(0, row) + 2000, 2000});
       return ExpectPitchesAgree(RenderAlone(bytes, 0), RenderAlone(bytes, 1), rows, 150, 450, 0.004);
     }},
    {"InstrDelay.mod", "channel 1 sounds as ProTracker's recording on channel 2",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.99); }},
    {"InstrSwapRetrigger.mod", "channels 1 and 2 sound alike",
     [](const Played& played) {
       return ExpectLevelsAgree(played.bytes, 1, 2, 0.99) + ExpectPeriodsEqual(played, 1, 2);
     }},
    // ProTracker's recording here plays the song's first tick at the tempo its first row sets,
    // 11 ms longer than TempoChange.mod has it; the shift of the levels takes that up.
    {"NoteDelay-NextRow.mod", "channel 1 sounds as ProTracker's recording on channel 2",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.95); }},
    {"PatLoop-Break.mod", "the loop plays twice through its break, then goes on: two bursts, then \"success\"",
     [](const Played& played) {
       EXPECT_EQ(RowTrace(played), "0:0-3 1:0 0:4-5 0:0-3 1:0 0:4-34");
       int starts = 0;
       EachTick(played, [&](const Song& s, std::size_t) { starts += (s.Channels[0].Flags & kStartNote) != 0 ? 1 : 0; });
       EXPECT_EQ(starts, 3);
       return RowTrace(played) + Show("; %.0f notes", starts);
     }},
    {"PatternDelaysRetrig.mod", "channel 1 sounds as ProTracker's recording on channel 3",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 3, 0.99); }},
    {"PatternJump.mod", "the jump to order 1 overrides the breaks left of it, and a break right of it picks the row",
     [](const Played& played) {
       EXPECT_EQ(RowTrace(played), "0:0 1:0-4");
       EXPECT_EQ(played.pass.End, PassEnd::kRepeat);
       EXPECT_EQ(played.pass.RepeatOrder, 1);
       EXPECT_EQ(played.pass.RepeatRow, 4);
       return RowTrace(played) + " then 1:4 again";
     }},
    {"PortaSmpChange.mod", "channel 1's sample change beside 3xx takes the new volume at once, as channel 2's Cxx does",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.95); }},
    // But for row 20's first tick, where channel 1's 3FF has yet to slide to the note that
    // channel 2 plays at once.
    {"PortaSwapPT.mod", "channels 1 and 2 sound alike",
     [](const Played& played) {
       return ExpectLevelsAgree(played.bytes, 1, 2, 0.99) + ExpectPeriodsEqual(played, 1, 2, 1);
     }},
    {"PortaTarget.mod", "3xx slides to the target of an earlier 3xx across a note, but not back to one it has reached",
     [](const Played& played) {
       std::vector<std::int32_t> row_end(64, -1);
       EachTick(played,
                [&](const Song& s, std::size_t) { row_end[static_cast<std::size_t>(s.Row)] = Heard(s.Channels[0]); });
       EXPECT_EQ(row_end[11], 214 * 4);
       EXPECT_GT(row_end[12], 214 * 4);
       EXPECT_EQ(row_end[15], row_end[12]);
       EXPECT_EQ(row_end[27], 428 * 4);
       return Show("period after row 11 %.0f, rows 12 and 15 %.0f, row 27 %.0f", row_end[11] / 4, row_end[15] / 4,
                   row_end[27] / 4);
     }},
    {"PTInstrSwap.mod",
     "sample 1 takes over at the loop end near row 10, at full volume from row 6, and stops near row 18",
     [](const Played& played) {
       int swapped = -1;
       int stopped = -1;
       EachTick(played, [&](const Song& s, std::size_t) {
         const Voice& voice = *s.Channels[0].Voice;
         if (swapped < 0 && voice.SampleRef == s.Module->Instruments[0].SampleRefs[0]) swapped = s.Row;
         if (swapped >= 0 && stopped < 0 && voice.SampleRef == nullptr) stopped = s.Row;
       });
       EXPECT_GE(swapped, 9);
       EXPECT_LE(swapped, 11);
       EXPECT_GE(stopped, 17);
       EXPECT_LE(stopped, 20);
       const std::vector<float> sound = RenderAlone(played.bytes, 0);
       const auto level = [&](int from, int to) {
         return Level(sound, static_cast<std::ptrdiff_t>(played.FrameOf(0, from)),
                      played.FrameOf(0, to) - played.FrameOf(0, from));
       };
       const double quiet = level(1, 6);
       const double loud = level(6, 10);
       EXPECT_NEAR(loud / quiet, 4, 0.6);
       return Show("swapped on row %.0f, silent from row %.0f, %.2f times as loud from row 6", swapped, stopped,
                   loud / quiet);
     }},
    {"PTInstrVolume.mod", "channels 1 and 4 sound alike",
     [](const Played& played) {
       return ExpectLevelsAgree(played.bytes, 1, 4, 0.99) + ExpectPeriodsEqual(played, 1, 4);
     }},
    {"ptoffset.mod", "channels 1 and 2 sound alike",
     [](const Played& played) {
       return ExpectLevelsAgree(played.bytes, 1, 2, 0.99) + ExpectPeriodsEqual(played, 1, 2);
     }},
    {"PTRetrigger.mod", "channel 1 retriggers as ProTracker's recording on channel 3",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 3, 0.99); }},
    // Channel 2 plays its drum with notes on rows 1 and 3, where channel 1's lone number swaps to
    // the drum, which has no loop and so plays nothing (PTSwapNoLoop.mod): the two agree on the
    // square only.
    {"PTStoppedSwap.mod",
     "channel 1 plays the square on rows 0 and 2 as channel 2 does, and nothing on rows 1, 3 and 4",
     [](const Played& played) {
       const std::vector<float> one = RenderAlone(played.bytes, 0);
       const std::vector<float> two = RenderAlone(played.bytes, 1);
       const auto level = [&](const std::vector<float>& sound, int row) {
         const std::size_t start = played.FrameOf(0, row) + kWindow;
         return Level(sound, static_cast<std::ptrdiff_t>(start), played.FrameOf(0, row + 1) - start);
       };
       double square = 1, silence = 0;
       for (const int row : {0, 2}) square = std::min(square, level(one, row) / level(two, row));
       for (const int row : {1, 3, 4}) silence = std::max(silence, level(one, row) / level(two, 0));
       EXPECT_GT(square, 0.99);
       EXPECT_LT(silence, 0.01);
       return Show("square at %.3f of channel 2's, the rest at %.4f", square, silence);
     }},
    {"PTSwapEmpty.mod", "channel 1 sounds as channel 2",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.99); }},
    {"PTSwapNoLoop.mod", "channel 1 sounds as ProTracker's recording on channel 2",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.99); }},
    {"TempoChange.mod", "channel 1 keeps time with ProTracker's recording on channel 2",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.99); }},
    {"VibratoReset.mod",
     "channel 1's vibrato plays the pitches of ProTracker's recording on channel 2, its tremolo the levels",
     [](const Played& played) {
       const auto bytes = RecordingRetuned(played.bytes, {2, 3});
       const std::vector<float> one = RenderAlone(bytes, 0);
       const std::vector<float> two = RenderAlone(bytes, 1);
       const std::string pitch = ExpectPitchesAgree(one, two, TicksOfRows(played, 0, 12, 900), 100, 400, 0.004);
       const Agreement tremolo = LevelsAgree(one, two, played.FrameOf(0, 16));
       EXPECT_GE(tremolo.r, 0.99);
       return pitch + Show("; tremolo levels r = %.4f at %+.0f ms", tremolo.r,
                           1000.0 * static_cast<double>(tremolo.shift) / kOutputRate);
     }},
};

TEST(ModCorpus, TestCasesPlayAsTheirDescriptionsSay) {
  if (!std::filesystem::is_directory(kCases)) GTEST_SKIP() << "no MOD test cases in " << kCases;
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.expectation);
    const Played played = Read(kCases, c.file);
    if (played.rows.empty()) continue;
    EXPECT_NE(played.rules & kProTrackerRules, 0);
    std::printf("%-24s %s\n", c.file, c.check(played).c_str());
  }
}

}  // namespace
}  // namespace player::test
