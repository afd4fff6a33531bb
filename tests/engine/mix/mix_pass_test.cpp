// The mixer's portable and wide per-frame loops add exactly what the scalar loop adds and leave
// the same position and gains, over random passes of every kind, and read nothing outside the
// sample; the filtered loop adds and leaves what the resonant filter's definition says.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "engine/mix/cpu_features.h"
#include "engine/mix/mix_pass.h"
#include "engine/model/resonant_filter.h"
#include "engine/model/song.h"

namespace player {
namespace {

// A sample's slots (Data[-1] up to Data[last_slot]) placed against an inaccessible page, at the
// top of its own page or at the bottom, so that any read beyond them faults.
class GuardedSlots {
 public:
  GuardedSlots() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* map = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = static_cast<std::uint8_t*>(map);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + 2 * page_, page_, PROT_NONE);
  }
  ~GuardedSlots() { munmap(base_, 3 * page_); }
  GuardedSlots(const GuardedSlots&) = delete;
  GuardedSlots& operator=(const GuardedSlots&) = delete;

  // Room for `count` slots, Data[-1] first; returns Data.
  std::int16_t* Place(std::size_t count, bool at_top) {
    std::uint8_t* first = base_ + page_ + (at_top ? page_ - 2 * count : 0);
    return reinterpret_cast<std::int16_t*>(first) + 1;
  }
  std::size_t MaxSlots() const { return page_ / 2; }

 private:
  std::size_t page_;
  std::uint8_t* base_;
};

struct Pass {
  PassState state;
  std::uint32_t frames;
  bool ramp;
};

class RandomPasses {
 public:
  explicit RandomPasses(std::uint32_t seed) : random_(seed) {}

  std::uint64_t Below(std::uint64_t bound) { return bound == 0 ? 0 : random_() % bound; }

  // Frames of every kind: random, full-scale extremes side by side, slow waves.
  void FillFrames(std::int16_t* data, std::int32_t last_slot) {
    const std::uint64_t kind = Below(3);
    for (std::int32_t i = -1; i <= last_slot; ++i) {
      if (kind == 0) data[i] = static_cast<std::int16_t>(random_());
      if (kind == 1) data[i] = static_cast<std::int16_t>(Below(2) ? 32767 : -32768);
      if (kind == 2) data[i] = static_cast<std::int16_t>((i * 997) % 65536 - 32768);
    }
  }

  // A pass whose whole positions stay within Data[-1] .. Data[last_slot - 1].
  Pass Make(std::int32_t last_slot) {
    Pass pass{};
    const std::uint64_t room = std::uint64_t(last_slot + 1) << 32;  // from Data[-1] to Data[last_slot]
    std::uint64_t step = 0;
    switch (Below(5)) {
      case 0: step = Below(std::uint64_t{1} << 20); break;           // near the 40 Hz floor
      case 1: step = Below(std::uint64_t{1} << 32); break;           // below one frame
      case 2: step = (std::uint64_t{1} << 32) - Below(1000); break;  // just below one frame
      case 3: step = Below(std::uint64_t{4} << 32); break;           // up to four frames
      default: step = Below(std::uint64_t{40} << 32); break;         // up to 40 frames
    }
    const std::uint64_t most_frames = step == 0 ? 1024 : room / step;  // (frames - 1) x step < room
    pass.frames = static_cast<std::uint32_t>(1 + Below(std::min<std::uint64_t>(most_frames, Below(2) ? 1024 : 40)));
    const std::uint64_t span = (pass.frames - 1) * step;
    // The lowest position lies between Data[-1] and room - span above it.
    const std::uint64_t lowest = (std::uint64_t(-1) << 32) + Below(room - span);
    const bool backward = Below(2) != 0;
    pass.state.Position = backward ? lowest + span : lowest;
    pass.state.Step = backward ? 0 - step : step;

    // Gains within 16 bits over the whole pass, settled or ramping.
    pass.ramp = Below(2) != 0;
    auto gain16 = [this] {
      switch (Below(4)) {
        case 0: return std::int32_t{-32768} + static_cast<std::int32_t>(Below(3));
        case 1: return std::int32_t{32767} - static_cast<std::int32_t>(Below(3));
        case 2: return static_cast<std::int32_t>(Below(128 * 128 + 1)) - 127;
        default: return static_cast<std::int32_t>(Below(65536)) - 32768;
      }
    };
    auto ramp_step = [this, &pass](std::int32_t from, std::int32_t to) {
      return pass.frames < 2 ? 0 : (to - from) / static_cast<std::int32_t>(pass.frames - 1);
    };
    // One side silent, both alike (a voice in the middle), or any.
    pass.state.Left = gain16();
    const std::uint64_t sides = Below(4);
    pass.state.Right = sides == 0 ? 0 : sides == 1 ? pass.state.Left : gain16();
    if (pass.ramp) {
      pass.state.LeftStep = ramp_step(pass.state.Left, gain16());
      pass.state.RightStep = sides == 1 ? pass.state.LeftStep : ramp_step(pass.state.Right, gain16());
    }
    return pass;
  }

  // A pass through a forward loop inside Data[-1] .. Data[last_slot - 3] (last_slot at least
  // 6), turning back by the loop's length on each frame whose whole position has reached the
  // loop's end; the turns go to `turns`.
  Pass MakeTurning(std::int32_t last_slot, std::vector<LoopTurn>& turns) {
    Pass pass = Make(last_slot);
    const std::int64_t loop_start = -1 + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(last_slot) / 2));
    const std::int64_t most_length = last_slot - 3 - loop_start;
    const auto length = static_cast<std::uint32_t>(3 + Below(static_cast<std::uint64_t>(most_length - 2)));
    const std::uint64_t step = 1 + Below(Below(2) ? std::uint64_t{1} << 32 : std::uint64_t{2} << 32);
    pass.state.Step = step;
    pass.frames = static_cast<std::uint32_t>(2 + Below(Below(2) ? 1023 : 60));
    const std::uint64_t start = static_cast<std::uint64_t>(loop_start) << 32;
    pass.state.Position = start + Below(std::uint64_t{length} << 32);
    turns.clear();
    std::uint64_t position = pass.state.Position;
    for (std::uint32_t frame = 0; frame < pass.frames; ++frame, position += step) {
      if (static_cast<std::int64_t>(position - start) >= static_cast<std::int64_t>(std::uint64_t{length} << 32)) {
        turns.push_back({frame, length});
        position -= std::uint64_t{length} << 32;
      }
    }
    if (pass.ramp) {
      const auto frames = static_cast<std::int32_t>(pass.frames);
      pass.state.LeftStep = (static_cast<std::int32_t>(Below(65536)) - 32768 - pass.state.Left) / frames;
      pass.state.RightStep = (static_cast<std::int32_t>(Below(65536)) - 32768 - pass.state.Right) / frames;
    }
    return pass;
  }

  // A filter of any cutoff and resonance at any rate, with any history.
  FilterState Filter() {
    Voice voice{};
    SetFilter(voice, static_cast<std::int32_t>(Below(kFullCutoff + 1)), static_cast<std::int32_t>(Below(128)),
              static_cast<std::uint32_t>(8000 + Below(192000 - 8000 + 1)));
    return {voice.FilterA0, voice.FilterB0, voice.FilterB1, static_cast<std::int32_t>(random_()),
            static_cast<std::int32_t>(Below(2) ? random_() : Below(1 << 20))};
  }

  std::vector<std::int32_t> Sums(std::uint32_t frames) {
    std::vector<std::int32_t> sums(2 * std::size_t{frames});
    for (std::int32_t& sum : sums) sum = static_cast<std::int32_t>(random_());
    return sums;
  }

 private:
  std::mt19937_64 random_;
};

// Small samples in most rounds, where passes meet the sample's ends; up to a page in some.
std::size_t MostSlots(int round, const GuardedSlots& slots) { return round % 8 == 0 ? slots.MaxSlots() : 64; }

// A round's sample of at least `least` slots, filled, at the top of its page in even rounds
// and at the bottom in odd ones.
struct RoundSample {
  std::int16_t* data;
  std::int32_t last_slot;
};

RoundSample PlaceSample(int round, std::size_t least, GuardedSlots& slots, RandomPasses& random) {
  const std::size_t count = least + random.Below(MostSlots(round, slots) - least + 1);
  const auto last_slot = static_cast<std::int32_t>(count - 2);
  std::int16_t* data = slots.Place(count, round % 2 == 0);
  random.FillFrames(data, last_slot);
  return {data, last_slot};
}

using WideForm = bool (*)(const std::int16_t*, std::int32_t, std::int32_t*, std::uint32_t, PassState&, LoopTurns);

struct Form {
  const char* name;
  bool available;
  WideForm mix;
};

// The portable form as a form that serves every pass; it reads only the frames the scalar
// loop reads, whatever the slots beyond.
bool Portable(const std::int16_t* data, std::int32_t, std::int32_t* out, std::uint32_t frames, PassState& pass,
              LoopTurns turns) {
  MixPassPortable(data, out, frames, pass.LeftStep != 0 || pass.RightStep != 0, pass, turns);
  return true;
}

std::vector<Form> WideForms() { return {{"AVX2", HasAvx2(), MixPassAvx2}, {"AVX-512", HasAvx512(), MixPassAvx512}}; }

std::vector<Form> AllForms() {
  std::vector<Form> forms = WideForms();
  forms.insert(forms.begin(), {"portable", true, Portable});
  return forms;
}

TEST(MixPass, ThePortableAndWideFormsAddExactlyWhatTheScalarLoopAdds) {
  GuardedSlots slots;
  for (const Form& form : AllForms()) {
    if (!form.available) {
      std::cout << "the processor has no " << form.name << "; that form is not checked\n";
      continue;
    }
    RandomPasses random(20261213);
    for (int round = 0; round < 20000; ++round) {
      const auto [data, last_slot] = PlaceSample(round, 2, slots, random);
      const Pass pass = random.Make(last_slot);

      const std::vector<std::int32_t> before = random.Sums(pass.frames);
      std::vector<std::int32_t> scalar = before;
      std::vector<std::int32_t> wide = before;
      PassState scalar_state = pass.state;
      PassState wide_state = pass.state;
      MixPassScalar(data, scalar.data(), pass.frames, pass.ramp, scalar_state);
      ASSERT_TRUE(form.mix(data, last_slot, wide.data(), pass.frames, wide_state, {}))
          << form.name << " round " << round;
      ASSERT_EQ(wide, scalar) << form.name << " round " << round << ", " << pass.frames << " frames";
      ASSERT_EQ(wide_state.Position, scalar_state.Position) << form.name << " round " << round;
      ASSERT_EQ(wide_state.Left, scalar_state.Left) << form.name << " round " << round;
      ASSERT_EQ(wide_state.Right, scalar_state.Right) << form.name << " round " << round;
    }
  }
}

// A pass through a short forward loop turns back at the loop's end several times; it must add
// what the scalar loop adds in passes between the turns, each turn landing inside a group of
// frames or at its edge.
TEST(MixPass, EveryFormTurnsBackAsPassesBetweenTheTurnsWould) {
  GuardedSlots slots;
  RandomPasses random(20261214);
  for (int round = 0; round < 20000; ++round) {
    const auto [data, last_slot] = PlaceSample(round, 8, slots, random);
    std::vector<LoopTurn> turns;
    const Pass pass = random.MakeTurning(last_slot, turns);

    const std::vector<std::int32_t> before = random.Sums(pass.frames);
    std::vector<std::int32_t> scalar = before;
    PassState scalar_state = pass.state;
    std::uint32_t done = 0;
    for (const LoopTurn& turn : turns) {
      MixPassScalar(data, scalar.data() + 2 * std::size_t{done}, turn.Frame - done, pass.ramp, scalar_state);
      scalar_state.Position -= std::uint64_t{turn.Back} << 32;
      done = turn.Frame;
    }
    MixPassScalar(data, scalar.data() + 2 * std::size_t{done}, pass.frames - done, pass.ramp, scalar_state);

    for (const Form& form : AllForms()) {
      if (!form.available) continue;
      std::vector<std::int32_t> sums = before;
      PassState state = pass.state;
      const LoopTurns pass_turns{turns.data(), static_cast<std::uint32_t>(turns.size())};
      ASSERT_TRUE(form.mix(data, last_slot, sums.data(), pass.frames, state, pass_turns)) << form.name;
      ASSERT_EQ(sums, scalar) << form.name << " round " << round << ", " << pass.frames << " frames, " << turns.size()
                              << " turns";
      ASSERT_EQ(state.Position, scalar_state.Position) << form.name << " round " << round;
      ASSERT_EQ(state.Left, scalar_state.Left) << form.name << " round " << round;
      ASSERT_EQ(state.Right, scalar_state.Right) << form.name << " round " << round;
    }
  }
}

// The filtered loop by its definition (resonant_filter.h), frame by frame: interpolated as the
// scalar loop interpolates, through the filter, then scaled by the gains as the scalar loop
// scales; without sums only the position, the gains and the filter move on.
void DefinedFilteredPass(const std::int16_t* data, std::int32_t* out, const Pass& pass, PassState& state,
                         FilterState& filter, const std::vector<LoopTurn>& turns) {
  std::size_t next = 0;
  for (std::uint32_t i = 0; i < pass.frames; ++i) {
    for (; next < turns.size() && turns[next].Frame == i; ++next) state.Position -= std::uint64_t{turns[next].Back} << 32;
    const std::int64_t whole = static_cast<std::int32_t>(state.Position >> 32);
    const std::int64_t s0 = data[whole];
    const std::int64_t s1 = data[whole + 1];
    const std::int64_t x = s0 * 64 + (((s1 - s0) * (static_cast<std::uint32_t>(state.Position) >> 1)) >> 25);
    const std::int64_t y =
        (filter.A0 * x * (1 << (kFilterHistoryShift - 6)) + std::int64_t{filter.B0} * filter.Y1 +
         std::int64_t{filter.B1} * filter.Y2 + (1 << (kFilterShift - 1))) >>
        kFilterShift;
    filter.Y2 = filter.Y1;
    filter.Y1 = static_cast<std::int32_t>(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX));
    const std::int64_t value = (y + (1 << (kFilterHistoryShift - 7))) >> (kFilterHistoryShift - 6);
    if (out != nullptr) {
      for (const auto& [sum, gain] : {std::pair{&out[2 * i], state.Left}, std::pair{&out[2 * i + 1], state.Right}}) {
        const std::int64_t product = value * gain;
        const auto reduced = static_cast<std::int32_t>((product >> 6) + (product < 0 ? 1 : 0));
        *sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(*sum) + static_cast<std::uint32_t>(reduced >> 1));
      }
    }
    if (pass.ramp) {
      state.Left = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.Left) + state.LeftStep);
      state.Right = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.Right) + state.RightStep);
    }
    state.Position += state.Step;
  }
}

// A voice that plays through its filter takes the one filtered loop on every processor, whose
// interpolation goes ahead of the filter in blocks: over random passes, with turns and without,
// heard and unheard, and random filters (the runaway ones too, whose history clips), it adds and
// leaves what the definition says.
TEST(MixPass, TheFilteredLoopAddsWhatTheFiltersDefinitionSays) {
  GuardedSlots slots;
  RandomPasses random(20261215);
  for (int round = 0; round < 20000; ++round) {
    const auto [data, last_slot] = PlaceSample(round, 8, slots, random);
    std::vector<LoopTurn> turns;
    const Pass pass = round % 3 == 0 ? random.MakeTurning(last_slot, turns) : random.Make(last_slot);
    const FilterState filter = random.Filter();
    const bool heard = round % 4 != 0;

    const std::vector<std::int32_t> before = random.Sums(pass.frames);
    std::vector<std::int32_t> defined = before;
    PassState defined_state = pass.state;
    FilterState defined_filter = filter;
    DefinedFilteredPass(data, heard ? defined.data() : nullptr, pass, defined_state, defined_filter, turns);

    std::vector<std::int32_t> sums = before;
    PassState state = pass.state;
    FilterState mixed_filter = filter;
    MixFilteredPass(data, heard ? sums.data() : nullptr, pass.frames, pass.ramp, state, mixed_filter,
                    {turns.data(), static_cast<std::uint32_t>(turns.size())});
    ASSERT_EQ(sums, defined) << "round " << round << ", " << pass.frames << " frames, " << turns.size() << " turns";
    ASSERT_EQ(state.Position, defined_state.Position) << "round " << round;
    ASSERT_EQ(state.Left, defined_state.Left) << "round " << round;
    ASSERT_EQ(state.Right, defined_state.Right) << "round " << round;
    ASSERT_EQ(mixed_filter.Y1, defined_filter.Y1) << "round " << round;
    ASSERT_EQ(mixed_filter.Y2, defined_filter.Y2) << "round " << round;
  }
}

TEST(MixPass, GainsBeyond16BitsLeaveThePassToTheScalarLoop) {
  std::vector<std::int16_t> slots(40, 1000);
  const std::int16_t* data = slots.data() + 1;
  struct Case {
    std::int32_t left;
    std::int32_t left_step;
    std::uint32_t frames;
  };
  const Case cases[] = {
      {32768, 0, 16},    // settled above the range
      {-32769, 0, 16},   // below it
      {32000, 100, 16},  // a ramp that leaves the range on frame 8
      {0, -3000, 16},    // a ramp down that leaves it on frame 11
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> portable(2 * c.frames, 7);
    std::vector<std::int32_t> scalar(2 * c.frames, 7);
    PassState portable_state{0, std::uint64_t{1} << 31, c.left, 0, c.left_step, 0};
    PassState scalar_state = portable_state;
    MixPassPortable(data, portable.data(), c.frames, c.left_step != 0, portable_state);
    MixPassScalar(data, scalar.data(), c.frames, c.left_step != 0, scalar_state);
    EXPECT_EQ(portable, scalar) << c.left << " + " << c.left_step;
    EXPECT_EQ(portable_state.Left, scalar_state.Left) << c.left << " + " << c.left_step;
  }
  for (const Form& form : WideForms()) {
    for (const Case& c : cases) {
      std::vector<std::int32_t> sums(2 * c.frames, 7);
      PassState state{0, std::uint64_t{1} << 31, c.left, 0, c.left_step, 0};
      EXPECT_FALSE(form.mix(data, 37, sums.data(), c.frames, state, {}))
          << form.name << " " << c.left << " + " << c.left_step;
      EXPECT_EQ(sums, std::vector<std::int32_t>(2 * c.frames, 7));
      EXPECT_EQ(state.Position, 0u);
    }
  }
}

}  // namespace
}  // namespace player
