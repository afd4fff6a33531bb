// OpenMPT's MOD test cases (../shared/corpus/mod), each played and measured against what its
// description in README.txt says ProTracker does. In most of them one channel plays the test and
// another the right result: the same commands written another way, or ProTracker's own output
// recorded into a sample. The others must fall silent somewhere, keep in tune, or play a given
// sequence of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/device/player.h"
#include "engine/mix/mixer.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/song_length.h"
#include "engine/song_api/renderer.h"
#include "engine/song_fixture.h"

namespace player::test {
namespace {

const std::filesystem::path kCases = std::filesystem::path(XMCUE_CORPUS_DIR) / "mod";

constexpr std::size_t kWindow = kOutputRate / 100;  // the 10 ms over which a level is taken

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;  // first frame and frames of each

// One pass of a test case, its bytes and the rows it plays with the frame each starts at.
struct Played {
  std::vector<std::uint8_t> bytes;
  std::vector<RowStart> rows;
  PassLength pass;

  // The frame row `row` of order position `order` first starts at.
  std::size_t FrameOf(int order, int row) const {
    for (const RowStart& start : rows) {
      if (start.Order == order && start.Row == row) return static_cast<std::size_t>(start.Frame);
    }
    ADD_FAILURE() << "the pass never plays " << order << ":" << row;
    return 0;
  }
};

Played Read(const std::string& file) {
  Played played;
  std::ifstream in(kCases / file, std::ios::binary);
  played.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const LoadedSong loaded = LoadModule(played.bytes);
  EXPECT_TRUE(loaded.ok) << loaded.Refusal();
  if (!loaded.ok) return played;
  EXPECT_NE(loaded.module->Rules & kProTrackerRules, 0);
  played.pass = MeasurePass(
      *loaded.module, kOutputRate, kPassRowLimit,
      [](void* context, const RowStart& row) { static_cast<std::vector<RowStart>*>(context)->push_back(row); },
      &played.rows);
  return played;
}

// The rows of the pass, runs of rows in one pattern written as "order:first-last".
std::string RowTrace(const Played& played) {
  std::string trace;
  for (std::size_t i = 0; i < played.rows.size(); ++i) {
    const RowStart& row = played.rows[i];
    std::size_t last = i;
    while (last + 1 < played.rows.size() && played.rows[last + 1].Order == row.Order &&
           played.rows[last + 1].Row == played.rows[last].Row + 1) {
      ++last;
    }
    if (!trace.empty()) trace += ' ';
    trace += std::to_string(row.Order) + ":" + std::to_string(row.Row);
    if (last > i) trace += "-" + std::to_string(played.rows[last].Row);
    i = last;
  }
  return trace;
}

// The pass rendered at 48000 Hz with only `channel` heard, left and right added.
std::vector<float> RenderAlone(const std::vector<std::uint8_t>& bytes, std::uint32_t channel) {
  Renderer renderer;
  RenderOptions options;
  options.Ending = SongEnding::kStop;
  EXPECT_TRUE(renderer.Load(bytes.data(), bytes.size(), MusicFromMemory, options));
  for (std::uint32_t c = 0; c < renderer.module().ChannelCount; ++c) renderer.SetMuted(c, c != channel);
  std::vector<float> mono;
  std::vector<std::int16_t> block(2 * kBlockFrames);
  for (std::size_t frames = kBlockFrames; frames == kBlockFrames;) {
    frames = renderer.Render(block);
    for (std::size_t i = 0; i < frames; ++i) mono.push_back(float(block[2 * i]) + float(block[2 * i + 1]));
  }
  return mono;
}

// The RMS level of the frames from..from + count, 0 outside the render.
double Level(const std::vector<float>& mono, std::ptrdiff_t from, std::size_t count) {
  double sum = 0;
  for (std::ptrdiff_t i = from; i < from + static_cast<std::ptrdiff_t>(count); ++i) {
    if (i >= 0 && i < static_cast<std::ptrdiff_t>(mono.size())) sum += double(mono[i]) * mono[i];
  }
  return std::sqrt(sum / count);
}

double Pearson(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = std::min(x.size(), y.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) mx += x[i], my += y[i];
  mx /= n;
  my /= n;
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

struct Agreement {
  double r = -1;
  std::ptrdiff_t shift = 0;  // frames the second curve is taken later
};

// How alike two renders' level curves are, 10 ms a point, from `from` on: the best Pearson
// correlation with the second render shifted by up to 20 ms either way, in steps of 1 ms (a
// recording may start a little apart from the song).
Agreement LevelsAgree(const std::vector<float>& a, const std::vector<float>& b, std::size_t from = 0) {
  Agreement best;
  const std::ptrdiff_t reach = kOutputRate / 50;
  for (std::ptrdiff_t shift = -reach; shift <= reach; shift += kOutputRate / 1000) {
    std::vector<double> x, y;
    for (std::size_t at = from; at + kWindow <= std::min(a.size(), b.size()); at += kWindow) {
      x.push_back(Level(a, static_cast<std::ptrdiff_t>(at), kWindow));
      y.push_back(Level(b, static_cast<std::ptrdiff_t>(at) + shift, kWindow));
    }
    const double r = Pearson(x, y);
    if (r > best.r) best = {r, shift};
  }
  return best;
}

// The period in frames of the sound in `frames`, by its autocorrelation at lags lo..hi: the
// shortest lag whose correlation comes within 10% of the best after falling below half,
// refined between its neighbours. None for a sound that is silent, standing still or drifting
// (as a period of 0 leaves it) or hardly periodic.
std::optional<double> PeriodOf(std::span<const float> frames, int lo, int hi) {
  if (frames.size() < static_cast<std::size_t>(hi) + 200) return std::nullopt;
  const std::size_t n = frames.size() - static_cast<std::size_t>(hi);
  double mean = 0;
  for (const float frame : frames) mean += frame;
  mean /= static_cast<double>(frames.size());
  const auto at = [&](std::size_t i) { return frames[i] - mean; };
  const auto energy = [&](std::size_t from) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += at(from + i) * at(from + i);
    return sum;
  };
  const double e0 = energy(0);
  if (e0 < 1e4 * static_cast<double>(n)) return std::nullopt;
  std::vector<double> c;
  for (int lag = lo; lag <= hi; ++lag) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += at(i) * at(i + static_cast<std::size_t>(lag));
    const double e = energy(static_cast<std::size_t>(lag));
    c.push_back(e > 0 ? sum / std::sqrt(e0 * e) : 0);
  }
  const double top = *std::max_element(c.begin(), c.end());
  if (top < 0.8) return std::nullopt;
  // A period is a peak that the correlation has come back to after falling away from it.
  double lowest = c[0];
  for (std::size_t i = 1; i + 1 < c.size(); ++i) {
    lowest = std::min(lowest, c[i]);
    if (lowest < 0.5 && c[i] >= 0.9 * top && c[i] >= c[i - 1] && c[i] >= c[i + 1]) {
      const double curve = c[i - 1] - 2 * c[i] + c[i + 1];
      return lo + static_cast<double>(i) + (curve != 0 ? 0.5 * (c[i - 1] - c[i + 1]) / curve : 0);
    }
  }
  return std::nullopt;
}

struct PitchAgreement {
  int compared = 0;          // spans where both sounds have a pitch
  int one_sided = 0;         // spans where one has a pitch and the other none
  double worst = 0;          // the largest difference of pitch, as a fraction
  std::ptrdiff_t shift = 0;  // frames the second sound is taken later
};

PitchAgreement PitchesAt(const std::vector<float>& a, const std::vector<float>& b, const Spans& spans,
                         std::ptrdiff_t shift, int lo, int hi) {
  PitchAgreement agreement;
  agreement.shift = shift;
  for (const auto& [from, count] : spans) {
    const std::ptrdiff_t later = static_cast<std::ptrdiff_t>(from) + shift;
    if (later < 0 || from + count > a.size() || static_cast<std::size_t>(later) + count > b.size()) continue;
    const auto x = PeriodOf(std::span(a).subspan(from, count), lo, hi);
    const auto y = PeriodOf(std::span(b).subspan(static_cast<std::size_t>(later), count), lo, hi);
    if (x.has_value() != y.has_value()) ++agreement.one_sided;
    if (!x || !y) continue;
    ++agreement.compared;
    agreement.worst = std::max(agreement.worst, std::abs(*x / *y - 1));
  }
  return agreement;
}

// How often the sound crosses its local mean (that of the 10 ms about it) in each millisecond: a
// rough measure of its pitch, good enough to line two renders up.
std::vector<double> CrossingsPerMillisecond(const std::vector<float>& mono) {
  constexpr std::size_t kMillisecond = kOutputRate / 1000;
  std::vector<double> sums(mono.size() + 1);
  for (std::size_t i = 0; i < mono.size(); ++i) sums[i + 1] = sums[i] + mono[i];
  const auto above = [&](std::size_t i) {
    const std::size_t from = i > kWindow / 2 ? i - kWindow / 2 : 0;
    const std::size_t to = std::min(mono.size(), i + kWindow / 2);
    return mono[i] * static_cast<double>(to - from) > sums[to] - sums[from];
  };
  std::vector<double> crossings(mono.size() / kMillisecond);
  for (std::size_t i = 1; i < crossings.size() * kMillisecond; ++i) {
    if (above(i) != above(i - 1)) crossings[i / kMillisecond] += 1;
  }
  return crossings;
}

// Whether two renders play the same pitch over each of `spans` (first frame, frames), the second
// shifted by up to 20 ms either way to where its crossings follow the first's best (a recording
// may start a little apart from the song).
PitchAgreement PitchesAgree(const std::vector<float>& a, const std::vector<float>& b, const Spans& spans, int lo,
                            int hi) {
  const std::vector<double> x = CrossingsPerMillisecond(a);
  const std::vector<double> y = CrossingsPerMillisecond(b);
  constexpr std::ptrdiff_t kReach = 20;  // milliseconds
  std::ptrdiff_t best_shift = 0;
  double best = -2;
  for (std::ptrdiff_t shift = -kReach; shift <= kReach; ++shift) {
    std::vector<double> p, q;
    for (std::ptrdiff_t at = kReach; at + kReach + 10 < static_cast<std::ptrdiff_t>(std::min(x.size(), y.size()));
         at += 10) {
      double sum_x = 0, sum_y = 0;
      for (std::ptrdiff_t i = at; i < at + 10; ++i) sum_x += x[i], sum_y += y[i + shift];
      p.push_back(sum_x);
      q.push_back(sum_y);
    }
    const double r = Pearson(p, q);
    if (r > best) best = r, best_shift = shift;
  }
  return PitchesAt(a, b, spans, best_shift * static_cast<std::ptrdiff_t>(kOutputRate / 1000), lo, hi);
}

// Plays the pass tick by tick, the voices moving on between the ticks as a render moves them,
// and shows each tick to `look` once it is sequenced, with the frame it starts at.
void EachTick(const Played& played, const std::function<void(const Song&, std::size_t frame)>& look) {
  LoadedSong loaded = LoadModule(played.bytes);
  ASSERT_TRUE(loaded.ok);
  Song& song = *loaded.song;
  std::size_t frame = 0;
  for (std::uint32_t rows = 0;;) {
    if (song.Tick == 0 && rows++ == played.pass.Rows) return;
    SequenceTick(song, false);
    look(song, frame);
    frame += song.TickFramesLeft;
    AdvanceVoices(song, song.TickFramesLeft);
  }
}

// The ticks of rows first..last of order position 0, each without `margin` frames at either end.
Spans TicksOfRows(const Played& played, int first, int last, std::size_t margin) {
  Spans ticks;
  std::size_t start = 0;
  int row = 0;
  EachTick(played, [&](const Song& s, std::size_t frame) {
    if (start != 0 && row >= first && row <= last) ticks.push_back({start + margin, frame - start - 2 * margin});
    start = frame;
    row = s.Order == 0 ? s.Row : -1;
  });
  return ticks;
}

std::int32_t Heard(const Channel& channel) { return channel.Period + channel.PeriodDelta; }

// Counts the ticks on which two channels play different periods.
int PeriodsDiffer(const Played& played, std::uint32_t a, std::uint32_t b) {
  int differ = 0;
  EachTick(played, [&](const Song& s, std::size_t) { differ += Heard(s.Channels[a]) != Heard(s.Channels[b]) ? 1 : 0; });
  return differ;
}

// ProTracker's recordings in some cases were sampled at 22050 Hz, but the files play them at
// F-3 with finetune -2, at 21760 Hz, 1.3% slow and late by as much. At finetune -1 (22030 Hz)
// they keep time with the song.
std::vector<std::uint8_t> RecordingRetuned(std::vector<std::uint8_t> bytes, std::initializer_list<int> samples) {
  constexpr std::size_t kFinetuneAt = 20 + 24;  // after the title, in the sample's header
  for (const int sample : samples) bytes[kFinetuneAt + 30 * static_cast<std::size_t>(sample - 1)] = 0x0F;
  return bytes;
}

// Each case's measurement, the numbers that it found (printed, to follow how close the engine
// comes), and its checks.
struct CorpusCase {
  const char* file;
  const char* expectation;
  std::function<std::string(const Played&)> check;
};

std::string Show(const char* format, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Checks that channels `a` and `b` (counted from 1) sound alike.
std::string ExpectLevelsAgree(const std::vector<std::uint8_t>& bytes, std::uint32_t a, std::uint32_t b, double least) {
  const Agreement agreement = LevelsAgree(RenderAlone(bytes, a - 1), RenderAlone(bytes, b - 1));
  EXPECT_GE(agreement.r, least) << "channels " << a << " and " << b;
  return Show("levels of channels %.0f and %.0f: r = %.4f", a, b, agreement.r) +
         Show(" at %+.0f ms", 1000.0 * static_cast<double>(agreement.shift) / kOutputRate);
}

// Checks that channels `a` and `b` (counted from 1) play the same periods, on all ticks but
// `apart`.
std::string ExpectPeriodsEqual(const Played& played, std::uint32_t a, std::uint32_t b, int apart = 0) {
  const int differ = PeriodsDiffer(played, a - 1, b - 1);
  EXPECT_EQ(differ, apart) << "ticks where channels " << a << " and " << b << " play different periods";
  return Show("; periods differ on %.0f ticks", differ);
}

std::string ExpectPitchesAgree(const std::vector<float>& a, const std::vector<float>& b, const Spans& spans, int lo,
                               int hi, double tolerance) {
  const PitchAgreement agreement = PitchesAgree(a, b, spans, lo, hi);
  EXPECT_GE(agreement.compared, static_cast<int>(spans.size() * 3 / 4));
  EXPECT_LE(agreement.worst, tolerance);
  EXPECT_EQ(agreement.one_sided, 0);
  return Show("pitch over %.0f spans, at most %.2f%% apart, %.0f with a pitch on one side only", agreement.compared,
              100 * agreement.worst, agreement.one_sided) +
         Show(" at %+.0f ms", 1000.0 * static_cast<double>(agreement.shift) / kOutputRate);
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
    const Played played = Read(c.file);
    if (played.rows.empty()) continue;
    std::printf("%-24s %s\n", c.file, c.check(played).c_str());
  }
}

}  // namespace
}  // namespace player::test
