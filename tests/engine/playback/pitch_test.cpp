// Note periods in the linear and the Amiga system, and the pitch tables against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/playback/pitch.h"
#include "engine/playback/pitch_tables.h"
#include "engine/model/song.h"

namespace player {
namespace {

// These are the values for Module::FrequencyFlags that choose the period system.
constexpr std::uint16_t kLinear = 1;
constexpr std::uint16_t kAmiga = 0;

TEST(PitchTables, AmigaTableHoldsItsFormula) {
  for (std::int32_t k = kAmigaTableFirst; k <= kAmigaTableLast; ++k) {
    // The divisor 1/12 is taken in float before it is widened, so it rounds as the table's own
    // values do. For k = 84 this gives 13.375 × 2^7 = 1712.
    const double expected = std::nearbyint(13.375 * std::exp2(k * static_cast<double>(1.0f / 12)));
    EXPECT_EQ(AmigaPeriod(k), static_cast<std::int32_t>(expected)) << "k " << k;
  }
  EXPECT_EQ(AmigaPeriod(84), 1712);  // note index 48
  // Below the table the period is 0, and above it the period stays at the table's last entry.
  EXPECT_EQ(AmigaPeriod(kAmigaTableFirst - 100), 0);
  EXPECT_EQ(AmigaPeriod(kAmigaTableLast + 100), AmigaPeriod(kAmigaTableLast));
}

TEST(PitchTables, AutoVibratoSineHoldsItsFormula) {
  for (std::size_t i = 0; i < AutoVibratoSine.size(); ++i) {
    // For i = 10, 64 × sin(10π/128) ≈ 15.55, which rounds half up to 16.
    const double expected = std::floor(64 * std::sin(static_cast<double>(i) * std::acos(-1.0) / 128) + 0.5);
    EXPECT_EQ(AutoVibratoSine[i], static_cast<std::int32_t>(expected)) << "i " << i;
  }
  EXPECT_EQ(AutoVibratoSine[10], 16);
  // These are the indices where rounding crosses from 62 to 63 and from 63 to 64. At i = 58 the
  // value is about 63.31, and at i = 59 it is about 63.52.
  EXPECT_EQ(AutoVibratoSine[55], 62);
  EXPECT_EQ(AutoVibratoSine[56], 63);
  EXPECT_EQ(AutoVibratoSine[58], 63);
  EXPECT_EQ(AutoVibratoSine[59], 64);
}

struct PeriodCase {
  std::uint16_t system;
  std::int32_t note;
  std::int8_t finetune;
  std::int32_t period;
};

Sample NumberedSample(std::uint16_t number) {
  Sample sample{};
  sample.Number = number;
  return sample;
}

// A song of a module in `system` whose sample 1 (`tuned`) plays at `finetune` in the song;
// `plain`, sample 0, at finetune 0.
struct FinetuneRig {
  // The song points at this module, so the module must live as long as the song.
  Module module{};
  std::unique_ptr<Song> song = std::make_unique<Song>();
  Sample tuned = NumberedSample(1);
  Sample plain{};

  FinetuneRig(std::uint16_t system, std::int8_t finetune) {
    module.FrequencyFlags = system;
    song->Module = &module;
    // Finetunes is indexed by Sample::Number. The array is value-initialised, so entry 0, the one
    // that plain reads, stays 0.
    song->Finetunes = std::make_unique<std::int8_t[]>(2);
    song->Finetunes[1] = finetune;
  }
};

class PeriodForNoteTest : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(PeriodForNoteTest, GivesThePeriodOfTheSystem) {
  const PeriodCase& c = GetParam();
  const FinetuneRig rig(c.system, c.finetune);
  EXPECT_EQ(PeriodForNote(*rig.song, c.note, rig.tuned), c.period);
}

// Worked values: on the linear system, 7680 − 64 × 48 = 4608, and finetune 127 takes 127 / 2 = 63
// more, giving 4545. Finetune −1 and finetune 3 truncate to 0 and to 1. Note 200 gives −5120 with
// no clamp. On the Amiga system, finetune 64 moves note 48 halfway from 1712 towards the next
// note.
INSTANTIATE_TEST_SUITE_P(
    Notes, PeriodForNoteTest,
    ::testing::Values(
        // Linear: 7680 - 64 n - finetune / 2 truncated towards zero.
        PeriodCase{kLinear, 48, 0, 4608}, PeriodCase{kLinear, 0, 0, 7680}, PeriodCase{kLinear, 95, 0, 1600},
        PeriodCase{kLinear, 48, -128, 4672}, PeriodCase{kLinear, 48, -1, 4608}, PeriodCase{kLinear, 48, 127, 4545},
        PeriodCase{kLinear, 48, 3, 4607}, PeriodCase{kLinear, -10, 0, 8320}, PeriodCase{kLinear, 200, 0, -5120},
        // Amiga: the table, moved towards the neighbouring note by finetune / 128.
        PeriodCase{kAmiga, 48, 0, 1712}, PeriodCase{kAmiga, 0, 0, 27392}, PeriodCase{kAmiga, 95, 0, 113},
        PeriodCase{kAmiga, 48, 127, 1617}, PeriodCase{kAmiga, 48, 64, 1664}, PeriodCase{kAmiga, 48, -1, 1712},
        PeriodCase{kAmiga, 48, -64, 1763}, PeriodCase{kAmiga, 48, -128, 1814}, PeriodCase{kAmiga, -128, 0, 44525680},
        PeriodCase{kAmiga, 250, 0, 0}, PeriodCase{kAmiga, -300, 0, 2134820758}));

TEST(PeriodForNote, AmigaFinetuneMinus128IsTheNoteBelow) {
  const FinetuneRig rig(kAmiga, -128);
  // Every note a cell, a relative note and an arpeggio can reach.
  for (std::int32_t note = -128; note <= 240; ++note) {
    // Finetune −128 must give exactly the period of the plain sample one note lower, across the
    // whole range of notes.
    EXPECT_EQ(PeriodForNote(*rig.song, note, rig.tuned), PeriodForNote(*rig.song, note - 1, rig.plain))
        << "note " << note;
  }
}

TEST(PeriodForNote, LinearFinetuneMinus128IsTheNoteBelow) {
  const FinetuneRig rig(kLinear, -128);
  // On the linear system only these five notes, spread across the range, are checked.
  for (std::int32_t note : {-128, 0, 48, 95, 222}) {
    EXPECT_EQ(PeriodForNote(*rig.song, note, rig.tuned), PeriodForNote(*rig.song, note - 1, rig.plain))
        << "note " << note;
  }
}

}  // namespace
}  // namespace player
