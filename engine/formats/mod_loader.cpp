// The MOD loader: ProTracker's 31-sample files with the tags of their many variants (and the
// channel counts those name), the older 15-sample Soundtracker files, told apart from random
// data by a plausible header, patterns of 64 rows whose notes are periods, 8-bit samples with
// loops in words, the order list and its restart byte. Missing sample data reads as silence.
// Four-channel files whose notes all lie within ProTracker's range play by ProTracker's rules.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/formats/format_loaders.h"
#include "engine/formats/sample_decode.h"
#include "engine/model/fixed_point.h"
#include "engine/model/mod_format.h"
#include "engine/model/xm_format.h"

namespace player {
namespace {

constexpr std::size_t kSongLengthAt31 = ModSongLengthAt(kModSamples);
constexpr std::size_t kSongLengthAt15 = ModSongLengthAt(kSoundtrackerSamples);
constexpr std::uint32_t kModMaxSongLength = 128;
constexpr std::uint8_t kModMaxVolume = 64;
// ProTracker's notes reach from period 907 (C-1 at finetune -8) to 108 (B-3 at finetune 7).
constexpr std::uint32_t kProTrackerPeriodCeiling = 907;
constexpr std::uint32_t kProTrackerPeriodFloor = 108;
// A 15-sample file's samples are at most this many words long.
constexpr std::uint32_t kSoundtrackerMaxWords = 32768;
// A MOD packed by the AC1D packer has the bytes AC 1D after its first two.
constexpr std::size_t kAc1dTagAt = 2;

// How far apart the hard-left and hard-right channels of an Amiga are heard by default, from 0
// (both in the middle) to 128 (each on its own side): far enough to hear the four voices apart,
// near enough that a voice on one side alone is not tiring on headphones.
constexpr std::int32_t kAmigaSeparation = 64;

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// The channels a tag names; -1 for no tag this loader knows. A count outside 1..64 is returned
// as it is, for the loader to refuse.
int TagChannels(const std::uint8_t* tag) {
  const auto is = [tag](const char* text) { return std::memcmp(tag, text, kModTagBytes) == 0; };
  if (is("M.K.") || is("M!K!") || is("M&K!") || is("N.T.") || is("FLT4")) return 4;
  if (is("FLT8") || is("CD81") || is("OKTA") || is("OCTA")) return 8;
  if (IsDigit(tag[0]) && std::memcmp(tag + 1, "CHN", 3) == 0) return tag[0] - '0';
  if (IsDigit(tag[0]) && IsDigit(tag[1]) && (tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N'))) {
    return (tag[0] - '0') * 10 + (tag[1] - '0');
  }
  if (std::memcmp(tag, "TDZ", 3) == 0 && IsDigit(tag[3])) return tag[3] - '0';
  return -1;
}

// The highest pattern number of the order table's 128 entries, as trackers count the stored
// patterns.
std::uint8_t HighestPattern(const std::uint8_t* orders, std::size_t count) {
  return *std::max_element(orders, orders + count);
}

// Whether a 15-sample header reads as a Soundtracker file's: sample volumes, finetune bytes and
// lengths within Soundtracker's limits, a song length of 1 to 128, an order table of pattern
// numbers below 128, and a file long enough for the patterns it names. (Names are no help:
// Soundtracker files keep all sorts of bytes in them.) Random bytes pass this once in far more
// than billions.
bool ReadsAsSoundtracker(std::span<const std::uint8_t, kFormatProbeBytes> head, std::uint32_t size) {
  bool any_sample = false;
  for (std::size_t s = 0; s < kSoundtrackerSamples; ++s) {
    const std::uint8_t* header = head.data() + kModTitleBytes + s * kModSampleHeaderBytes;
    const std::uint32_t words = Be16(header + kModSampleLengthAt);
    if (words > kSoundtrackerMaxWords || header[kModSampleFinetuneAt] > 15 ||
        header[kModSampleVolumeAt] > kModMaxVolume)
      return false;
    any_sample = any_sample || words != 0;
  }
  const std::uint8_t length = head[kSongLengthAt15];
  const std::uint8_t* orders = head.data() + kSongLengthAt15 + 2;
  if (!any_sample || length == 0 || length > kModMaxSongLength) return false;
  if (std::any_of(orders, orders + kModOrderEntries, [](std::uint8_t p) { return p >= 128; })) return false;
  const std::uint64_t patterns = HighestPattern(orders, kModOrderEntries) + 1u;
  return size == UINT32_MAX || kSoundtrackerHeaderBytes + patterns * kModRows * 4 * kModCellBytes <= size;
}

// The engine's note (1..96) of a period: ProTracker's notes by its table at finetune 0, nearest
// first; others, from trackers with more octaves, by the equal temperament the table follows.
std::uint8_t NoteOfPeriod(std::uint32_t period) {
  int index = 0;
  std::uint32_t closest = UINT32_MAX;
  for (int note = 0; note < kProTrackerNotes; ++note) {
    const auto stored = static_cast<std::uint32_t>(ProTrackerPeriod(note, 0));
    const std::uint32_t distance = stored > period ? stored - period : period - stored;
    if (distance < closest) {
      closest = distance;
      index = note;
    }
  }
  if (period < kProTrackerPeriodFloor || period > kProTrackerPeriodCeiling) {
    index = static_cast<int>(std::lround(12 * std::log2(double{kProTrackerHighestPeriod} / period)));
  }
  return static_cast<std::uint8_t>(std::clamp(kProTrackerFirstNote + index + 1, 1, int{kLastNote}));
}

// A sample header: name, length, finetune, volume and loop in words. A loop of one word or none
// is no loop; a loop past the sample's end is cut to it. Soundtracker files give the loop start
// in bytes, and some ProTracker files do too: a start that only fits read that way is.
Sample SampleFromModHeader(const std::uint8_t* header) {
  Sample sample{};
  CopyName<kModSampleNameBytes>(header, sample.Name);
  const std::uint32_t length = 2u * Be16(header + kModSampleLengthAt);
  std::uint32_t loop_start = 2u * Be16(header + kModLoopStartAt);
  const std::uint32_t loop_length = 2u * Be16(header + kModLoopLengthAt);
  if (loop_start + loop_length > length && loop_start / 2 + loop_length <= length) loop_start /= 2;
  sample.Length = length;
  sample.LoopStart = loop_start;
  sample.LoopLength = loop_length;
  // The finetune nibble is -8..7; the engine's finetune is 16 times it.
  sample.Finetune = static_cast<std::int8_t>(static_cast<std::uint8_t>(header[kModSampleFinetuneAt] << 4));
  sample.Volume = std::min(header[kModSampleVolumeAt], kModMaxVolume);
  sample.Panning = 128;
  NormaliseSample(sample, loop_length > 2 ? kForwardLoop : kNoLoop);
  return sample;
}

// The 12-bit period of a stored cell: the sample number's high nibble and the period, then its
// low nibble, the effect and the parameter.
std::uint32_t PeriodOf(const std::uint8_t* bytes) { return (bytes[0] & 0x0Fu) << 8 | bytes[1]; }

Cell CellFromMod(const std::uint8_t* bytes, std::uint16_t instruments) {
  const std::uint32_t period = PeriodOf(bytes);
  const std::uint8_t number = static_cast<std::uint8_t>((bytes[0] & 0xF0) | bytes[2] >> 4);
  Cell cell{};
  cell.Note = period != 0 ? NoteOfPeriod(period) : 0;
  cell.InstrumentNumber = number <= instruments ? number : 0;
  cell.Effect = bytes[2] & 0x0F;
  cell.Parameter = bytes[3];
  return cell;
}

bool InProTrackerRange(std::uint32_t period) {
  return period == 0 || (period >= kProTrackerPeriodFloor && period <= kProTrackerPeriodCeiling);
}

// The tracker a tag comes from, as the module's tracker name.
const char* TrackerOfTag(const std::uint8_t* tag, bool soundtracker) {
  if (soundtracker) return "Soundtracker";
  const auto is = [tag](const char* text) { return std::memcmp(tag, text, kModTagBytes) == 0; };
  if (is("M.K.") || is("M!K!")) return "ProTracker";
  if (is("M&K!") || is("N.T.")) return "NoiseTracker";
  if (is("FLT4") || is("FLT8")) return "Startrekker";
  if (is("CD81") || is("OKTA") || is("OCTA")) return "8-channel MOD";
  return "multichannel MOD";
}

// The patterns, each of 64 rows of `channels` cells. A Startrekker FLT8 file stores each
// pattern as two of four channels each, its first four channels and then its last four.
bool LoadModPatterns(Load& load, std::uint32_t stored, bool split_in_two, bool& protracker_range) {
  Module& module = load.module;
  const std::uint32_t channels = module.ChannelCount;
  const std::uint32_t parts = split_in_two ? 2 : 1;
  const std::uint32_t part_channels = channels / parts;
  std::vector<std::uint8_t> bytes(std::size_t{kModRows} * part_channels * kModCellBytes);
  for (std::uint32_t p = 0; p < stored; ++p) {
    Pattern& pattern = module.Patterns[p];
    pattern.Rows = kModRows;
    pattern.Cells = AllocateCells(load, std::size_t{kModRows} * channels);
    if (pattern.Cells == nullptr) return false;
    for (std::uint32_t part = 0; part < parts; ++part) {
      SourceRead(load.source, bytes.data(), static_cast<std::int32_t>(bytes.size()));
      for (std::uint32_t row = 0; row < kModRows; ++row) {
        for (std::uint32_t c = 0; c < part_channels; ++c) {
          const std::uint8_t* at = bytes.data() + (std::size_t{row} * part_channels + c) * kModCellBytes;
          pattern.Cells[std::size_t{row} * channels + part * part_channels + c] =
              CellFromMod(at, module.InstrumentCount);
          protracker_range = protracker_range && InProTrackerRange(PeriodOf(at));
        }
      }
    }
  }
  return true;
}

// Each sample slot becomes an instrument of one sample, which every note plays; `made` keeps
// the samples for their data to be read into.
bool LoadModSamples(Load& load, const std::uint8_t* headers, std::vector<Sample*>& made) {
  Module& module = load.module;
  void* refs = Allocate(load, module.InstrumentCount * sizeof(const Sample*));
  if (refs == nullptr) return false;
  auto* samples = MakeRecords<const Sample*>(refs, module.InstrumentCount);
  for (std::uint32_t i = 0; i < module.InstrumentCount; ++i) {
    const std::uint8_t* header = headers + i * kModSampleHeaderBytes;
    Instrument& instrument = module.Instruments[i];
    CopyName<kModSampleNameBytes>(header, instrument.Name);
    Sample* sample = NewSample(load, SampleFromModHeader(header));
    if (sample == nullptr) return false;
    made.push_back(sample);
    samples[i] = sample;
    instrument.SampleRefs = std::span(samples + i, 1);
  }
  return true;
}

// Soundtracker plays a looped sample from its loop's start: what lies before it is never heard,
// and the loop is the whole sample.
void KeepLoopOnly(Sample& sample, std::int16_t* frames) {
  if (sample.LoopType != kForwardLoop || sample.LoopStart == 0) return;
  std::copy_n(frames + sample.LoopStart, sample.LoopLength, frames);
  std::fill(frames + sample.LoopLength, frames + sample.Length, std::int16_t{0});
  sample.Length = sample.LoopLength;
  sample.LoopStart = 0;
}

// The 8-bit data of each sample in turn; what the file does not hold reads as silence.
void LoadModSampleData(Load& load, std::span<Sample* const> samples, bool soundtracker) {
  for (Sample* sample : samples) {
    std::int16_t* frames = FramesOf(*sample);
    SourceRead(load.source, frames, static_cast<std::int32_t>(sample->Length));
    WidenBytes(frames, sample->Length);
    if (soundtracker) KeepLoopOnly(*sample, frames);
    PlaceLoopGuard(frames, *sample);
  }
}

// Amiga channels 1 and 4 of every four play on the left, 2 and 3 on the right.
void SetAmigaPanning(Module& module) {
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
    const bool left = c % 4 == 0 || c % 4 == 3;
    module.ChannelPanning[c] = static_cast<std::uint8_t>(left ? 128 - kAmigaSeparation : 127 + kAmigaSeparation);
  }
}

}  // namespace

ProbedFormat ProbeMod(std::span<const std::uint8_t, kFormatProbeBytes> head, std::uint32_t size) {
  if (TagChannels(head.data() + kModTagAt) >= 0) return ProbedFormat::kMod;
  if (ReadsAsSoundtracker(head, size)) return ProbedFormat::kSoundtracker;
  if (head[kAc1dTagAt] == 0xAC && head[kAc1dTagAt + 1] == 0x1D) return ProbedFormat::kPackedMod;
  return ProbedFormat::kUnknown;
}

bool LoadMod(Load& load, std::span<char, kTitleTextSize> title_text, ProbedFormat format) {
  Module& module = load.module;
  const bool soundtracker = format == ProbedFormat::kSoundtracker;
  const std::size_t header_bytes = soundtracker ? kSoundtrackerHeaderBytes : kModHeaderBytes;
  const std::size_t song_length_at = soundtracker ? kSongLengthAt15 : kSongLengthAt31;
  std::uint8_t header[kModHeaderBytes] = {};
  SourceRead(load.source, header, static_cast<std::int32_t>(header_bytes));
  CopyTitle(header, kModTitleBytes, title_text);
  CopyName<kModTitleBytes>(header, module.Title);
  const std::uint8_t* tag = header + kModTagAt;
  std::strncpy(module.TrackerName, TrackerOfTag(tag, soundtracker), kTrackerNameBytes);

  const int channels = soundtracker ? 4 : TagChannels(tag);
  if (channels < 1 || channels > static_cast<int>(kMaxChannels)) {
    return Refuse(load, {.Cause = RefusalCause::kChannelCount, .Value = static_cast<std::uint64_t>(channels)});
  }
  const std::uint8_t song_length = header[song_length_at];
  if (song_length == 0 || song_length > kModMaxSongLength) {
    return Refuse(load, {.Cause = RefusalCause::kSongLength, .Value = song_length, .Limit = kModMaxSongLength});
  }
  const std::uint8_t restart = header[song_length_at + 1];
  const std::uint8_t* orders = header + song_length_at + 2;
  const bool split_in_two = !soundtracker && std::memcmp(tag, "FLT8", kModTagBytes) == 0;

  // Trackers store every pattern up to the highest the whole order table names, even past the
  // song's end; a file too short for those holds the ones the song plays.
  std::uint32_t stored = HighestPattern(orders, kModOrderEntries) + 1u;
  const std::uint64_t pattern_bytes =
      std::uint64_t{kModRows} * static_cast<std::uint32_t>(split_in_two ? channels / 2 : channels) * kModCellBytes;
  if (load.source.KnownSize != UINT32_MAX && header_bytes + stored * pattern_bytes > load.source.KnownSize) {
    stored = HighestPattern(orders, song_length) + 1u;
  }
  module.Format = ModuleFormat::kMod;
  module.ChannelCount = static_cast<std::uint32_t>(channels);
  module.SongLength = song_length;
  // ProTracker writes 0x7F there, Soundtracker files mostly their tempo; others a restart position.
  module.RestartPosition = !soundtracker && restart < song_length && restart != 0x7F ? restart : 0;
  module.DefaultSpeed = 6;
  module.DefaultTempo = 125;
  module.GlobalVolume = 64;
  module.FrequencyFlags = 0;
  module.InstrumentCount = static_cast<std::uint16_t>(soundtracker ? kSoundtrackerSamples : kModSamples);
  for (std::size_t i = 0; i < song_length; ++i) {
    module.OrderTable[i] = static_cast<std::uint8_t>(split_in_two ? orders[i] / 2 : orders[i]);
  }
  if (split_in_two) stored = (stored + 1) / 2;
  module.StoredPatterns = static_cast<std::uint16_t>(stored);
  module.PatternSlots = static_cast<std::uint16_t>(stored);
  if (!AllocateModuleBlock(load)) return false;
  module.SampleCount = 0;
  SetEmptySample(module);

  std::vector<Sample*> samples;
  if (!LoadModSamples(load, header + kModTitleBytes, samples)) return false;
  bool protracker_range = true;
  if (!LoadModPatterns(load, stored, split_in_two, protracker_range)) return false;
  LoadModSampleData(load, samples, soundtracker);

  module.Rules = kChannelPanning;
  if (channels == 4 && protracker_range) module.Rules |= kProTrackerRules;
  SetAmigaPanning(module);
  return true;
}

}  // namespace player
