// The corpus tests' measures (corpus_measures.h).
#include "engine/playback/corpus_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/device/player.h"
#include "engine/mix/mixer.h"
#include "engine/playback/sequencer.h"
#include "engine/song_api/renderer.h"
#include "engine/song_fixture.h"

namespace player::test {
namespace {

// How often the sound crosses its local mean (that of the 10 ms about it) in each millisecond: a
// rough measure of its pitch, good enough to line two renders up.
std::vector<double> CrossingsPerMillisecond(const std::vector<float>& mono) {
  // Frames per millisecond, 48 at 48000 Hz.
  constexpr std::size_t kMillisecond = kOutputRate / 1000;
  // Prefix sums, so each window's sum is one subtraction.
  std::vector<double> sums(mono.size() + 1);
  for (std::size_t i = 0; i < mono.size(); ++i) sums[i + 1] = sums[i] + mono[i];
  const auto above = [&](std::size_t i) {
    // The window is clipped at both ends of the sound, and the test compares sample × width with
    // the window's sum, avoiding a division.
    const std::size_t from = i > kWindow / 2 ? i - kWindow / 2 : 0;
    const std::size_t to = std::min(mono.size(), i + kWindow / 2);
    return mono[i] * static_cast<double>(to - from) > sums[to] - sums[from];
  };
  // A trailing partial millisecond is dropped.
  std::vector<double> crossings(mono.size() / kMillisecond);
  for (std::size_t i = 1; i < crossings.size() * kMillisecond; ++i) {
    if (above(i) != above(i - 1)) crossings[i / kMillisecond] += 1;
  }
  return crossings;
}

// The pass rendered at 48000 Hz with the channels `heard` picks heard, left and right added.
std::vector<float> RenderHearing(const std::vector<std::uint8_t>& bytes,
                                 const std::function<bool(std::uint32_t channel)>& heard) {
  Renderer renderer;
  RenderOptions options;
  // kStop makes the render end after the pass rather than loop.
  options.Ending = SongEnding::kStop;
  EXPECT_TRUE(renderer.Load(bytes.data(), bytes.size(), MusicFromMemory, options));
  for (std::uint32_t c = 0; c < renderer.module().ChannelCount; ++c) renderer.SetMuted(c, !heard(c));
  std::vector<float> mono;
  std::vector<std::int16_t> block(2 * kBlockFrames);
  // Renders until a call returns fewer frames than a block; that short block is the last.
  for (std::size_t frames = kBlockFrames; frames == kBlockFrames;) {
    frames = renderer.Render(block);
    for (std::size_t i = 0; i < frames; ++i) mono.push_back(float(block[2 * i]) + float(block[2 * i + 1]));
  }
  return mono;
}

}  // namespace

std::size_t Played::FrameOf(int order, int row) const {
  for (const RowStart& start : rows) {
    if (start.Order == order && start.Row == row) return static_cast<std::size_t>(start.Frame);
  }
  // Records a failure but returns frame 0 so callers can go on.
  ADD_FAILURE() << "the pass never plays " << order << ":" << row;
  return 0;
}

Played Read(const std::filesystem::path& folder, const std::string& file) {
  Played played;
  std::ifstream in(folder / file, std::ios::binary);
  played.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const LoadedSong loaded = LoadModule(played.bytes);
  EXPECT_TRUE(loaded.ok) << loaded.Refusal();
  // On a refused load only `bytes` is filled.
  if (!loaded.ok) return played;
  played.rules = loaded.module->Rules;
  // The callback gets &played.rows as its context and appends every RowStart the pass reports.
  played.pass = MeasurePass(
      *loaded.module, kOutputRate, kPassRowLimit,
      [](void* context, const RowStart& row) { static_cast<std::vector<RowStart>*>(context)->push_back(row); },
      &played.rows);
  return played;
}

std::string RowTrace(const Played& played) {
  std::string trace;
  for (std::size_t i = 0; i < played.rows.size(); ++i) {
    const RowStart& row = played.rows[i];
    // Extends over rows that follow in the same order, one apart; for example, 0:0, 0:1, 0:2, 1:0
    // trace as "0:0-2 1:0".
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

std::vector<float> RenderAlone(const std::vector<std::uint8_t>& bytes, std::uint32_t channel) {
  return RenderHearing(bytes, [&](std::uint32_t c) { return c == channel; });
}

std::vector<float> RenderAll(const std::vector<std::uint8_t>& bytes) {
  return RenderHearing(bytes, [](std::uint32_t) { return true; });
}

double Level(const std::vector<float>& mono, std::ptrdiff_t from, std::size_t count) {
  double sum = 0;
  for (std::ptrdiff_t i = from; i < from + static_cast<std::ptrdiff_t>(count); ++i) {
    // Samples outside `mono` count as zero but still count in the divisor, so a window hanging off
    // either end reads quieter.
    if (i >= 0 && i < static_cast<std::ptrdiff_t>(mono.size())) sum += double(mono[i]) * mono[i];
  }
  return std::sqrt(sum / count);
}

double Pearson(const std::vector<double>& x, const std::vector<double>& y) {
  // Compares only the shorter length; a constant or empty side gives 0.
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

Agreement LevelsAgree(const std::vector<float>& a, const std::vector<float>& b, std::size_t from) {
  Agreement best;
  // Shifts b by up to 20 ms either way in 1 ms steps (960 frames at 48000 Hz); a tie keeps the
  // earlier shift.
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

std::optional<double> PeriodOf(std::span<const float> frames, int lo, int hi) {
  // Needs `hi` frames of lag plus at least 200 frames to correlate.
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
  // Too quiet to judge: mean energy under 1e4 per frame, an RMS below 100.
  if (e0 < 1e4 * static_cast<double>(n)) return std::nullopt;
  std::vector<double> c;
  for (int lag = lo; lag <= hi; ++lag) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += at(i) * at(i + static_cast<std::size_t>(lag));
    const double e = energy(static_cast<std::size_t>(lag));
    c.push_back(e > 0 ? sum / std::sqrt(e0 * e) : 0);
  }
  const double top = *std::max_element(c.begin(), c.end());
  // Without a correlation of at least 0.8 at some lag, no pitch is reported.
  if (top < 0.8) return std::nullopt;
  // A period is a peak that the correlation has come back to after falling away from it.
  double lowest = c[0];
  for (std::size_t i = 1; i + 1 < c.size(); ++i) {
    lowest = std::min(lowest, c[i]);
    if (lowest < 0.5 && c[i] >= 0.9 * top && c[i] >= c[i - 1] && c[i] >= c[i + 1]) {
      const double curve = c[i - 1] - 2 * c[i] + c[i + 1];
      // A parabola through the peak and its neighbours refines the lag; for example, 0.8, 1.0, 0.6
      // give a curve of -0.6 and an offset of -0.167.
      return lo + static_cast<double>(i) + (curve != 0 ? 0.5 * (c[i - 1] - c[i + 1]) / curve : 0);
    }
  }
  return std::nullopt;
}

PitchAgreement PitchesAt(const std::vector<float>& a, const std::vector<float>& b, const Spans& spans,
                         std::ptrdiff_t shift, int lo, int hi) {
  PitchAgreement agreement;
  agreement.shift = shift;
  for (const auto& [from, count] : spans) {
    const std::ptrdiff_t later = static_cast<std::ptrdiff_t>(from) + shift;
    // Spans whose shifted copy falls outside `b`, or that run past `a`, are skipped.
    if (later < 0 || from + count > a.size() || static_cast<std::size_t>(later) + count > b.size()) continue;
    const auto x = PeriodOf(std::span(a).subspan(from, count), lo, hi);
    const auto y = PeriodOf(std::span(b).subspan(static_cast<std::size_t>(later), count), lo, hi);
    // A pitch found on one side only is counted as one-sided, not compared.
    if (x.has_value() != y.has_value()) ++agreement.one_sided;
    if (!x || !y) continue;
    ++agreement.compared;
    // The worst relative period ratio; for example, 101 against 100 gives 0.01.
    agreement.worst = std::max(agreement.worst, std::abs(*x / *y - 1));
  }
  return agreement;
}

PitchAgreement PitchesAgree(const std::vector<float>& a, const std::vector<float>& b, const Spans& spans, int lo,
                            int hi) {
  const std::vector<double> x = CrossingsPerMillisecond(a);
  const std::vector<double> y = CrossingsPerMillisecond(b);
  constexpr std::ptrdiff_t kReach = 20;  // milliseconds
  std::ptrdiff_t best_shift = 0;
  // Below any Pearson value, so the first shift is always taken.
  double best = -2;
  for (std::ptrdiff_t shift = -kReach; shift <= kReach; ++shift) {
    std::vector<double> p, q;
    // Starting at kReach keeps at + shift from going negative; the counts are summed over 10 ms
    // groups.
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
  // The best shift is in milliseconds and is converted to frames for PitchesAt.
  return PitchesAt(a, b, spans, best_shift * static_cast<std::ptrdiff_t>(kOutputRate / 1000), lo, hi);
}

void EachTick(const Played& played, const std::function<void(const Song&, std::size_t frame)>& look) {
  LoadedSong loaded = LoadModule(played.bytes);
  ASSERT_TRUE(loaded.ok);
  Song& song = *loaded.song;
  std::size_t frame = 0;
  for (std::uint32_t rows = 0;;) {
    // Stops at the first row start after played.pass.Rows rows have begun, so exactly the measured
    // pass is replayed.
    if (song.Tick == 0 && rows++ == played.pass.Rows) return;
    SequenceTick(song, false);
    look(song, frame);
    // `frame` passed to `look` is the tick's first frame; it then advances by the tick's length.
    frame += song.TickFramesLeft;
    AdvanceVoices(song, song.TickFramesLeft);
  }
}

Spans TicksOfRows(const Played& played, int first, int last, std::size_t margin) {
  Spans ticks;
  std::size_t start = 0;
  int row = 0;
  EachTick(played, [&](const Song& s, std::size_t frame) {
    // `start` and `row` belong to the previous tick, so each tick is judged once the next one
    // begins. Rows of orders other than 0 are -1, the tick starting at frame 0 is never taken, and
    // ticks no longer than twice the margin are skipped.
    if (start != 0 && row >= first && row <= last && frame - start > 2 * margin) {
      ticks.push_back({start + margin, frame - start - 2 * margin});
    }
    start = frame;
    row = s.Order == 0 ? s.Row : -1;
  });
  return ticks;
}

std::int32_t Heard(const Channel& channel) { return channel.Period + channel.PeriodDelta; }

int PeriodsDiffer(const Played& played, std::uint32_t a, std::uint32_t b) {
  int differ = 0;
  EachTick(played, [&](const Song& s, std::size_t) { differ += Heard(s.Channels[a]) != Heard(s.Channels[b]) ? 1 : 0; });
  return differ;
}

std::string Show(const char* format, double a, double b, double c) {
  char text[160];
  // The text is cut at 159 characters.
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string ExpectLevelsAgree(const std::vector<std::uint8_t>& bytes, std::uint32_t a, std::uint32_t b, double least) {
  // Channels are numbered from 1 here and from 0 in the renderer.
  const Agreement agreement = LevelsAgree(RenderAlone(bytes, a - 1), RenderAlone(bytes, b - 1));
  EXPECT_GE(agreement.r, least) << "channels " << a << " and " << b;
  return Show("levels of channels %.0f and %.0f: r = %.4f", a, b, agreement.r) +
         Show(" at %+.0f ms", 1000.0 * static_cast<double>(agreement.shift) / kOutputRate);
}

std::string ExpectPeriodsEqual(const Played& played, std::uint32_t a, std::uint32_t b, int apart) {
  const int differ = PeriodsDiffer(played, a - 1, b - 1);
  EXPECT_EQ(differ, apart) << "ticks where channels " << a << " and " << b << " play different periods";
  return Show("; periods differ on %.0f ticks", differ);
}

std::string ExpectPitchesAgree(const std::vector<float>& a, const std::vector<float>& b, const Spans& spans, int lo,
                               int hi, double tolerance) {
  return ExpectPitchAgreement(PitchesAgree(a, b, spans, lo, hi), spans.size(), tolerance);
}

std::string ExpectPitchAgreement(const PitchAgreement& agreement, std::size_t spans, double tolerance) {
  // At least three quarters of the spans must have been compared; for example, 10 spans need 7.
  EXPECT_GE(agreement.compared, static_cast<int>(spans * 3 / 4));
  EXPECT_LE(agreement.worst, tolerance);
  EXPECT_EQ(agreement.one_sided, 0);
  return Show("pitch over %.0f spans, at most %.2f%% apart, %.0f with a pitch on one side only", agreement.compared,
              100 * agreement.worst, agreement.one_sided) +
         Show(" at %+.0f ms", 1000.0 * static_cast<double>(agreement.shift) / kOutputRate);
}

}  // namespace player::test
