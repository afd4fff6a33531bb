// Measures for the corpus tests, which play other trackers' test cases (../shared/corpus) and
// check each against what its description says the tracker does: how alike two channels sound,
// what pitch they play, which rows a pass plays, and what each tick leaves in the channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/output_format.h"
#include "engine/model/song.h"
#include "engine/playback/song_length.h"

namespace player::test {

inline constexpr std::size_t kWindow = kOutputRate / 100;  // the 10 ms over which a level is taken

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;  // first frame and frames of each

// One pass of a test case, its bytes and the rows it plays with the frame each starts at.
struct Played {
  std::vector<std::uint8_t> bytes;
  std::vector<RowStart> rows;
  PassLength pass;
  std::uint16_t rules = 0;  // the module's Rules

  // The frame row `row` of order position `order` first starts at.
  std::size_t FrameOf(int order, int row) const;
};

// Loads `file` of `folder`, which must load, and measures its pass; no rows when it fails.
Played Read(const std::filesystem::path& folder, const std::string& file);

// The rows of the pass, runs of rows in one pattern written as "order:first-last".
std::string RowTrace(const Played& played);

// The pass rendered at 48000 Hz with only `channel` heard, left and right added.
std::vector<float> RenderAlone(const std::vector<std::uint8_t>& bytes, std::uint32_t channel);

// The pass rendered at 48000 Hz with every channel heard, left and right added.
std::vector<float> RenderAll(const std::vector<std::uint8_t>& bytes);

// The RMS level of the frames from..from + count, 0 outside the render.
double Level(const std::vector<float>& mono, std::ptrdiff_t from, std::size_t count);

double Pearson(const std::vector<double>& x, const std::vector<double>& y);

struct Agreement {
  double r = -1;
  std::ptrdiff_t shift = 0;  // frames the second curve is taken later
};

// How alike two renders' level curves are, 10 ms a point, from `from` on: the best Pearson
// correlation with the second render shifted by up to 20 ms either way, in steps of 1 ms (a
// recording may start a little apart from the song).
Agreement LevelsAgree(const std::vector<float>& a, const std::vector<float>& b, std::size_t from = 0);

// The period in frames of the sound in `frames`, by its autocorrelation at lags lo..hi: the
// shortest lag whose correlation comes within 10% of the best after falling below half,
// refined between its neighbours. None for a sound that is silent, standing still or drifting
// (as a period of 0 leaves it) or hardly periodic.
std::optional<double> PeriodOf(std::span<const float> frames, int lo, int hi);

struct PitchAgreement {
  int compared = 0;          // spans where both sounds have a pitch
  int one_sided = 0;         // spans where one has a pitch and the other none
  double worst = 0;          // the largest difference of pitch, as a fraction
  std::ptrdiff_t shift = 0;  // frames the second sound is taken later
};

// Whether two renders play the same pitch over each of `spans` (first frame, frames), the second
// taken `shift` frames later.
PitchAgreement PitchesAt(const std::vector<float>& a, const std::vector<float>& b, const Spans& spans,
                         std::ptrdiff_t shift, int lo, int hi);

// Whether two renders play the same pitch over each of `spans` (first frame, frames), the second
// shifted by up to 20 ms either way to where its crossings follow the first's best (a recording
// may start a little apart from the song).
PitchAgreement PitchesAgree(const std::vector<float>& a, const std::vector<float>& b, const Spans& spans, int lo,
                            int hi);

// Plays the pass tick by tick, the voices moving on between the ticks as a render moves them,
// and shows each tick to `look` once it is sequenced, with the frame it starts at.
void EachTick(const Played& played, const std::function<void(const Song&, std::size_t frame)>& look);

// The ticks of rows first..last of order position 0, each without `margin` frames at either end
// (those no longer than that left out).
Spans TicksOfRows(const Played& played, int first, int last, std::size_t margin);

// The period a channel plays on this tick.
std::int32_t Heard(const Channel& channel);

// Counts the ticks on which two channels play different periods.
int PeriodsDiffer(const Played& played, std::uint32_t a, std::uint32_t b);

// Each case's measurement, the numbers that it found (printed, to follow how close the engine
// comes), and its checks.
struct CorpusCase {
  const char* file;
  const char* expectation;
  std::function<std::string(const Played&)> check;
};

std::string Show(const char* format, double a, double b = 0, double c = 0);

// Checks that channels `a` and `b` (counted from 1) sound alike.
std::string ExpectLevelsAgree(const std::vector<std::uint8_t>& bytes, std::uint32_t a, std::uint32_t b, double least);

// Checks that channels `a` and `b` (counted from 1) play the same periods, on all ticks but
// `apart`.
std::string ExpectPeriodsEqual(const Played& played, std::uint32_t a, std::uint32_t b, int apart = 0);

// Checks that two renders play the same pitch over at least three quarters of `spans`, at most
// `tolerance` apart, and that neither has a pitch where the other has none.
std::string ExpectPitchesAgree(const std::vector<float>& a, const std::vector<float>& b, const Spans& spans, int lo,
                               int hi, double tolerance);

// Checks that two renders compared over `spans` spans (PitchesAt, PitchesAgree) play the same
// pitch as ExpectPitchesAgree does.
std::string ExpectPitchAgreement(const PitchAgreement& agreement, std::size_t spans, double tolerance);

}  // namespace player::test
