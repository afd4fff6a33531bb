// The script of the song API fuzz target (fuzz/song_api_fuzz.cpp), which its seeds are written
// in: the last bytes of an input, after the module they play.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// 4 bytes of options at open, then kCalls calls of 4 bytes: the kind, then three argument
// bytes a, b and c.
inline constexpr std::size_t kCalls = 16;
inline constexpr std::size_t kScriptBytes = 4 + 4 * kCalls;

// The kinds of call, chosen by the first byte % kCount, each with what its argument bytes mean
// (WildIndex, RenderCount and SeekTarget are in fuzz/song_api_fuzz.cpp).
enum class Call : std::uint8_t {
  kRender16,      // count from a and b (RenderCount)
  kRenderFloat,   // the same, in float
  kSeekFrame,     // target from a, b and c (SeekTarget)
  kSeekRow,       // order WildIndex(a), row WildIndex(b)
  kSetVolume,     // a below 64: 0; else a % 26, or from 192 on WildIndex(b) over 26
  kSetEnding,     // ending a % 4 (3 is none), passes WildIndex(b) over 4
  kMuteChannel,   // channel WildIndex(a), b below 240: mute b & 1, else b - 238 (none)
  kGetInfo,       // again, the same as at open
  kGetChannel,    // channel WildIndex(a)
  kGetCell,       // pattern WildIndex(a), row WildIndex(b), channel WildIndex(c)
  kOrderPattern,  // order WildIndex(a) and pattern WildIndex(b) for XmcuePatternRows
  kNames,         // instrument WildIndex(a), sample WildIndex(b)
  kBadPointer,    // a % 8 chooses a NULL pointer or a negative count (BadPointerCall)
  kRowFrame,      // order WildIndex(a), row WildIndex(b); then a seek there and a 1-frame render
  kCount,
};

}  // namespace fuzz
