// Fuzz target: a module opened through the C song API of xmcue.h and driven by a script
// of calls (renders of odd sizes in 16-bit and float, seeks by frame and by row, volume, ending
// and mutes, every getter with good and wild indices), checking after each call what the header
// promises. Only the public header is used, as an application would use it.
//
// The rules: no crash and no sanitizer report. A render gives 0 to the frames asked for, all of
// them while the song loops for ever; once it gives fewer, XmcueState.Ended is 1 and renders give
// 0 until a seek. A bad argument gives XmcueBadArgument (NULL, 0) and changes
// nothing; good ones give XmcueOk and values in the header's ranges. Rendering after a frame seek
// gives what rendering from the start gives there, whatever came before the seek, and at the
// frame XmcueRowFrame gives, the song plays that row. At volume 0 every sample is 0.
//
// Input: the module is the whole input, so that a plain module is a seed as it stands; the
// script is its last 68 bytes (an input shorter than that reads as if preceded by zero bytes):
//   4 bytes of options at open: rate, volume, ending and passes, and whether to try a bad
//     option first (see ReadOptions);
//   16 calls of 4 bytes each: the kind, then three argument bytes (fuzz/song_script.h).
// Every input runs in well under a second: renders, frame seeks (the frames they move over) and
// the fresh songs they are compared with draw on one budget of three seconds of 48 kHz frames.
// A call that would overdraw it is cut short (a render) or left out (a seek).
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fuzz/song_script.h"
#include "engine/song_api/xmcue.h"

namespace {

using fuzz::Call;
using fuzz::kCalls;
using fuzz::kScriptBytes;

constexpr std::uint64_t kBudgetFrames = 3 * 48000;
constexpr std::int32_t kLongestRender = 4097;
// The longest a song rings out after its passes, as the header says.
constexpr std::uint64_t kRingOutSeconds = 3;

[[noreturn]] void BrokenRule(const char* format, std::va_list arguments) {
  std::fputs("broken rule: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  std::abort();
}

// Names the rule broken, in a line that says where and with which values, and aborts.
[[noreturn]] __attribute__((format(printf, 1, 2))) void Broken(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  BrokenRule(format, arguments);
}

__attribute__((format(printf, 2, 3))) void Check(bool holds, const char* format, ...) {
  if (holds) return;
  std::va_list arguments;
  va_start(arguments, format);
  BrokenRule(format, arguments);
}

// An index from one byte: its top three bits choose a kind, its low five bits a small number,
// so that good indices, the first bad ones and huge ones are all as likely.
std::uint32_t WildIndex(std::uint8_t byte, std::uint32_t count) {
  const std::uint32_t v = byte & 31u;
  switch (byte >> 5) {
    case 0: return v;
    case 1: return count > 0 ? v % count : 0;
    case 2: return count > 0 ? count - 1 - v % count : 0;
    case 3: return count + v;
    case 4: return count;
    case 5: return UINT32_MAX - v;
    case 6: return 0x80000000u + v;
    default: return 255 + v;  // around the largest row, order and instrument numbers
  }
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Frames for a render: sizes around the mixer's 1024-frame blocks, or any count below 4096.
std::int32_t RenderCount(std::uint8_t a, std::uint8_t b) {
  static constexpr std::int32_t kCounts[] = {1024, 1,    2,    7,    64,   333,  1000, 1023,
                                             0,    1025, 2047, 2048, 3000, 4095, 4096, kLongestRender};
  return (a & 0x80) != 0 ? (a & 0x7F) << 5 | (b & 31) : kCounts[a % 16];
}

struct OpenOptions {
  XmcueOptions Options;
  bool TryBadFirst = false;
  XmcueOptions Bad;
};

// Byte 0: the rate, one of a table, or with bit 6 of byte 3 any rate from bytes 0 and 1; byte 1:
// the volume, 25 less byte % 26; byte 2: the ending, % 3, and bits 2-3 the passes less 1; byte 3:
// bit 7 asks to open with a bad option first (bits 0-2 choose which), expecting XmcueBadArgument.
// Zero bytes, which end many modules, play at 48000 Hz, full volume, looping, in renders of 1024
// frames.
OpenOptions ReadOptions(const std::uint8_t* o) {
  static constexpr std::uint32_t kRates[] = {48000, 8001,  11025, 12345, 22050,  32000,  44100,  47999,
                                             8000,  48001, 88200, 96000, 176400, 191999, 192000, 30011};
  OpenOptions open;
  XmcueOptions& options = open.Options;
  options.Rate = (o[3] & 0x40) != 0 ? 8000 + (std::uint32_t{o[0]} << 8 | o[1]) * 2809u % 184001u : kRates[o[0] % 16];
  options.Volume = 25 - o[1] % 26u;
  options.Ending = o[2] % 3u;
  options.Passes = 1 + (o[2] >> 2 & 3u);
  open.TryBadFirst = (o[3] & 0x80) != 0;
  open.Bad = options;
  switch (o[3] & 7) {
    case 0: open.Bad.Rate = 7999; break;
    case 1: open.Bad.Rate = 192001; break;
    case 2: open.Bad.Rate = 0; break;
    case 3: open.Bad.Volume = 26; break;
    case 4: open.Bad.Volume = UINT32_MAX; break;
    case 5: open.Bad.Ending = 3; break;
    case 6: open.Bad.Ending = XmcueStop, open.Bad.Passes = 0; break;
    default: open.Bad.Ending = XmcueRingOut, open.Bad.Passes = 0; break;
  }
  return open;
}

const char* EndingName(std::uint32_t ending) {
  return ending == XmcueLoop ? "loop" : ending == XmcueStop ? "stop" : "ring out";
}

bool SameInfo(const XmcueInfo& a, const XmcueInfo& b) {
  return std::memcmp(a.Title, b.Title, sizeof a.Title) == 0 &&
         std::memcmp(a.Tracker, b.Tracker, sizeof a.Tracker) == 0 && a.Channels == b.Channels &&
         a.SongLength == b.SongLength && a.RestartPosition == b.RestartPosition && a.Patterns == b.Patterns &&
         a.Instruments == b.Instruments && a.Samples == b.Samples && a.LinearFrequencies == b.LinearFrequencies &&
         a.Speed == b.Speed && a.Tempo == b.Tempo && a.Rate == b.Rate && a.PassEnd == b.PassEnd &&
         a.RepeatOrder == b.RepeatOrder && a.RepeatRow == b.RepeatRow && a.PassFrames == b.PassFrames &&
         a.RepeatFrames == b.RepeatFrames;
}

bool SameState(const XmcueState& a, const XmcueState& b) {
  return a.Order == b.Order && a.Pattern == b.Pattern && a.Row == b.Row && a.Tick == b.Tick && a.Speed == b.Speed &&
         a.Tempo == b.Tempo && a.Frame == b.Frame && a.Milliseconds == b.Milliseconds && a.Ended == b.Ended &&
         a.RingingOut == b.RingingOut && a.Passes == b.Passes && a.LevelLeft == b.LevelLeft &&
         a.LevelRight == b.LevelRight;
}

// Every operation given a NULL song: XmcueBadArgument, NULL or 0, and no crash.
void CheckWithoutSong() {
  std::int16_t samples[2] = {};
  float floats[2] = {};
  XmcueInfo info;
  XmcueState state;
  XmcueChannelState channel;
  XmcueCell cell;
  Check(XmcueRender16(nullptr, samples, 1) == XmcueBadArgument, "XmcueRender16 without a song");
  Check(XmcueRenderFloat(nullptr, floats, 1) == XmcueBadArgument, "XmcueRenderFloat without a song");
  Check(XmcueSeekFrame(nullptr, 0) == XmcueBadArgument, "XmcueSeekFrame without a song");
  Check(XmcueSeekRow(nullptr, 0, 0) == XmcueBadArgument, "XmcueSeekRow without a song");
  Check(XmcueRowFrame(nullptr, 0, 0) == XmcueBadArgument, "XmcueRowFrame without a song");
  Check(XmcueSetVolume(nullptr, 0) == XmcueBadArgument, "XmcueSetVolume without a song");
  Check(XmcueSetEnding(nullptr, XmcueStop, 1) == XmcueBadArgument, "XmcueSetEnding without a song");
  Check(XmcueMuteChannel(nullptr, 0, 1) == XmcueBadArgument, "XmcueMuteChannel without a song");
  Check(XmcueGetInfo(nullptr, &info) == XmcueBadArgument, "XmcueGetInfo without a song");
  Check(XmcueInstrumentName(nullptr, 1) == nullptr, "XmcueInstrumentName without a song");
  Check(XmcueSampleName(nullptr, 1, 1) == nullptr, "XmcueSampleName without a song");
  Check(XmcueSampleCount(nullptr, 1) == 0, "XmcueSampleCount without a song");
  Check(XmcueOrderPattern(nullptr, 0) == XmcueBadArgument, "XmcueOrderPattern without a song");
  Check(XmcuePatternRows(nullptr, 0) == XmcueBadArgument, "XmcuePatternRows without a song");
  Check(XmcueGetCell(nullptr, 0, 0, 0, &cell) == XmcueBadArgument, "XmcueGetCell without a song");
  Check(XmcueGetState(nullptr, &state) == XmcueBadArgument, "XmcueGetState without a song");
  Check(XmcueGetChannel(nullptr, 0, &channel) == XmcueBadArgument, "XmcueGetChannel without a song");
  XmcueClose(nullptr);
}

// Renders up to `count` frames into `frames` (2 x count values), in 16-bit or float.
std::int32_t RenderInto(XmcueSong* song, std::int16_t* frames, std::int32_t count) {
  return XmcueRender16(song, frames, count);
}
std::int32_t RenderInto(XmcueSong* song, float* frames, std::int32_t count) {
  return XmcueRenderFloat(song, frames, count);
}

// One opened song, the script's calls on it, and what the calls so far promise about it.
class ScriptRun {
 public:
  ScriptRun(const std::uint8_t* module, std::size_t size, const XmcueOptions& options, XmcueSong* song)
      : module_(module),
        size_(size),
        options_(options),
        song_(song),
        volume_(options.Volume),
        ending_(options.Ending),
        passes_(options.Passes),
        can_end_(options.Ending != XmcueLoop),
        rang_out_(options.Ending == XmcueRingOut) {}

  ~ScriptRun() { XmcueClose(song_); }

  void Start() {
    Check(XmcueGetInfo(song_, &info_) == XmcueOk, "XmcueGetInfo on an open song");
    CheckInfo();
    muted_.assign(info_.Channels, 0);
    CheckState();
  }

  void Run(Call call, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    switch (call) {
      case Call::kRender16: Render(samples_, fresh_samples_, RenderCount(a, b)); break;
      case Call::kRenderFloat: Render(floats_, fresh_floats_, RenderCount(a, b)); break;
      case Call::kSeekFrame: SeekFrame(SeekTarget(a, static_cast<std::uint16_t>(b << 8 | c))); break;
      case Call::kSeekRow: SeekRow(a, b); break;
      case Call::kSetVolume: SetVolume(a < 64 ? 0 : a < 192 ? a % 26u : WildIndex(b, 26)); break;
      case Call::kSetEnding: SetEnding(a % 4u, WildIndex(b, 4)); break;
      case Call::kMuteChannel: Mute(WildIndex(a, info_.Channels), b < 240 ? b & 1u : b - 238u); break;
      case Call::kGetInfo: {
        XmcueInfo again;
        Check(XmcueGetInfo(song_, &again) == XmcueOk && SameInfo(again, info_),
              "XmcueGetInfo gave other values the second time");
        break;
      }
      case Call::kGetChannel: CheckChannel(WildIndex(a, info_.Channels)); break;
      case Call::kGetCell: CheckCell(a, b, c); break;
      case Call::kOrderPattern: CheckOrderPattern(WildIndex(a, info_.SongLength), WildIndex(b, info_.Patterns)); break;
      case Call::kNames: CheckNames(a, b); break;
      case Call::kBadPointer: BadPointerCall(a, c); break;
      case Call::kRowFrame: RowFrame(a, b); break;
      case Call::kCount: break;
    }
    CheckState();
  }

  // The names the getters gave stay as they were until the song is closed.
  void CheckNamesKept() const {
    for (const auto& [text, copy] : names_) Check(copy == text, "a name changed before its song was closed");
  }

 private:
  void CheckInfo() {
    Check(info_.Rate == options_.Rate, "XmcueInfo.Rate %u for a song opened at %u", info_.Rate, options_.Rate);
    Check(std::memchr(info_.Title, 0, sizeof info_.Title) != nullptr, "XmcueInfo.Title without a zero");
    Check(std::memchr(info_.Tracker, 0, sizeof info_.Tracker) != nullptr, "XmcueInfo.Tracker without a zero");
    Check(info_.LinearFrequencies <= 1, "XmcueInfo.LinearFrequencies %u", info_.LinearFrequencies);
    Check(info_.PassEnd <= XmcueEndless, "XmcueInfo.PassEnd %u", info_.PassEnd);
    std::uint64_t samples = 0;
    for (std::uint32_t i = 1; i <= info_.Instruments; ++i) {
      const std::uint32_t count = XmcueSampleCount(song_, i);
      samples += count;
      // An IT's instruments share the song's samples.
      Check(info_.Format != XmcueFormatIt || count == info_.Samples, "XmcueSampleCount(%u) of an IT of %u samples: %u",
            i, info_.Samples, count);
    }
    Check(info_.Format == XmcueFormatIt || samples == info_.Samples,
          "XmcueInfo.Samples %u, while the instruments hold %llu", info_.Samples,
          static_cast<unsigned long long>(samples));
  }

  // What XmcueGetState tells after every call: its fields in their ranges, the position inside
  // the song while it plays, the frame where the calls so far put it, and Ended as renders
  // find it.
  void CheckState() {
    XmcueState state;
    Check(XmcueGetState(song_, &state) == XmcueOk, "XmcueGetState on an open song");
    Check(state.Ended <= 1 && state.RingingOut <= 1, "XmcueState.Ended %u, RingingOut %u", state.Ended,
          state.RingingOut);
    Check(state.RingingOut == 0 || rang_out_, "XmcueState.RingingOut 1 on a song never set to ring out");
    Check(state.LevelLeft <= 32767 && state.LevelRight <= 32767, "XmcueState levels %u and %u, at most 32767",
          state.LevelLeft, state.LevelRight);
    if (state.Ended == 0) {
      Check(state.Order < info_.SongLength, "XmcueState.Order %u in a song of %u positions", state.Order,
            info_.SongLength);
      const std::int32_t pattern = XmcueOrderPattern(song_, state.Order);
      Check(pattern >= 0 && state.Pattern == static_cast<std::uint32_t>(pattern),
            "XmcueState.Pattern %u where order position %u plays pattern %d", state.Pattern, state.Order, pattern);
      // A break or a row seek may name a row at or past the pattern's rows (at most 255), which
      // then plays as an empty row.
      const std::int32_t rows = XmcuePatternRows(song_, state.Pattern);
      Check(rows >= 1 && state.Row < std::max<std::uint32_t>(static_cast<std::uint32_t>(rows), 256),
            "XmcueState.Row %u in pattern %u of %d rows", state.Row, state.Pattern, rows);
    }
    if (!can_end_) {
      Check(state.Ended == 0,
            "XmcueState.Ended 1 on a song that loops for ever (XmcueLoop since it was opened or "
            "last sought by frame)");
    }
    Check(state.Passes >= passes_played_, "XmcueState.Passes from %u down to %u without a frame seek", passes_played_,
          state.Passes);
    passes_played_ = state.Passes;
    if (state.Ended == 1) ended_ = true;
    Check(state.Frame == frame_, "XmcueState.Frame %llu where the calls so far lead to frame %llu",
          static_cast<unsigned long long>(state.Frame), static_cast<unsigned long long>(frame_));
    const std::uint64_t rate = info_.Rate;
    const std::uint64_t seconds = state.Frame / rate;
    if (seconds < UINT32_MAX / 1000) {
      const std::uint64_t milliseconds = seconds * 1000 + state.Frame % rate * 1000 / rate;
      Check(std::uint64_t{state.Milliseconds} + 1 >= milliseconds && state.Milliseconds <= milliseconds + 1,
            "XmcueState.Milliseconds %u for frame %llu at %u Hz", state.Milliseconds,
            static_cast<unsigned long long>(state.Frame), info_.Rate);
    }
    state_ = state;
  }

  // The frame where the song ends with its ending as it stands, when it ends; the frames it
  // rings out counted at their longest.
  std::uint64_t EndFrame() const {
    if (ending_ == XmcueLoop) return UINT64_MAX;
    // A song without a measured end ends a pass every PassFrames frames.
    const std::uint64_t later = info_.PassEnd == XmcueEndless ? info_.PassFrames : info_.RepeatFrames;
    std::uint64_t end = SaturatingAdd(info_.PassFrames, SaturatingMultiply(passes_ - 1, later));
    if (ending_ == XmcueRingOut) end = SaturatingAdd(end, kRingOutSeconds * info_.Rate);
    return end;
  }

  // The frames a seek from `from` to `to` plays without output at most: from the start when it
  // goes back, up to the end of a song that ends. A song that loops goes past its first hour
  // (or its first two passes) to its second pass at once, so a seek there plays at most a pass
  // and a repeat.
  std::uint64_t SeekCost(std::uint64_t from, std::uint64_t to) const {
    const std::uint64_t start = to >= from ? from : 0;
    const std::uint64_t stop = std::min(to, EndFrame());
    std::uint64_t cost = stop > start ? stop - start : 0;
    const std::uint64_t two_passes = SaturatingAdd(info_.PassFrames, info_.RepeatFrames);
    if (ending_ == XmcueLoop && info_.PassEnd != XmcueEndless && info_.RepeatFrames != 0 &&
        to > std::max(std::uint64_t{info_.Rate} * 3600, two_passes)) {
      cost = std::min(cost, two_passes);
    }
    return cost;
  }

  // a % 8: the start; a frame below 65536; forward or back from here; around the end of the
  // first pass; past it by whole repeats (a / 8 of them); near the largest frame; far out.
  std::uint64_t SeekTarget(std::uint8_t a, std::uint16_t v) const {
    const std::uint64_t now = state_.Frame;
    switch (a % 8) {
      case 0: return 0;
      case 1: return v;
      case 2: return now + v;
      case 3: return now - std::min<std::uint64_t>(now, v);
      case 4: return info_.PassFrames + v - std::min<std::uint64_t>(info_.PassFrames + v, 32768);
      case 5: return SaturatingAdd(SaturatingAdd(info_.PassFrames, SaturatingMultiply(a / 8u, info_.RepeatFrames)), v);
      case 6: return UINT64_MAX - v;
      default: return std::uint64_t{v} << 32 | v;
    }
  }

  // Returns the frames rendered.
  template <typename Sample>
  std::int32_t Render(std::vector<Sample>& frames, std::vector<Sample>& fresh_frames, std::int32_t count) {
    count = static_cast<std::int32_t>(std::min<std::uint64_t>(count, budget_));
    budget_ -= static_cast<std::uint64_t>(count);
    const bool was_ended = ended_;
    const std::int32_t rendered = RenderInto(song_, frames.data(), count);
    Check(rendered >= 0 && rendered <= count, "a render of %d frames returned %d", count, rendered);
    if (was_ended) Check(rendered == 0, "a render after the song ended returned %d frames", rendered);
    // Rendering always advances: a song that loops for ever gives every frame asked for.
    if (!can_end_) {
      Check(rendered == count,
            "a render of %d frames of a song that loops for ever (XmcueLoop since it was opened or "
            "last sought by frame) returned %d",
            count, rendered);
    }
    for (std::int32_t i = 0; i < 2 * rendered; ++i) {
      if constexpr (std::is_same_v<Sample, float>) {
        Check(frames[i] >= -1.0f && frames[i] <= 1.0f, "a float sample of %g at frame %d of a render", frames[i],
              i / 2);
      }
      if (volume_ == 0) {
        Check(frames[i] == 0, "a sample of %g at frame %d of a render at volume 0", static_cast<double>(frames[i]),
              i / 2);
      }
    }
    if (rendered < count) ended_ = true;
    frame_ += static_cast<std::uint64_t>(rendered);
    if (sought_ && count > 0) CompareWithFresh(*sought_, frames, fresh_frames, count, rendered);
    sought_.reset();
    CheckState();
    if (rendered < count) {
      Check(state_.Ended == 1, "a render returned %d of %d frames and XmcueState.Ended is 0", rendered, count);
    }
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
      // The levels are of the 16-bit samples the render wrote, its last 1024 frames at most:
      // 0 where those are all 0.
      const std::int32_t first = std::max(rendered - 1024, 0);
      bool silent[2] = {true, true};
      for (std::int32_t i = 2 * first; i < 2 * rendered; ++i) silent[i % 2] = silent[i % 2] && frames[i] == 0;
      if (rendered > 0) {
        Check(!silent[0] || state_.LevelLeft == 0, "XmcueState.LevelLeft %u after silence", state_.LevelLeft);
        Check(!silent[1] || state_.LevelRight == 0, "XmcueState.LevelRight %u after silence", state_.LevelRight);
      }
    }
    for (std::uint32_t channel = 0; channel < info_.Channels; ++channel) CheckChannel(channel);
    return rendered;
  }

  // Rule of the frame seek: rendering after a seek to `target` gives what a fresh song, opened
  // with the same module and options at the volume set now, gives when rendered from its start
  // for `target` frames more, whatever came before the seek (row seeks included). Left out
  // once a mute or an ending change has made the song's past matter, after a volume change
  // between the seek and the render, and when the budget cannot pay for the fresh song.
  template <typename Sample>
  void CompareWithFresh(std::uint64_t target, const std::vector<Sample>& frames, std::vector<Sample>& fresh_frames,
                        std::int32_t count, std::int32_t rendered) {
    const std::uint64_t cost = SaturatingAdd(target, static_cast<std::uint64_t>(count));
    if (cost > budget_) return;
    budget_ -= cost;
    XmcueOptions options = options_;
    options.Volume = volume_;
    XmcueSong* fresh = XmcueOpenMemory(module_, size_, &options, nullptr);
    Check(fresh != nullptr, "the module opened once and not a second time");
    for (std::uint64_t skipped = 0; skipped < target;) {
      const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(target - skipped, kLongestRender));
      const std::int32_t got = RenderInto(fresh, fresh_frames.data(), n);
      skipped += static_cast<std::uint64_t>(n);
      if (got < n) break;
    }
    const std::int32_t expected = RenderInto(fresh, fresh_frames.data(), count);
    XmcueClose(fresh);
    char seek[160];
    std::snprintf(seek, sizeof seek, "a frame seek to frame %llu (%s, %u Hz, volume %u%s%s)",
                  static_cast<unsigned long long>(target), EndingName(options.Ending), options.Rate, options.Volume,
                  row_sought_ ? ", after a row seek" : "", volume_changed_ ? ", after a volume change" : "");
    Check(rendered == expected, "%s: %d frames rendered after it, %d from the start", seek, rendered, expected);
    for (std::int32_t i = 0; i < 2 * rendered; ++i) {
      if (std::memcmp(&frames[i], &fresh_frames[i], sizeof(Sample)) != 0) {
        Broken("%s: frame %d of the render after it differs from rendering from the start (%g where %g)", seek, i / 2,
               static_cast<double>(frames[i]), static_cast<double>(fresh_frames[i]));
      }
    }
  }

  // False when the budget cannot pay for the seek, which is then left out.
  bool SeekFrame(std::uint64_t target) {
    const std::uint64_t cost = SeekCost(state_.Frame, target);
    if (cost > budget_) return false;
    budget_ -= cost;
    const std::int32_t result = XmcueSeekFrame(song_, target);
    Check(result == XmcueOk, "XmcueSeekFrame(%llu) on an open song: %d", static_cast<unsigned long long>(target),
          result);
    ended_ = false;
    if (ending_ == XmcueLoop) can_end_ = false;
    sought_.reset();
    if (!past_matters_) sought_ = target;
    passes_played_ = 0;
    XmcueState state;
    XmcueGetState(song_, &state);
    if (state.Ended == 0) {
      frame_ = target;
    } else {
      // Past the end of a song that ends, it is left ended, somewhere before the target.
      Check(state.Frame <= target, "a seek to frame %llu left an ended song at frame %llu",
            static_cast<unsigned long long>(target), static_cast<unsigned long long>(state.Frame));
      frame_ = state.Frame;
    }
    return true;
  }

  // An order position and a row from two bytes (WildIndex), the rows of the pattern there, and
  // whether the song has that position.
  struct Position {
    std::uint32_t Order;
    std::uint32_t Row;
    std::int32_t Rows;
    bool Good;
  };
  Position WildPosition(std::uint8_t a, std::uint8_t b) const {
    const std::uint32_t order = WildIndex(a, info_.SongLength);
    const std::int32_t pattern = XmcueOrderPattern(song_, order);
    const std::int32_t rows = pattern >= 0 ? XmcuePatternRows(song_, static_cast<std::uint32_t>(pattern)) : 256;
    const std::uint32_t row = WildIndex(b, static_cast<std::uint32_t>(std::max(rows, 0)));
    return {order, row, rows, order < info_.SongLength && rows > 0 && row < static_cast<std::uint32_t>(rows)};
  }

  // XmcueRowFrame, then, when the first pass plays the row, a seek to the frame it gives and a
  // render of one frame there, which plays that row. The position is compared only while every
  // tick lasts a frame or more (the header's tempo at most 2.5 x the rate): shorter ticks may
  // start two rows in one frame.
  void RowFrame(std::uint8_t a, std::uint8_t b) {
    const auto [order, row, rows, good] = WildPosition(a, b);
    const XmcueState before = state_;
    const std::int64_t frame = XmcueRowFrame(song_, order, row);
    CheckUnchanged(before, "XmcueRowFrame");
    if (!good) {
      Check(frame == XmcueBadArgument,
            "XmcueRowFrame(order %u, row %u) of a song of %u positions, the pattern there "
            "of %d rows: %lld",
            order, row, info_.SongLength, rows, static_cast<long long>(frame));
      return;
    }
    Check(frame == XmcueNotPlayed || (frame >= 0 && static_cast<std::uint64_t>(frame) <= info_.PassFrames),
          "XmcueRowFrame(order %u, row %u): %lld, in a first pass of %llu frames", order, row,
          static_cast<long long>(frame), static_cast<unsigned long long>(info_.PassFrames));
    if (frame < 0 || !SeekFrame(static_cast<std::uint64_t>(frame))) return;
    CheckState();
    if (Render(samples_, fresh_samples_, 1) != 1 || 2ull * info_.Tempo > 5ull * info_.Rate) return;
    Check(state_.Order == order && state_.Row == row,
          "a seek to frame %lld, where XmcueRowFrame says the song first plays order %u row %u, then one frame: "
          "order %u row %u",
          static_cast<long long>(frame), order, row, state_.Order, state_.Row);
  }

  void SeekRow(std::uint8_t a, std::uint8_t b) {
    const auto [order, row, rows, good] = WildPosition(a, b);
    const XmcueState before = state_;
    const std::int32_t result = XmcueSeekRow(song_, order, row);
    Check(result == (good ? XmcueOk : XmcueBadArgument),
          "XmcueSeekRow(order %u, row %u) of a song of %u positions, the pattern there of %d rows: %d", order, row,
          info_.SongLength, rows, result);
    if (good) {
      // An ended song plays again from there.
      ended_ = false;
      row_sought_ = true;
      sought_.reset();
    } else {
      CheckUnchanged(before, "a refused XmcueSeekRow");
    }
  }

  void SetVolume(std::uint32_t volume) {
    const bool good = volume <= 25;
    const std::int32_t result = XmcueSetVolume(song_, volume);
    Check(result == (good ? XmcueOk : XmcueBadArgument), "XmcueSetVolume(%u): %d", volume, result);
    if (!good) return;
    volume_ = volume;
    volume_changed_ = true;
    sought_.reset();
  }

  void SetEnding(std::uint32_t ending, std::uint32_t passes) {
    const XmcueState before = state_;
    const std::int32_t result = XmcueSetEnding(song_, ending, passes);
    // Passes mean nothing to a song that loops, so 0 of them may be taken or refused.
    if (ending != XmcueLoop || passes != 0) {
      const bool good = ending <= XmcueRingOut && (ending == XmcueLoop || passes >= 1);
      Check(result == (good ? XmcueOk : XmcueBadArgument), "XmcueSetEnding(%u, %u): %d", ending, passes, result);
    }
    if (result != XmcueOk) {
      CheckUnchanged(before, "a refused XmcueSetEnding");
      return;
    }
    // An ended song stays ended until a seek.
    ending_ = ending;
    passes_ = passes;
    past_matters_ = true;
    sought_.reset();
    if (ending != XmcueLoop) can_end_ = true;
    if (ending == XmcueRingOut) rang_out_ = true;
  }

  void Mute(std::uint32_t channel, std::uint32_t muted) {
    const bool good = channel < info_.Channels && muted <= 1;
    const XmcueState before = state_;
    const std::int32_t result = XmcueMuteChannel(song_, channel, muted);
    Check(result == (good ? XmcueOk : XmcueBadArgument), "XmcueMuteChannel(%u, %u) of %u channels: %d", channel, muted,
          info_.Channels, result);
    if (!good) {
      CheckUnchanged(before, "a refused XmcueMuteChannel");
      return;
    }
    muted_[channel] = static_cast<std::uint8_t>(muted);
    past_matters_ = true;
    sought_.reset();
  }

  void CheckUnchanged(const XmcueState& before, const char* call) {
    XmcueState after;
    XmcueGetState(song_, &after);
    Check(SameState(before, after), "%s changed the song's state", call);
  }

  void CheckChannel(std::uint32_t channel) {
    XmcueChannelState state;
    const std::int32_t result = XmcueGetChannel(song_, channel, &state);
    if (channel >= info_.Channels) {
      Check(result == XmcueBadArgument, "XmcueGetChannel(%u) of %u channels: %d", channel, info_.Channels, result);
      return;
    }
    Check(result == XmcueOk, "XmcueGetChannel(%u) of %u channels: %d", channel, info_.Channels, result);
    const std::uint32_t top_note = info_.Format == XmcueFormatIt ? 120 : 96;  // an IT's go up to B-9
    Check(state.Note <= top_note, "channel %u: Note %u, at most %u", channel, state.Note, top_note);
    Check(state.Volume <= 64, "channel %u: Volume %u, at most 64", channel, state.Volume);
    Check(state.Panning <= 255, "channel %u: Panning %u, at most 255", channel, state.Panning);
    Check(state.Level <= 127, "channel %u: Level %u, at most 127", channel, state.Level);
    Check(state.Muted == muted_[channel], "channel %u: Muted %u after XmcueMuteChannel(%u, %u)", channel, state.Muted,
          channel, muted_[channel]);
  }

  void CheckCell(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const std::uint32_t pattern = WildIndex(a, info_.Patterns);
    const std::int32_t rows = XmcuePatternRows(song_, pattern);
    const std::uint32_t row = WildIndex(b, rows > 0 ? static_cast<std::uint32_t>(rows) : 256);
    const std::uint32_t channel = WildIndex(c, info_.Channels);
    const bool good =
        pattern < info_.Patterns && rows > 0 && row < static_cast<std::uint32_t>(rows) && channel < info_.Channels;
    XmcueCell cell;
    const std::int32_t result = XmcueGetCell(song_, pattern, row, channel, &cell);
    Check(result == (good ? XmcueOk : XmcueBadArgument), "XmcueGetCell(pattern %u, row %u, channel %u): %d", pattern,
          row, channel, result);
    if (good && info_.Format == XmcueFormatIt) {
      // An IT's cells keep Impulse Tracker's numbers.
      Check(cell.Note <= 120 || cell.Note >= XmcueItNoteFade, "pattern %u row %u channel %u: IT note %u", pattern, row,
            channel, cell.Note);
      Check(cell.Volume <= 212 || cell.Volume == XmcueItNoVolume, "pattern %u row %u channel %u: IT volume column %u",
            pattern, row, channel, cell.Volume);
    } else if (good) {
      Check(cell.Note <= 97, "pattern %u row %u channel %u: Note %u, at most 97", pattern, row, channel, cell.Note);
    }
  }

  void CheckOrderPattern(std::uint32_t order, std::uint32_t pattern) {
    const std::int32_t played = XmcueOrderPattern(song_, order);
    if (order < info_.SongLength) {
      Check(played >= 0 && static_cast<std::uint32_t>(played) < info_.Patterns,
            "order position %u plays pattern %d of %u", order, played, info_.Patterns);
    } else {
      Check(played == XmcueBadArgument, "XmcueOrderPattern(%u) of %u positions: %d", order, info_.SongLength, played);
    }
    const std::int32_t rows = XmcuePatternRows(song_, pattern);
    if (pattern < info_.Patterns) {
      Check(rows >= 1, "pattern %u of %d rows", pattern, rows);
    } else {
      Check(rows == XmcueBadArgument, "XmcuePatternRows(%u) of %u patterns: %d", pattern, info_.Patterns, rows);
    }
  }

  void CheckNames(std::uint8_t a, std::uint8_t b) {
    const std::uint32_t instrument = WildIndex(a, info_.Instruments + 1);
    const bool good = instrument >= 1 && instrument <= info_.Instruments;
    const char* name = XmcueInstrumentName(song_, instrument);
    const std::uint32_t samples = XmcueSampleCount(song_, instrument);
    Check((name != nullptr) == good, "XmcueInstrumentName(%u) of %u instruments: %s", instrument, info_.Instruments,
          name != nullptr ? "a name" : "NULL");
    if (!good) {
      Check(samples == 0, "XmcueSampleCount(%u) of %u instruments: %u", instrument, info_.Instruments, samples);
    }
    const std::uint32_t sample = WildIndex(b, samples + 1);
    const char* sample_name = XmcueSampleName(song_, instrument, sample);
    Check((sample_name != nullptr) == (good && sample >= 1 && sample <= samples),
          "XmcueSampleName(%u, %u) of an instrument of %u samples: %s", instrument, sample, samples,
          sample_name != nullptr ? "a name" : "NULL");
    if (name != nullptr) names_.emplace_back(name, name);
    if (sample_name != nullptr) names_.emplace_back(sample_name, sample_name);
    // The title and the message are there for every song, and stay as the names do.
    for (const char* text : {XmcueTitle(song_), XmcueMessage(song_)}) {
      Check(text != nullptr, "XmcueTitle or XmcueMessage gave NULL for a song");
      if (text != nullptr) names_.emplace_back(text, text);
    }
  }

  // A NULL pointer or a negative count, which gives XmcueBadArgument and changes nothing.
  void BadPointerCall(std::uint8_t a, std::uint8_t c) {
    const XmcueState before = state_;
    std::int32_t result = XmcueOk;
    const char* call = "";
    switch (a % 8) {
      case 0:
        call = "XmcueRender16 into NULL";
        result = XmcueRender16(song_, nullptr, 1 + c);
        break;
      case 1:
        call = "XmcueRenderFloat into NULL";
        result = XmcueRenderFloat(song_, nullptr, 1 + c);
        break;
      case 2:
        call = "XmcueRender16 of a negative count";
        result = XmcueRender16(song_, samples_.data(), -1 - c);
        break;
      case 3:
        call = "XmcueRenderFloat of INT32_MIN frames";
        result = XmcueRenderFloat(song_, floats_.data(), INT32_MIN);
        break;
      case 4:
        call = "XmcueGetInfo into NULL";
        result = XmcueGetInfo(song_, nullptr);
        break;
      case 5:
        call = "XmcueGetState into NULL";
        result = XmcueGetState(song_, nullptr);
        break;
      case 6:
        call = "XmcueGetChannel into NULL";
        result = XmcueGetChannel(song_, 0, nullptr);
        break;
      default:
        call = "XmcueGetCell into NULL";
        result = XmcueGetCell(song_, 0, 0, 0, nullptr);
        break;
    }
    Check(result == XmcueBadArgument, "%s: %d", call, result);
    CheckUnchanged(before, call);
  }

  const std::uint8_t* module_;
  std::size_t size_;
  XmcueOptions options_;
  XmcueSong* song_;
  XmcueInfo info_{};
  XmcueState state_{};  // as the last call left it

  std::uint64_t budget_ = kBudgetFrames;
  std::uint32_t volume_;
  std::uint32_t ending_;
  std::uint32_t passes_;
  // An ending or mute call took effect: the song's past then decides how it sounds, and frame
  // seeks are no longer compared with a fresh song.
  bool past_matters_ = false;
  bool row_sought_ = false;
  bool volume_changed_ = false;
  // Whether the song may end: its ending was not XmcueLoop all along since it was opened or
  // last sought by frame.
  bool can_end_;
  bool rang_out_;  // the ending was XmcueRingOut at some time
  // A render came back short or the state said ended: renders give 0 until a seek.
  bool ended_ = false;
  std::uint32_t passes_played_ = 0;      // XmcueState.Passes, which only a frame seek takes back
  std::uint64_t frame_ = 0;              // where the calls so far put the song
  std::optional<std::uint64_t> sought_;  // a frame seek whose first render is compared
  std::vector<std::uint8_t> muted_;
  std::vector<std::pair<const char*, std::string>> names_;
  std::vector<std::int16_t> samples_ = std::vector<std::int16_t>(2 * kLongestRender);
  std::vector<float> floats_ = std::vector<float>(2 * kLongestRender);
  std::vector<std::int16_t> fresh_samples_ = std::vector<std::int16_t>(2 * kLongestRender);
  std::vector<float> fresh_floats_ = std::vector<float>(2 * kLongestRender);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t script[kScriptBytes] = {};
  const std::size_t n = std::min(size, kScriptBytes);
  std::memcpy(script + kScriptBytes - n, data + size - n, n);

  CheckWithoutSong();
  const OpenOptions open = ReadOptions(script);
  XmcueError error;
  if (open.TryBadFirst) {
    XmcueSong* refused = XmcueOpenMemory(data, size, &open.Bad, &error);
    Check(refused == nullptr && error.Code == XmcueBadArgument,
          "XmcueOpenMemory with rate %u, volume %u, ending %u, passes %u: not refused as a bad argument", open.Bad.Rate,
          open.Bad.Volume, open.Bad.Ending, open.Bad.Passes);
    XmcueClose(refused);
  }
  XmcueSong* song = XmcueOpenMemory(data, size, &open.Options, &error);
  if (song == nullptr) {
    Check(error.Code == XmcueRefused || error.Code == XmcueNoMemory, "a refused module with the error code %d",
          error.Code);
    const std::size_t length = strnlen(error.Text, sizeof error.Text);
    Check(length > 0 && length < sizeof error.Text && std::memchr(error.Text, '\n', length) == nullptr,
          "a refusal without one line of text");
    return 0;
  }
  ScriptRun run(data, size, open.Options, song);
  run.Start();
  for (std::size_t call = 0; call < kCalls; ++call) {
    const std::uint8_t* bytes = script + 4 + 4 * call;
    run.Run(static_cast<Call>(bytes[0] % static_cast<std::uint8_t>(Call::kCount)), bytes[1], bytes[2], bytes[3]);
  }
  run.CheckNamesKept();
  return 0;
}
