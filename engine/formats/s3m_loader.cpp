// The S3M loader: Scream Tracker 3's header with its channel settings and pannings, the order
// list with its skip and end markers taken out, sample instruments (8 or 16 bits, signed or
// unsigned, a stereo sample mixed to one channel) and AdLib instruments, which stay silent, and
// packed patterns of 64 rows. Everything is found through parapointers; what lies past the
// file's end reads as silence.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/formats/format_loaders.h"
#include "engine/formats/sample_decode.h"
#include "engine/model/fixed_point.h"
#include "engine/model/s3m_format.h"
#include "engine/model/xm_format.h"

namespace player {
namespace {

constexpr std::uint8_t kMaxVolume = 64;
constexpr std::uint8_t kDefaultSpeed = 6;
constexpr std::uint8_t kDefaultTempo = 125;
constexpr std::uint8_t kLowestTempo = 32;
// Scream Tracker's default pannings of its left and right channels, and a panning nibble's
// steps: 0 full left to 15 full right.
constexpr std::uint8_t kLeftNibble = 3;
constexpr std::uint8_t kRightNibble = 12;
constexpr std::uint8_t kPanningStep = 17;
constexpr std::uint8_t kCentre = 128;
constexpr std::uint8_t kLastOctave = 7;  // the engine's notes reach B-7
constexpr std::uint8_t kLowestMasterVolume = 16;

// The channels the song plays: up to the last one in use, on or off.
std::uint32_t ChannelsInUse(const std::uint8_t* settings) {
  std::uint32_t count = 0;
  for (std::uint32_t c = 0; c < kS3mChannels; ++c) {
    if (settings[c] != kS3mChannelUnused) count = c + 1;
  }
  return count;
}

// Each channel's panning at the start: the file's own where it gives one, else Scream
// Tracker's left or right; all in the middle when the song is mono.
void LoadPanning(Module& module, const std::uint8_t* settings, const std::uint8_t* panning, bool stereo) {
  for (std::uint32_t c = 0; c < kS3mChannels; ++c) {
    std::uint8_t nibble = (settings[c] & 0x7F) < kS3mFirstRightChannel ? kLeftNibble : kRightNibble;
    if (panning != nullptr && (panning[c] & kS3mPanningGiven) != 0) nibble = panning[c] & 15;
    module.ChannelPanning[c] = stereo ? static_cast<std::uint8_t>(nibble * kPanningStep) : kCentre;
  }
}

// A sample instrument's header fields; the data's paragraph goes to `paragraph`.
Sample SampleFromS3m(const std::uint8_t* header, std::uint32_t& paragraph) {
  Sample sample{};
  paragraph = std::uint32_t{header[kS3mDataParagraphHighAt]} << 16 | Le16(header + kS3mDataParagraphAt);
  const std::uint8_t flags = header[kS3mSampleFlagsAt];
  sample.Length = Le32(header + kS3mLengthAt);
  const std::uint32_t loop_start = Le32(header + kS3mLoopStartAt);
  const std::uint32_t loop_end = std::min(Le32(header + kS3mLoopEndAt), sample.Length);
  const bool looped = (flags & kS3mLoopFlag) != 0 && loop_start < loop_end;
  sample.LoopStart = looped ? loop_start : 0;
  sample.LoopLength = looped ? loop_end - loop_start : 0;
  sample.Volume = std::min(header[kS3mVolumeAt], kMaxVolume);
  sample.Panning = kCentre;
  sample.MiddleCRate = Le32(header + kS3mMiddleCRateAt);
  NormaliseSample(sample, looped ? kForwardLoop : kNoLoop);
  sample.Is16Bit = (flags & kS3mSixteenBitFlag) != 0 ? 1 : 0;
  return sample;
}

// One sample's data: 8- or 16-bit, signed or unsigned, and for a stereo sample its left
// channel's frames and then its right one's, mixed to one; or 8-bit frames packed as 4-bit
// deltas through a table, as some trackers save them. Frames past the file's end stay silent,
// unsigned ones too.
void LoadSampleData(Load& load, Sample& sample, std::uint32_t paragraph, bool stereo, bool is_signed,
                    bool delta_table) {
  std::int16_t* frames = FramesOf(sample);
  if (!SeekTo(load, std::uint64_t{paragraph} * kS3mParagraph)) return;
  if (delta_table) {
    ReadDeltaTableData(load.source, sample.Length, frames);
    PlaceLoopGuard(frames, sample);
    return;
  }
  const std::uint32_t length = sample.Length;
  const std::uint32_t frame_bytes = sample.Is16Bit != 0 ? 2 : 1;
  const auto read_channel = [&](std::int16_t* into) {
    const auto present =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(SourceBytesLeft(load.source) / frame_bytes, length));
    if (sample.Is16Bit != 0) {
      SourceRead(load.source, into, static_cast<std::int32_t>(length * 2));
      FromLittleEndian(into, length);
      if (!is_signed) {
        for (std::uint32_t i = 0; i < present; ++i) into[i] = static_cast<std::int16_t>(into[i] ^ 0x8000);
      }
    } else {
      SourceRead(load.source, into, static_cast<std::int32_t>(length));
      if (!is_signed) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(into);
        for (std::uint32_t i = 0; i < present; ++i) bytes[i] ^= 0x80;
      }
      WidenBytes(into, length);
    }
  };
  read_channel(frames);
  if (stereo) {
    std::vector<std::int16_t> right(length);
    read_channel(right.data());
    for (std::uint32_t i = 0; i < length; ++i) frames[i] = static_cast<std::int16_t>((frames[i] + right[i]) >> 1);
  }
  PlaceLoopGuard(frames, sample);
}

// The instruments: a sample instrument holds one sample, which every note plays; AdLib
// instruments and empty slots hold none.
bool LoadInstruments(Load& load, const std::vector<std::uint16_t>& pointers, bool is_signed) {
  Module& module = load.module;
  void* refs = Allocate(load, std::max<std::size_t>(module.InstrumentCount, 1) * sizeof(const Sample*));
  if (refs == nullptr) return false;
  auto* samples = MakeRecords<const Sample*>(refs, module.InstrumentCount);
  for (std::uint32_t i = 0; i < module.InstrumentCount; ++i) {
    std::uint8_t header[kS3mInstrumentBytes] = {};
    if (SeekTo(load, std::uint64_t{pointers[i]} * kS3mParagraph)) {
      SourceRead(load.source, header, kS3mInstrumentBytes);
    }
    Instrument& instrument = module.Instruments[i];
    CopyName<kS3mNameBytes>(header + kS3mNameAt, instrument.Name);
    const std::uint8_t type = header[0];
    if (type >= kS3mFirstAdlibType && type < kS3mFirstAdlibType + 6) module.SynthInstruments += 1;
    if (type != kS3mSampleType) continue;
    std::uint32_t paragraph = 0;
    Sample fields = SampleFromS3m(header, paragraph);
    CopyName<kS3mNameBytes>(header + kS3mNameAt, fields.Name);
    // Scream Tracker never wrote packed samples, and the DP30ADPCM packing its format names is
    // not read; the 4-bit delta packing of other trackers is.
    if (header[kS3mPackingAt] == kS3mDp30Packing) {
      return Refuse(load, {.Cause = RefusalCause::kPackedSample, .Instrument = i + 1, .Sample = 1});
    }
    if (fields.Length >= kSampleLengthLimit) {
      return Refuse(load,
                    {.Cause = RefusalCause::kSampleLength, .Instrument = i + 1, .Sample = 1, .Value = fields.Length});
    }
    Sample* sample = NewSample(load, fields);
    if (sample == nullptr) return false;
    const bool delta_table = header[kS3mPackingAt] == kS3mDeltaTablePacking && sample->Is16Bit == 0;
    LoadSampleData(load, *sample, paragraph, (header[kS3mSampleFlagsAt] & kS3mStereoFlag) != 0, is_signed, delta_table);
    samples[i] = sample;
    instrument.SampleRefs = std::span(samples + i, 1);
  }
  return true;
}

// A packed cell as the engine keeps it: notes 1..96 (octave x 12 + semitone + 1) and 97 for a
// note cut, the volume column as the XM one's set-volume bytes, and no instrument for a number
// past the module's `instruments`.
Cell CellFromS3m(std::uint8_t note, std::uint8_t instrument, std::uint8_t volume, std::uint8_t effect,
                 std::uint8_t parameter, std::uint16_t instruments) {
  Cell cell{};
  if (note == kS3mNoteCut) {
    cell.Note = kLastNote + 1;
  } else if ((note & 15) < 12 && (note >> 4) <= kLastOctave) {
    cell.Note = static_cast<std::uint8_t>((note >> 4) * 12 + (note & 15) + 1);
  }
  cell.InstrumentNumber = instrument <= instruments ? instrument : 0;
  if (volume != kS3mNoVolume) cell.VolumeColumn = static_cast<std::uint8_t>(0x10 + std::min(volume, kMaxVolume));
  cell.Effect = effect;
  cell.Parameter = parameter;
  return cell;
}

// Unpacks 64 rows from `bytes` into the pattern's cells: a channel that is off (muted in the
// tracker) or plays AdLib keeps only its commands, and one not in use nothing.
void UnpackPattern(std::span<const std::uint8_t> bytes, const std::uint8_t* settings, Module& module, Cell* cells) {
  std::size_t at = 0;
  const auto next = [&]() -> std::uint8_t { return at < bytes.size() ? bytes[at++] : 0; };
  for (std::uint32_t row = 0; row < kS3mRows && at < bytes.size(); ++row) {
    while (at < bytes.size()) {
      const std::uint8_t what = next();
      if (what == 0) break;
      std::uint8_t note = kS3mNoNote, instrument = 0, volume = kS3mNoVolume, effect = 0, parameter = 0;
      if ((what & kS3mNoteFollows) != 0) {
        note = next();
        instrument = next();
      }
      if ((what & kS3mVolumeFollows) != 0) volume = next();
      if ((what & kS3mEffectFollows) != 0) {
        effect = next();
        parameter = next();
      }
      const std::uint32_t channel = what & kS3mChannelMask;
      const std::uint8_t setting = settings[channel];
      if (channel >= module.ChannelCount || setting == kS3mChannelUnused) continue;
      if ((setting & kS3mChannelOff) != 0 || (setting & 0x7F) >= kS3mFirstAdlibChannel) {
        note = kS3mNoNote;
        instrument = 0;
        volume = kS3mNoVolume;
      }
      cells[std::size_t{row} * module.ChannelCount + channel] =
          CellFromS3m(note, instrument, volume, effect, parameter, module.InstrumentCount);
    }
  }
}

bool LoadPatterns(Load& load, const std::vector<std::uint16_t>& pointers, const std::uint8_t* settings) {
  Module& module = load.module;
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t p = 0; p < module.PatternSlots; ++p) {
    Pattern& pattern = module.Patterns[p];
    pattern.Rows = kS3mRows;
    if (p >= pointers.size() || pointers[p] == 0) continue;
    pattern.Cells = AllocateCells(load, std::size_t{kS3mRows} * module.ChannelCount);
    if (pattern.Cells == nullptr) return false;
    if (!SeekTo(load, std::uint64_t{pointers[p]} * kS3mParagraph)) continue;
    std::uint8_t length_word[2] = {};
    SourceRead(load.source, length_word, 2);
    bytes.assign(std::min<std::size_t>(Le16(length_word), kS3mLargestPackedPattern), 0);
    SourceRead(load.source, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    UnpackPattern(bytes, settings, module, pattern.Cells);
  }
  return true;
}

std::vector<std::uint16_t> ReadWords(Load& load, std::size_t count) {
  std::vector<std::uint8_t> bytes(count * 2);
  SourceRead(load.source, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  std::vector<std::uint16_t> words(count);
  for (std::size_t i = 0; i < count; ++i) words[i] = Le16(bytes.data() + 2 * i);
  return words;
}

// The program that saved the file, from the version word: Scream Tracker 3 and the trackers
// that write S3M besides it.
void NameTracker(Module& module, std::uint16_t version) {
  const unsigned major = (version >> 8) & 15;
  const unsigned minor = version & 0xFF;
  const char* name = nullptr;
  switch (version >> 12) {
    case 1: name = "Scream Tracker"; break;
    case 2: name = "Imago Orpheus"; break;
    case 3: name = "Impulse Tracker"; break;
    case 4: name = "Schism Tracker"; break;
    case 5: name = "OpenMPT"; break;
    default: name = "unknown tracker"; break;
  }
  char text[64];
  if (version >> 12 == 1 || version >> 12 == 2 || version >> 12 == 3) {
    std::snprintf(text, sizeof text, "%s %u.%02x", name, major, minor);
  } else {
    std::snprintf(text, sizeof text, "%s", name);
  }
  std::strncpy(module.TrackerName, text, kTrackerNameBytes);
  module.TrackerName[kTrackerNameBytes] = '\0';
}

}  // namespace

bool IsS3m(std::span<const std::uint8_t, kFormatProbeBytes> head) {
  return std::memcmp(head.data() + kS3mSignatureAt, kS3mSignature, 4) == 0;
}

bool LoadS3m(Load& load, std::span<char, kTitleTextSize> title_text) {
  Module& module = load.module;
  std::uint8_t header[kS3mHeaderBytes] = {};
  SourceRead(load.source, header, kS3mHeaderBytes);
  CopyTitle(header, kS3mTitleBytes, title_text);
  CopyName<kS3mTitleBytes>(header, module.Title);
  const std::uint16_t version = Le16(header + kS3mVersionAt);
  NameTracker(module, version);

  const std::uint8_t* settings = header + kS3mChannelSettingsAt;
  const std::uint32_t channels = ChannelsInUse(settings);
  if (channels == 0) return Refuse(load, {.Cause = RefusalCause::kChannelCount, .Value = 0});
  std::vector<std::uint8_t> orders(Le16(header + kS3mOrderCountAt));
  SourceRead(load.source, orders.data(), static_cast<std::int32_t>(orders.size()));
  const std::vector<std::uint16_t> instrument_pointers = ReadWords(load, Le16(header + kS3mInstrumentCountAt));
  const std::vector<std::uint16_t> pattern_pointers = ReadWords(load, Le16(header + kS3mPatternCountAt));
  std::uint8_t panning[kS3mChannels] = {};
  const bool has_panning = header[kS3mPanningAt] == kS3mHasPanning;
  if (has_panning) SourceRead(load.source, panning, kS3mChannels);

  LoadOrderList(module, orders, kS3mSkipOrder, kS3mEndOrder);
  if (module.SongLength == 0) {
    return Refuse(load, {.Cause = RefusalCause::kSongLength, .Value = 0, .Limit = kMaxSongLength});
  }
  const std::uint16_t flags = Le16(header + kS3mFlagsAt);
  module.Format = ModuleFormat::kS3m;
  module.Rules = kChannelPanning | kScreamTrackerRules;
  if ((flags & kS3mFastSlidesFlag) != 0 || version == kScreamTracker300) module.Rules |= kFastVolumeSlides;
  if ((flags & kS3mAmigaLimitsFlag) != 0) module.Rules |= kAmigaLimits;
  if (version >> 12 == 1) module.Rules |= kNoCombinedSlidesOnFirstTick;
  module.ChannelCount = channels;
  module.RestartPosition = 0;
  const std::uint8_t speed = header[kS3mSpeedAt];
  const std::uint8_t tempo = header[kS3mTempoAt];
  module.DefaultSpeed = speed != 0 && speed != 255 ? speed : kDefaultSpeed;
  module.DefaultTempo = tempo >= kLowestTempo ? tempo : kDefaultTempo;
  module.GlobalVolume = std::min(header[kS3mGlobalVolumeAt], kMaxVolume);
  module.MasterVolume = std::clamp<std::uint8_t>(header[kS3mMasterVolumeAt] & 0x7F, kLowestMasterVolume, kMaxVolume);
  module.FrequencyFlags = 0;
  module.InstrumentCount = static_cast<std::uint16_t>(std::min<std::size_t>(instrument_pointers.size(), 255));
  const std::uint8_t highest = *std::max_element(module.OrderTable, module.OrderTable + module.SongLength);
  module.StoredPatterns = static_cast<std::uint16_t>(std::min<std::size_t>(pattern_pointers.size(), kS3mSkipOrder));
  module.PatternSlots = std::max(module.StoredPatterns, static_cast<std::uint16_t>(highest + 1));
  LoadPanning(module, settings, has_panning ? panning : nullptr, (header[kS3mMasterVolumeAt] & 0x80) != 0);
  if (!AllocateModuleBlock(load)) return false;
  module.SampleCount = 0;
  SetEmptySample(module);

  const bool is_signed = Le16(header + kS3mSampleFormatAt) == kS3mSignedSamples;
  return LoadInstruments(load, instrument_pointers, is_signed) && LoadPatterns(load, pattern_pointers, settings);
}

}  // namespace player
