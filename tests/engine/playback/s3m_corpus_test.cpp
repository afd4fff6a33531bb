// OpenMPT's S3M test cases (../shared/corpus/s3m), each played and measured against what its
// description in README.txt says Scream Tracker 3 does. In most of them the left channel plays
// the test and the right one the right result: the same commands written another way, or
// Scream Tracker's own output recorded into a sample. Others must stay silent, their two
// channels cancelling out, fall silent somewhere, or play a given sequence of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/playback/corpus_measures.h"
#include "engine/song_fixture.h"

namespace player::test {
namespace {

const std::filesystem::path kCases = std::filesystem::path(XMCUE_CORPUS_DIR) / "s3m";

// A command as cells keep it: its letter's place in the alphabet.
constexpr std::uint8_t Command(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

// The level of the loudest 10 ms of a render.
double Loudest(const std::vector<float>& mono) {
  double loudest = 0;
  for (std::size_t at = 0; at + kWindow <= mono.size(); at += kWindow) {
    loudest = std::max(loudest, Level(mono, static_cast<std::ptrdiff_t>(at), kWindow));
  }
  return loudest;
}

// The ticks that `pick` chooses once they are sequenced, each without `margin` frames at either
// end.
Spans TicksWhere(const Played& played, std::size_t margin, const std::function<bool(const Song&)>& pick) {
  Spans ticks;
  std::size_t start = 0;
  bool picked = false;
  EachTick(played, [&](const Song& s, std::size_t frame) {
    if (picked && frame - start > 2 * margin) ticks.push_back({start + margin, frame - start - 2 * margin});
    start = frame;
    picked = pick(s);
  });
  return ticks;
}

// Spans over the middle three quarters of rows first..last of order position 0.
Spans MiddlesOfRows(const Played& played, int first, int last) {
  Spans rows;
  for (int row = first; row <= last; ++row) {
    const std::size_t start = played.FrameOf(0, row);
    const std::size_t length = played.FrameOf(0, row + 1) - start;
    rows.push_back({start + length / 8, length * 3 / 4});
  }
  return rows;
}

// Checks that a song stays silent, its loudest 10 ms at most `most` of those of `loud` (a
// render of the same song that is not silent).
std::string ExpectSilentBeside(const std::vector<float>& song, const std::vector<float>& loud, double most) {
  const double ratio = Loudest(song) / Loudest(loud);
  EXPECT_GT(Loudest(loud), 1000);
  EXPECT_LT(ratio, most);
  return Show("loudest 10 ms at %.4f of those of ", ratio);
}

// Checks that the song's channels cancel out, though channel `loud` (counted from 1) alone
// sounds.
std::string ExpectChannelsCancel(const std::vector<std::uint8_t>& bytes, std::uint32_t loud, double most) {
  return ExpectSilentBeside(RenderAll(bytes), RenderAlone(bytes, loud - 1), most) + Show("channel %.0f alone", loud);
}

// The FM synthesizer that AdLib instruments play on is not played: such songs load, and are silent.
std::string ExpectSilentSynth(const Played& played) {
  const LoadedSong loaded = LoadModule(played.bytes);
  EXPECT_GT(loaded.module->SynthInstruments, 0);
  const std::vector<float> sound = RenderAll(played.bytes);
  const double level = Level(sound, 0, sound.size());
  EXPECT_EQ(level, 0);
  return Show("%.0f AdLib instruments, level %.1f", loaded.module->SynthInstruments, level);
}

const CorpusCase kCorpus[] = {
    {"AdlibZeroVolumeNote.s3m", "an AdLib song: it loads and plays silent", ExpectSilentSynth},
    {"AmigaLimits.s3m", "channels 1 and 2 sound alike",
     [](const Played& played) {
       return ExpectLevelsAgree(played.bytes, 1, 2, 0.999) + ExpectPeriodsEqual(played, 1, 2);
     }},
    {"FreqLimits.s3m", "the slide takes the period to 0 and the note falls silent; the note on row 16 plays again",
     [](const Played& played) {
       int stopped = -1;
       int zero_ticks_after = 0;
       EachTick(played, [&](const Song& s, std::size_t) {
         const bool zero = s.Channels[0].Period == 0;
         if (zero && stopped < 0) stopped = s.Row;
         if (zero && s.Row >= 16) ++zero_ticks_after;
       });
       EXPECT_EQ(stopped, 5);  // C-4's 1712 less 64 on five ticks a row
       EXPECT_EQ(zero_ticks_after, 0);
       const std::vector<float> sound = RenderAlone(played.bytes, 0);
       const auto level = [&](int from, int to) {
         return Level(sound, static_cast<std::ptrdiff_t>(played.FrameOf(0, from)),
                      played.FrameOf(0, to) - played.FrameOf(0, from));
       };
       const double before = level(0, stopped);
       const double silence = level(stopped + 1, 16) / before;
       const double after = level(16, 63) / before;
       EXPECT_LT(silence, 0.001);
       EXPECT_GT(after, 0.95);
       return Show("period 0 from row %.0f, then silent (%.4f) until row 16, %.2f as loud from there", stopped, silence,
                   after);
     }},
    {"LoopReset.s3m", "a new pattern starts its loops afresh: each time pattern 1 plays, it plays seven notes",
     [](const Played& played) {
       EXPECT_EQ(RowTrace(played), "0:0-6 0:5-7 1:0-2 1:0-2 1:0-2 1:0-12 2:0-6 2:5-63 3:0-2 3:0-2 3:0-2 3:0-12");
       int notes[4] = {};
       EachTick(played, [&](const Song& s, std::size_t) {
         if ((s.Channels[0].Flags & kStartNote) != 0) ++notes[s.Order];
       });
       EXPECT_EQ(notes[1], 7);
       EXPECT_EQ(notes[3], 7);
       return RowTrace(played) + Show("; %.0f and %.0f notes", notes[1], notes[3]);
     }},
    {"NOP.s3m", "an AdLib song: it loads and plays silent", ExpectSilentSynth},
    {"NoCombinedSlidesOnFirstTick-Fast.s3m", "the two channels cancel out",
     [](const Played& played) { return ExpectChannelsCancel(played.bytes, 1, 0.01); }},
    {"NoCombinedSlidesOnFirstTick-Normal.s3m", "the two channels cancel out",
     [](const Played& played) { return ExpectChannelsCancel(played.bytes, 1, 0.01); }},
    {"OffsetLoopWraparound.s3m", "channel 1 sounds as Scream Tracker's recording on channel 2",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.96); }},
    {"OffsetPastSampleEnd.s3m", "channels 1 and 2 sound alike",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.99); }},
    // Its one channel plays from an offset where the sample is silent, and would sound if the
    // note without an instrument number started elsewhere.
    {"OxxMemory.s3m", "the song stays silent, where it sounds without its offsets",
     [](const Played& played) {
       std::vector<std::uint8_t> without = played.bytes;
       // The one pattern, from its pointer after the order list and the instruments' pointers.
       const auto word = [&](std::size_t at) { return std::size_t{without[at]} | std::size_t{without[at + 1]} << 8; };
       const std::size_t pattern = 16 * word(0x60 + word(0x20) + 2 * word(0x22));
       int offsets = 0;
       for (std::size_t i = pattern + 2; i + 1 < std::min(without.size(), pattern + 2 + word(pattern)); ++i) {
         if (without[i] == Command('O') && without[i + 1] == 0x16) without[i] = 0, ++offsets;
       }
       EXPECT_EQ(offsets, 2);
       return ExpectSilentBeside(RenderAll(played.bytes), RenderAll(without), 0.02) + "the song without offsets";
     }},
    {"OxxMemoryWithRetrig.s3m", "channels 1 and 2 sound alike",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.999); }},
    {"ParamMemory.s3m", "channels 1 and 2 sound alike",
     [](const Played& played) {
       return ExpectLevelsAgree(played.bytes, 1, 2, 0.999) + ExpectPeriodsEqual(played, 1, 2);
     }},
    // Channel 2 plays Scream Tracker's recording, then for the tick delays, which Scream Tracker
    // lacks, Impulse Tracker's.
    {"PatternDelays.s3m",
     "channel 1 sounds as the recordings on channel 2: a row's first row delay counts, its tick delays add up",
     [](const Played& played) {
       const double seconds = static_cast<double>(played.pass.Frames) / kOutputRate;
       EXPECT_NEAR(seconds, 6.62, 0.005);
       return ExpectLevelsAgree(played.bytes, 1, 2, 0.99) + Show("; a pass of %.3f s", seconds);
     }},
    {"PatternDelaysRetrig.s3m", "channel 5 sounds as Scream Tracker's recording on channel 4",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 5, 4, 0.99); }},
    {"PeriodLimit.s3m", "channels 1 and 2 sound alike, in pitch too",
     [](const Played& played) {
       return ExpectLevelsAgree(played.bytes, 1, 2, 0.999) + "; " +
              ExpectPitchesAgree(RenderAlone(played.bytes, 0), RenderAlone(played.bytes, 1),
                                 MiddlesOfRows(played, 0, 13), 400, 800, 0.002);
     }},
    // Scream Tracker's recording on channel 2 ends on row 40.
    {"PeriodLimitUpper.s3m", "channel 1 plays the pitches of Scream Tracker's recording on channel 2, tick by tick",
     [](const Played& played) {
       return ExpectPitchesAgree(RenderAlone(played.bytes, 0), RenderAlone(played.bytes, 1),
                                 TicksOfRows(played, 0, 39, 100), 60, 300, 0.003);
     }},
    // The pitches are taken as the song and the recording start, together: the arpeggios' ticks,
    // left out of the comparison, would otherwise pull the two a tick apart. Those of the tone
    // portamentos are taken on the row right after an arpeggio only, as later on the slide passes
    // where the pitch measured of the pulse could be either of two octaves.
    {"PortaAfterArp.s3m",
     "channel 1 sounds as Scream Tracker's recording on channel 2: a slide after an arpeggio starts from its last "
     "note, a tone portamento right after one from the note before it",
     [](const Played& played) {
       int row = -1;
       std::uint8_t before = 0, now = 0;
       const Spans slides = TicksWhere(played, 40, [&](const Song& s) {
         const bool first = std::exchange(row, s.Row) != s.Row;
         if (first) before = std::exchange(now, s.Channels[0].LastEffect);
         return now == Command('F') || (now == Command('G') && before == Command('J') && !first);
       });
       const PitchAgreement pitch =
           PitchesAt(RenderAlone(played.bytes, 0), RenderAlone(played.bytes, 1), slides, 0, 100, 450);
       return ExpectLevelsAgree(played.bytes, 1, 2, 0.99) + "; the slides' " +
              ExpectPitchAgreement(pitch, slides.size(), 0.01);
     }},
    {"PortaSmpChange.s3m", "channels 1 and 2 sound alike",
     [](const Played& played) {
       return ExpectLevelsAgree(played.bytes, 1, 2, 0.999) + ExpectPeriodsEqual(played, 1, 2);
     }},
    {"RetrigAfterNoteCut.s3m", "channels 1 and 2 sound alike",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.999); }},
    // Channel 1 plays AdLib notes up to row 8, which the recording holds too but the engine leaves
    // silent: channel 2 and the recording are compared from row 8 on, where channel 2 starts.
    {"RetrigSlide.s3m", "channel 2 sounds as Scream Tracker's recording on channel 3",
     [](const Played& played) {
       const Agreement agreement =
           LevelsAgree(RenderAlone(played.bytes, 1), RenderAlone(played.bytes, 2), played.FrameOf(0, 8));
       EXPECT_GE(agreement.r, 0.99);
       return Show("levels of channels 2 and 3 from row 8: r = %.4f at %+.0f ms", agreement.r,
                   1000.0 * static_cast<double>(agreement.shift) / kOutputRate);
     }},
    {"TonePortamentoWithAdlibNote.s3m", "an AdLib song: it loads and plays silent", ExpectSilentSynth},
    {"VibratoTypeChange.s3m", "the two channels cancel out",
     [](const Played& played) { return ExpectChannelsCancel(played.bytes, 1, 0.01); }},
    // weirdloop.s3m is left out: Scream Tracker's versions play it differently, and the engine
    // does not play the "1, then 4 2 1 2 over and over" its description gives.
};

TEST(S3mCorpus, TestCasesPlayAsTheirDescriptionsSay) {
  if (!std::filesystem::is_directory(kCases)) GTEST_SKIP() << "no S3M test cases in " << kCases;
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.expectation);
    const Played played = Read(kCases, c.file);
    if (played.rows.empty()) continue;
    EXPECT_NE(played.rules & kScreamTrackerRules, 0);
    std::printf("%-38s %s\n", c.file, c.check(played).c_str());
  }
}

}  // namespace
}  // namespace player::test
