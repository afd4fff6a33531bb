// The tables of the effects: the vibrato and tremolo sine and the volume changes of multi
// retrigger, each with the formula that makes it.
#include "engine/playback/effects.h"

namespace player {

// Entry i is 127 x sin(i x pi / 32), rounded half up: the first half of a sine cycle, which
// the oscillator negates for its second half.
const std::array<std::int32_t, 32> kVibratoSine = {
    0,   12,  25,  37,  49,  60,  71,  81, 90, 98, 106, 112, 117, 122, 125, 126,
    127, 126, 125, 122, 117, 112, 106, 98, 90, 81, 71,  60,  49,  37,  25,  12,
};

namespace {

// v / 2 and 3v / 2 round down (towards minus infinity), 2v / 3 truncates towards zero; every
// product wraps at 32 bits like the volume it comes from.
constexpr std::int32_t FloorHalf(std::int64_t value) { return Wrap32(value) >> 1; }

template <int kChange>
std::int32_t Plus(std::int32_t volume) {
  return Wrap32(std::int64_t{volume} + kChange);
}

}  // namespace

// Multi retrigger's volume change by the high nibble of its parameter (v is Volume). Op 0
// leaves the volume alone and does not flag it; op 8 flags it unchanged.
const std::array<RetrigVolumeChange, 16> kRetrigVolumeTable = {
    Plus<0>,                                                                // 0: v
    Plus<-1>,                                                               // 1: v - 1
    Plus<-2>,                                                               // 2: v - 2
    Plus<-4>,                                                               // 3: v - 4
    Plus<-8>,                                                               // 4: v - 8
    Plus<-16>,                                                              // 5: v - 16
    [](std::int32_t v) { return Wrap32(2 * std::int64_t{v}) / 3; },         // 6: 2v / 3
    [](std::int32_t v) { return FloorHalf(v); },                            // 7: v / 2
    Plus<0>,                                                                // 8: v
    Plus<1>,                                                                // 9: v + 1
    Plus<2>,                                                                // A: v + 2
    Plus<4>,                                                                // B: v + 4
    Plus<8>,                                                                // C: v + 8
    Plus<16>,                                                               // D: v + 16
    [](std::int32_t v) { return FloorHalf(Wrap32(3 * std::int64_t{v})); },  // E: 3v / 2
    [](std::int32_t v) { return Wrap32(2 * std::int64_t{v}); },             // F: 2v
};

}  // namespace player
