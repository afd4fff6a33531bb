// Volume and panning envelopes tick by tick: points, sustain, loop, loop over sustain, the end,
// broken shapes that must stay inside the instrument, and the jump to a given tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/playback/envelope.h"
#include "engine/model/song.h"

namespace player {
namespace {

// One envelope for MakeInstrument to write: the listed points fill the first slots, count, type,
// sustain and loop indexes are stored as given, and last_point places a value in slot 11 apart
// from the listed points.
struct Shape {
  std::vector<EnvelopePoint> points;  // the rest of the 12 stay zero unless `last_point` is set
  // Stored as given and never clamped here, so cases can pass 200 or 255 and check that the player
  // keeps to 12 points.
  std::uint8_t count;
  // Defaults to on, so every shape runs unless a test clears it, as the seek test's `off` shape
  // does with 0.
  std::uint8_t type = kEnvelopeOn;
  std::uint8_t sustain = 0;
  std::uint8_t loop_start = 0;
  std::uint8_t loop_end = 0;
  EnvelopePoint last_point{};  // point 11
};

// Builds a zeroed Instrument and writes the shape into the volume or the panning fields by `kind`;
// the other envelope stays all zero. The copy loop does not check bounds, so shape.points must
// hold at most kEnvelopePoints entries.
Instrument MakeInstrument(const Shape& shape, EnvelopeKind kind) {
  Instrument instrument{};
  EnvelopePoint* points = kind == EnvelopeKind::kVolume ? instrument.VolumeEnvelope : instrument.PanningEnvelope;
  for (std::size_t i = 0; i < shape.points.size(); ++i) points[i] = shape.points[i];
  // Slot 11 is overwritten only when last_point has a nonzero tick or value; otherwise it keeps
  // what the loop copied, so TwelveRising's point 11 at tick 11 with value 55 survives.
  points[kEnvelopePoints - 1] =
      shape.last_point.Tick || shape.last_point.Value ? shape.last_point : points[kEnvelopePoints - 1];
  if (kind == EnvelopeKind::kVolume) {
    instrument.VolumePoints = shape.count;
    instrument.VolumeType = shape.type;
    instrument.VolumeSustain = shape.sustain;
    instrument.VolumeLoopStart = shape.loop_start;
    instrument.VolumeLoopEnd = shape.loop_end;
  } else {
    instrument.PanningPoints = shape.count;
    instrument.PanningType = shape.type;
    instrument.PanningSustain = shape.sustain;
    instrument.PanningLoopStart = shape.loop_start;
    instrument.PanningLoopEnd = shape.loop_end;
  }
  return instrument;
}

// One parameterised run: which envelope, its shape, when the key is released, the value expected
// after each step, and whether the envelope ends as done.
struct RunCase {
  std::string name;
  EnvelopeKind kind;
  Shape shape;
  int key_off_at;                    // the step before which the key is released; -1 never
  std::vector<std::int32_t> values;  // the value after each step
  bool done;                         // whether the envelope stands on its last point afterwards
};

class EnvelopeRun : public ::testing::TestWithParam<RunCase> {};

// Runs StepEnvelope once per expected value. Flags is cleared before each step so the check sees
// only that step's change flag, which must be set on every step, even while the value holds.
TEST_P(EnvelopeRun, GivesTheValuesTickByTick) {
  const RunCase& c = GetParam();
  const Instrument instrument = MakeInstrument(c.shape, c.kind);
  Channel channel{};
  std::vector<std::int32_t> values;
  for (int step = 0; step < static_cast<int>(c.values.size()); ++step) {
    // KeyOff is set before step key_off_at and never cleared, so every later step also sees the
    // key released.
    if (step == c.key_off_at) channel.KeyOff = 1;
    channel.Flags = 0;
    StepEnvelope(channel, instrument, c.kind);
    const bool volume = c.kind == EnvelopeKind::kVolume;
    EXPECT_EQ(channel.Flags, volume ? kVolumeChanged : kPanningChanged);
    values.push_back(volume ? channel.VolEnvValue : channel.PanEnvValue);
  }
  EXPECT_EQ(values, c.values);
  // Done is checked only after the last step, so a case may pass through its last point and still
  // end not done when a loop takes it back.
  EXPECT_EQ(c.kind == EnvelopeKind::kVolume ? channel.VolEnvDone : channel.PanEnvDone, c.done ? 1 : 0);
}

constexpr auto kVolume = EnvelopeKind::kVolume;
constexpr auto kPanning = EnvelopeKind::kPanning;
// Both masks include kEnvelopeOn, so a shape that uses them also runs.
constexpr std::uint8_t kSustain = kEnvelopeOn | kEnvelopeSustain;
constexpr std::uint8_t kLoop = kEnvelopeOn | kEnvelopeLoop;

// Point i sits at tick i with value 5 i (0..55). With a count above 12, the values rise by 5 each
// step and stop at 55, which shows that only 12 points are read.
std::vector<EnvelopePoint> TwelveRising() {
  std::vector<EnvelopePoint> points;
  for (std::uint16_t i = 0; i < kEnvelopePoints; ++i) points.push_back({i, static_cast<std::uint16_t>(5 * i)});
  return points;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, EnvelopeRun,
    ::testing::Values(
        RunCase{"PointsThenDone",
                kVolume,
                {{{0, 0}, {4, 64}, {8, 32}}, 3},
                -1,
                {0, 16, 32, 48, 64, 56, 48, 40, 32, 32, 32},
                true},
        RunCase{"TwoPoints", kVolume, {{{0, 10}, {3, 40}}, 2}, -1, {10, 20, 30, 40, 40}, true},
        RunCase{"PanningEnvelope", kPanning, {{{0, 32}, {4, 0}}, 2}, -1, {32, 24, 16, 8, 0, 0}, true},
        RunCase{"SustainHoldsUntilKeyOff",
                kVolume,
                {{{0, 0}, {2, 64}, {4, 0}}, 3, kSustain, 1},
                6,
                {0, 32, 64, 64, 64, 64, 64, 32, 0, 0},
                true},
        RunCase{"SustainReleasedBeforeReached",
                kVolume,
                {{{0, 0}, {2, 64}, {4, 0}}, 3, kSustain, 1},
                1,
                {0, 32, 64, 32, 0},
                true},
        RunCase{"LoopNeverEnds",
                kVolume,
                {{{0, 0}, {2, 64}, {4, 32}}, 3, kLoop, 0, 1, 2},
                -1,
                {0, 32, 64, 48, 64, 48, 64, 48},
                false},
        RunCase{"LoopPassesOverSustainOnItsEnd",
                kVolume,
                {{{0, 0}, {2, 64}, {4, 32}}, 3, kLoop | kSustain, 2, 1, 2},
                -1,
                {0, 32, 64, 48, 64, 48, 64, 48},
                false},
        RunCase{"SustainOnLoopStartHolds",
                kVolume,
                {{{0, 0}, {2, 64}, {4, 32}}, 3, kLoop | kSustain, 1, 1, 2},
                -1,
                {0, 32, 64, 64, 64, 64},
                false},
        // Broken shapes: none reads outside the instrument, every value stays within 0..64.
        RunCase{"CountAbove12CountsAs12",
                kVolume,
                {TwelveRising(), 200},
                -1,
                {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 55, 55},
                true},
        RunCase{"LoopStartFrom12OnReadsPoint11",
                kVolume,
                {{{0, 0}, {2, 64}, {4, 32}}, 3, kLoop, 0, 20, 2, {9, 16}},
                -1,
                {0, 32, 64, 48, 16, 16, 16},
                false},
        RunCase{"SustainFrom12OnNeverHolds",
                kVolume,
                {{{0, 0}, {2, 64}, {4, 0}}, 3, kSustain, 12},
                -1,
                {0, 32, 64, 32, 0},
                true},
        RunCase{"TicksThatGoBackKeepTheValueInRange",
                kVolume,
                {{{0, 0}, {5, 64}, {3, 32}, {8, 0}}, 4},
                -1,
                {0, 12, 25, 38, 51, 64, 64, 64, 64},
                false},
        RunCase{"ValuesAbove64ReadAs64", kVolume, {{{0, 1000}, {4, 65535}}, 2}, -1, {64, 64, 64, 64, 64, 64}, true}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// Each shape runs for 5000 steps. The ASSERTs stop at the first value outside 0..64 and report its
// step. The last shape sets count 255, sustain 255 and loop 254..255, all past the 12 points.
TEST(EnvelopeRun, BrokenShapesStayWithin0To64ForLong) {
  const Shape shapes[] = {
      {{{0, 0}, {5, 64}, {3, 32}, {8, 0}}, 4},          // a segment running backwards
      {{{0, 64}, {0, 0}, {0, 64}}, 3, kLoop, 0, 0, 2},  // all points on one tick
      {{{10, 64}, {20, 0}}, 2},                         // first point after tick 0
      {{{0, 0}, {1, 64}}, 255, kLoop | kSustain, 255, 254, 255},
  };
  for (const Shape& shape : shapes) {
    const Instrument instrument = MakeInstrument(shape, kVolume);
    Channel channel{};
    // The accumulator starts at 70 shifted up by 16 bits, so the first step already starts from a
    // value above 64.
    channel.VolEnvAcc = 70 << 16;  // left over from an earlier note
    for (int step = 0; step < 5000; ++step) {
      StepEnvelope(channel, instrument, kVolume);
      ASSERT_GE(channel.VolEnvValue, 0) << "step " << step;
      ASSERT_LE(channel.VolEnvValue, 64) << "step " << step;
    }
  }
}

// A seek target tick and the done flag, tick, point index and value expected after
// SeekVolumeEnvelope.
struct SeekCase {
  std::uint32_t position;
  bool done;
  std::int32_t tick;
  std::int32_t point;
  std::int32_t value;
};

class SeekVolumeEnvelopeTest : public ::testing::TestWithParam<SeekCase> {};

// Rises 0 to 64 over ticks 0..4, falls to 32 at tick 8, then stays flat at 32 up to the last point
// at tick 16.
const Shape kSeekShape{{{0, 0}, {4, 64}, {8, 32}, {16, 32}}, 4};

// The channel starts done, with tick and point set to -7, so each case shows which fields the seek
// writes. Past tick 16, tick and point stay -7, while done and the value are still set.
TEST_P(SeekVolumeEnvelopeTest, StandsOnTheSegmentOfThePosition) {
  const SeekCase& c = GetParam();
  const Instrument instrument = MakeInstrument(kSeekShape, kVolume);
  Channel channel{};
  channel.VolEnvDone = 1;
  channel.VolEnvTick = -7;
  channel.VolEnvPoint = -7;
  SeekVolumeEnvelope(channel, instrument, c.position);
  EXPECT_EQ(channel.VolEnvDone, c.done ? 1 : 0);
  EXPECT_EQ(channel.VolEnvTick, c.tick);
  EXPECT_EQ(channel.VolEnvPoint, c.point);
  EXPECT_EQ(channel.VolEnvValue, c.value);
}

// Point is the end point of the segment that holds the position. Position 0 and position 4 both
// stand on point 1, and position 6 on point 2 with 64 + (32 - 64) × 2 / 4 = 48. Position 16 is
// still not done.
INSTANTIATE_TEST_SUITE_P(Positions, SeekVolumeEnvelopeTest,
                         ::testing::Values(SeekCase{0, false, 0, 1, 0}, SeekCase{2, false, 2, 1, 32},
                                           SeekCase{4, false, 4, 1, 64}, SeekCase{6, false, 6, 2, 48},
                                           SeekCase{12, false, 12, 3, 32}, SeekCase{16, false, 16, 3, 32},
                                           // Past the last point: done, on its value.
                                           SeekCase{17, true, -7, -7, 32}, SeekCase{255, true, -7, -7, 32}));

// After a seek to tick 6 (48), each step goes on from there: tick 7 gives 40, tick 8 gives 32, and
// the flat segment holds 32.
TEST(SeekVolumeEnvelope, RunsOnFromThePositionReached) {
  const Instrument instrument = MakeInstrument(kSeekShape, kVolume);
  Channel channel{};
  SeekVolumeEnvelope(channel, instrument, 6);
  std::vector<std::int32_t> values;
  for (int step = 0; step < 4; ++step) {
    StepEnvelope(channel, instrument, kVolume);
    values.push_back(channel.VolEnvValue);
  }
  EXPECT_EQ(values, (std::vector<std::int32_t>{40, 32, 32, 32}));
}

// With type 0 the seek leaves the volume value and point alone. With the envelope on, it writes
// only the volume fields: the panning value 20 and point 0 stay.
TEST(SeekVolumeEnvelope, LeavesAnEnvelopeThatIsOffAndThePanningAlone) {
  Shape off = kSeekShape;
  off.type = 0;
  const Instrument instrument = MakeInstrument(off, kVolume);
  Channel channel{};
  channel.VolEnvValue = 50;
  channel.PanEnvValue = 20;
  SeekVolumeEnvelope(channel, instrument, 6);
  EXPECT_EQ(channel.VolEnvValue, 50);
  EXPECT_EQ(channel.VolEnvPoint, 0);

  const Instrument on = MakeInstrument(kSeekShape, kVolume);
  SeekVolumeEnvelope(channel, on, 6);
  EXPECT_EQ(channel.VolEnvValue, 48);
  EXPECT_EQ(channel.PanEnvValue, 20);
  EXPECT_EQ(channel.PanEnvPoint, 0);
}

// Count 200 is read as 12 points, so position 200 is past point 11 at tick 11: the envelope is
// done at that point's value, 5 × 11 = 55.
TEST(SeekVolumeEnvelope, CountAbove12SeeksWithin12Points) {
  const Instrument instrument = MakeInstrument({TwelveRising(), 200}, kVolume);
  Channel channel{};
  SeekVolumeEnvelope(channel, instrument, 200);
  EXPECT_EQ(channel.VolEnvDone, 1);
  EXPECT_EQ(channel.VolEnvValue, 55);
}

}  // namespace
}  // namespace player
