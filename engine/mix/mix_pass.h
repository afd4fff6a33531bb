// The mixer's per-frame loop: one pass of one voice added into the sums, with no test inside,
// in a portable form and in wider forms for processors that have them, all alike to the bit, and
// the loop of a voice that plays through its resonant filter.
#pragma once

#include <cstdint>

namespace player {

// What one pass works on: the position and gains it starts from and leaves behind.
struct PassState {
  std::uint64_t Position;  // 32.32 frames from Data[0], two's complement; arithmetic wraps
  std::uint64_t Step;      // added per frame; a backward pass adds the step's negation
  std::int32_t Left;       // gains, the target scale x 128
  std::int32_t Right;
  std::int32_t LeftStep;  // added to the gains per frame while a ramp runs, else 0
  std::int32_t RightStep;
};

// Where a forward loop turns back inside a pass: from frame `Frame` of the pass on, every
// whole position lies `Back` frames lower (wrapping at 32 bits); the fractions go on unchanged.
struct LoopTurn {
  std::uint32_t Frame;
  std::uint32_t Back;
};

// A pass's turns, in order of their frames (several may share one), each inside the pass:
// 0 < Frame < frames.
struct LoopTurns {
  const LoopTurn* Turn = nullptr;
  std::uint32_t Count = 0;
};

// Adds `frames` frames of the sample at `data` into the interleaved left and right sums at
// `out` and moves the position and gains on by as many frames. Each frame: the sample
// interpolated between the frames at and after the position (6 fractional bits), times each
// gain, scaled into the sums' unit; then the gains and the position step on, and the position
// turns back where `turns` say. The frames read are those the positions name; Data[last_slot]
// is the highest that may be read. Takes the widest form the processor has whose conditions
// the pass meets, else the portable one.
void MixPass(const std::int16_t* data, std::int32_t last_slot, std::int32_t* out, std::uint32_t frames, bool ramp,
             PassState& pass, LoopTurns turns = {});

// A voice's resonant filter through a pass: its coefficients, and its last two outputs, which the
// pass moves on (engine/model/resonant_filter.h holds the arithmetic).
struct FilterState {
  std::int32_t A0;
  std::int32_t B0;
  std::int32_t B1;
  std::int32_t Y1;
  std::int32_t Y2;
};

// MixPass for a voice that plays through its filter: each frame's interpolated sample goes
// through the filter before the gains. Without `out` nothing is added, but the filter runs all
// the same, so that its history comes out as if the frames had been heard. The filter makes each
// frame wait for the one before, so every processor takes the one loop, frame by frame.
void MixFilteredPass(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, bool ramp, PassState& pass,
                     FilterState& filter, LoopTurns turns = {});

// Whether a gain, and the gain a ramp reaches on the pass's last frame, lie within 16 bits, as
// the wide forms need; between them the gain moves in a straight line, so every frame's gain
// does too.
inline bool GainFits16(std::int32_t gain, std::int32_t step, std::uint32_t frames) {
  const std::int64_t last = gain + std::int64_t{step} * (std::int64_t{frames} - 1);
  return gain >= INT16_MIN && gain <= INT16_MAX && last >= INT16_MIN && last <= INT16_MAX;
}

// The forms on their own. The scalar form is the loop above frame by frame, without turns; the
// portable form serves every pass, four frames at a time where the processor's baseline
// vectors and the gains allow. The AVX2 and AVX-512 forms do nothing and return false when
// they cannot serve the pass: the processor lacks the instructions, or a gain of the pass lies
// beyond 16 bits (the channel-output step's gains never do).
void MixPassScalar(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, bool ramp, PassState& pass);
void MixPassPortable(const std::int16_t* data, std::int32_t* out, std::uint32_t frames, bool ramp, PassState& pass,
                     LoopTurns turns = {});
bool MixPassAvx2(const std::int16_t* data, std::int32_t last_slot, std::int32_t* out, std::uint32_t frames,
                 PassState& pass, LoopTurns turns = {});
bool MixPassAvx512(const std::int16_t* data, std::int32_t last_slot, std::int32_t* out, std::uint32_t frames,
                   PassState& pass, LoopTurns turns = {});

}  // namespace player
