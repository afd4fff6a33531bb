// The IT loader: Impulse Tracker's header with its channel pannings and volumes, the order list
// with its skip and end markers taken out, the song message, samples (8 or 16 bits, signed or
// unsigned, deltas, either byte order, compressed as IT 2.14 or 2.15 packs them, a stereo sample
// mixed to one channel) with their loops and sustain loops, instruments in the current layout
// and the old one of format versions below 2.00 (or one instrument for each sample in sample
// mode), and packed patterns. Everything is found through parapointers; what lies past the
// file's end reads as silence.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/formats/format_loaders.h"
#include "engine/formats/it_sample_decode.h"
#include "engine/formats/sample_decode.h"
#include "engine/model/fixed_point.h"
#include "engine/model/it_format.h"
#include "engine/model/xm_format.h"

namespace player {
namespace {

constexpr std::uint8_t kCentre = 128;
constexpr std::uint8_t kLastChannelPanning = 255;
// Patterns past this one no order can name: 254 and 255 are the markers.
constexpr std::size_t kReachablePatterns = kItSkipOrder;
// Cells name instruments and keyboards name samples in a byte.
constexpr std::size_t kMostInstruments = 255;
constexpr std::size_t kMostSamples = kMaxSamplesPerInstrument;
constexpr std::uint8_t kMiddleKey = 60;  // C-5, the pitch-pan centre of an instrument without one
constexpr std::int8_t kTopEnvelopeSwing = 32;
constexpr std::uint8_t kLastDuplicateCheckAction = 2;  // note fade

std::vector<std::uint32_t> ReadOffsets(Load& load, std::size_t count) {
  std::vector<std::uint8_t> bytes(count * 4);
  SourceRead(load.source, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  std::vector<std::uint32_t> offsets(count);
  for (std::size_t i = 0; i < count; ++i) offsets[i] = Le32(bytes.data() + 4 * i);
  return offsets;
}

// Reads `count` bytes at `offset`; zeros for a pointer of 0 and for what the file lacks.
void ReadAt(Load& load, std::uint32_t offset, std::uint8_t* into, std::size_t count) {
  std::fill_n(into, count, std::uint8_t{0});
  if (offset != 0 && SeekTo(load, offset)) SourceRead(load.source, into, static_cast<std::int32_t>(count));
}

// The program that saved the file, from Cwt: Impulse Tracker by its version, and the trackers
// that mark their files in its top four bits.
void NameTracker(Module& module, std::uint16_t version) {
  const unsigned maker = version >> 12;
  if (maker == 0 && version != 0) {
    std::snprintf(module.TrackerName, sizeof module.TrackerName, "Impulse Tracker %x.%02x", (version >> 8) & 15u,
                  version & 0xFFu);
    return;
  }
  const char* name = maker == 1 ? "Schism Tracker" : maker == 5 ? "OpenMPT" : "unknown tracker";
  std::snprintf(module.TrackerName, sizeof module.TrackerName, "%s", name);
}

// Each channel's panning and volume at the start: a surround channel plays in the middle, as
// do all of a mono song's.
void LoadChannels(Module& module, const std::uint8_t* header, bool stereo) {
  for (std::size_t c = 0; c < kItChannels; ++c) {
    const auto pan = static_cast<std::uint8_t>(header[kItChannelPanningAt + c] & ~kItChannelOff);
    const std::uint8_t panning =
        pan == kItSurround ? kCentre : static_cast<std::uint8_t>(std::min(pan * 4, int{kLastChannelPanning}));
    module.ChannelPanning[c] = stereo ? panning : kCentre;
    module.ChannelVolume[c] = std::min(header[kItChannelVolumeAt + c], kItTopVolume);
  }
}

// The song message: lines ended by '\n' (the file ends them with a carriage return), up to the
// first zero byte.
bool LoadMessage(Load& load, std::uint32_t offset, std::uint16_t length) {
  std::vector<std::uint8_t> stored(length);
  ReadAt(load, offset, stored.data(), stored.size());
  std::vector<char> text;
  for (std::size_t i = 0; i < stored.size() && stored[i] != 0; ++i) {
    if (stored[i] == '\n' && i > 0 && stored[i - 1] == '\r') continue;  // a line end of two bytes
    text.push_back(stored[i] == '\r' ? '\n' : static_cast<char>(stored[i]));
  }
  if (text.empty()) return true;
  auto* message = static_cast<char*>(Allocate(load, text.size() + 1));
  if (message == nullptr) return false;
  std::copy(text.begin(), text.end(), message);
  load.module.Message = message;
  load.module.MessageLength = static_cast<std::uint32_t>(text.size());
  return true;
}

// A sample's loop: its first frame, the frame after its last, and its type.
struct Loop {
  std::uint32_t Start = 0;
  std::uint32_t End = 0;
  std::uint8_t Type = kNoLoop;
};

// The loop whose start and end the header keeps at `start_at` and `end_at`, in a sample of
// `length` frames: its end cut at the sample's, and none when it is off or that leaves it empty.
Loop LoopOf(const std::uint8_t* header, std::size_t start_at, std::size_t end_at, bool on, bool ping_pong,
            std::uint32_t length) {
  const std::uint32_t start = Le32(header + start_at);
  const std::uint32_t end = std::min(Le32(header + end_at), length);
  if (!on || end <= start) return {};
  return {start, end, ping_pong ? kPingPongLoop : kForwardLoop};
}

void SetLoop(Sample& sample, const Loop& loop) {
  sample.LoopType = loop.Type;
  sample.LoopStart = loop.Type == kNoLoop ? 0 : loop.Start;
  sample.LoopLength = loop.Type == kNoLoop ? sample.Length : loop.End - loop.Start;
}

// The value the slot after a loop must hold for the mixer to run over the loop's end (its guard).
std::int16_t GuardValue(const std::int16_t* frames, const Sample& sample) {
  const std::uint64_t end = std::uint64_t{sample.LoopStart} + sample.LoopLength;
  return sample.LoopType == kForwardLoop ? frames[sample.LoopStart] : frames[end - 1];
}

// A sample header's fields, its loop the sustain loop when it has one.
Sample SampleFromIt(const std::uint8_t* header, Loop& loop, Loop& sustain) {
  Sample sample{};
  const std::uint8_t flags = header[kItSampleFlagsAt];
  sample.Length = (flags & kItSampleHasData) != 0 ? Le32(header + kItSampleLengthAt) : 0;
  sample.Volume = std::min(header[kItSampleDefaultVolumeAt], kItTopVolume);
  sample.GlobalVolume = std::min(header[kItSampleVolumeAt], kItTopVolume);
  const std::uint8_t pan = header[kItSamplePanningAt];
  sample.PanningOn = (pan & kItSamplePanningBit) != 0 ? 1 : 0;
  sample.Panning = static_cast<std::uint8_t>(std::min((pan & ~kItSamplePanningBit) * 4, int{kLastChannelPanning}));
  const std::uint32_t rate = Le32(header + kItSampleMiddleCRateAt);
  sample.MiddleCRate = rate == 0 ? kItStandardRate : std::min(rate, kItTopRate);
  sample.Is16Bit = (flags & kItSample16Bit) != 0 ? 1 : 0;
  const std::uint8_t type = header[kItSampleVibratoTypeAt];
  sample.VibratoType = type <= kItLastVibratoType ? type : 0;
  sample.VibratoSpeed = std::min(header[kItSampleVibratoSpeedAt], kItTopVibrato);
  sample.VibratoDepth = std::min(header[kItSampleVibratoDepthAt], kItTopVibrato);
  sample.VibratoRate = std::min(header[kItSampleVibratoRateAt], kItTopVibrato);
  CopyName<kItNameBytes>(header + kItSampleNameAt, sample.Name);
  loop = LoopOf(header, kItSampleLoopStartAt, kItSampleLoopEndAt, (flags & kItSampleLoop) != 0,
                (flags & kItSamplePingPongLoop) != 0, sample.Length);
  sustain = LoopOf(header, kItSampleSustainStartAt, kItSampleSustainEndAt, (flags & kItSampleSustainLoop) != 0,
                   (flags & kItSamplePingPongSustain) != 0, sample.Length);
  SetLoop(sample, sustain.Type != kNoLoop ? sustain : loop);
  return sample;
}

// Reads one channel of uncompressed data into `into` (room for `length` frames): 8 or 16 bits,
// signed or unsigned, little- or big-endian, plain or as deltas. Frames past the file's end stay
// silent.
void ReadPlainChannel(Load& load, std::int16_t* into, std::uint32_t length, bool sixteen_bit, std::uint8_t convert) {
  const std::uint32_t frame_bytes = sixteen_bit ? 2 : 1;
  const auto present =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(SourceBytesLeft(load.source) / frame_bytes, length));
  const bool is_signed = (convert & kItSignedSamples) != 0;
  if (sixteen_bit) {
    SourceRead(load.source, into, static_cast<std::int32_t>(length * 2));
    auto* bytes = reinterpret_cast<std::uint8_t*>(into);
    const bool big_endian = (convert & kItBigEndianSamples) != 0;
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint8_t low = bytes[2 * i + (big_endian ? 1 : 0)];
      const std::uint8_t high = bytes[2 * i + (big_endian ? 0 : 1)];
      into[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
    }
    if (!is_signed) {
      for (std::uint32_t i = 0; i < present; ++i) into[i] = static_cast<std::int16_t>(into[i] ^ 0x8000);
    }
  } else {
    SourceRead(load.source, into, static_cast<std::int32_t>(length));
    if (!is_signed) {
      auto* bytes = reinterpret_cast<std::uint8_t*>(into);
      for (std::uint32_t i = 0; i < present; ++i) bytes[i] ^= 0x80;
    }
    if ((convert & kItDeltaSamples) != 0) {
      auto* bytes = reinterpret_cast<std::uint8_t*>(into);
      std::uint8_t sum = 0;
      for (std::uint32_t i = 0; i < present; ++i) bytes[i] = sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    WidenBytes(into, length);
    return;
  }
  if ((convert & kItDeltaSamples) != 0) SumDeltas(into, present);
  std::fill(into + present, into + length, std::int16_t{0});  // a frame cut in two too
}

// One sample's frames: each channel's data in turn (compressed ones each as its own run of
// blocks), a stereo sample's two channels mixed to one, (left + right) / 2 rounded down.
void ReadSampleFrames(Load& load, const std::uint8_t* header, std::int16_t* frames, std::uint32_t length) {
  const std::uint8_t flags = header[kItSampleFlagsAt];
  const std::uint8_t convert = header[kItSampleConvertAt];
  const bool sixteen_bit = (flags & kItSample16Bit) != 0;
  const std::uint32_t data_at = Le32(header + kItSampleDataAt);
  if (length == 0 || !SeekTo(load, data_at)) return;
  const auto read_channel = [&](std::int16_t* into) {
    if ((flags & kItSampleCompressed) != 0) {
      ReadItCompressedSample(load.source, length, sixteen_bit, (convert & kItDeltaSamples) != 0, into);
    } else {
      ReadPlainChannel(load, into, length, sixteen_bit, convert);
    }
  };
  read_channel(frames);
  if ((flags & kItSampleStereo) != 0) {
    std::vector<std::int16_t> right(length);
    read_channel(right.data());
    for (std::uint32_t i = 0; i < length; ++i) frames[i] = static_cast<std::int16_t>((frames[i] + right[i]) >> 1);
  }
}

// The sample as it plays once its note is released, where a sustain loop makes that differ: the
// same frames with `loop` (or none). The two share their frames unless one's guard after its loop
// (or, without a loop, the silence after its last frame) would change a frame the other plays,
// or both need the slot after the sample's last frame to hold different values; then the
// released one has a copy of its own.
bool AddReleasedSample(Load& load, Sample& sample, const Loop& loop) {
  Sample released = sample;
  SetLoop(released, loop);
  std::int16_t* frames = FramesOf(sample);
  const std::uint64_t sustain_end = std::uint64_t{sample.LoopStart} + sample.LoopLength;
  const std::int16_t sustain_guard = GuardValue(frames, sample);
  const std::uint64_t end = std::uint64_t{released.LoopStart} + released.LoopLength;
  const std::int16_t guard = released.LoopType == kNoLoop ? 0 : GuardValue(frames, released);
  const bool shared = (sustain_end == sample.Length || frames[sustain_end] == sustain_guard) &&
                      (end == sustain_end ? guard == sustain_guard : end > sustain_end || frames[end] == guard);
  Sample* record = CopySample(load, released, !shared);
  if (record == nullptr) return false;
  PlaceLoopGuard(frames, sample);
  if (end > sustain_end || !shared) PlaceLoopGuard(FramesOf(*record), released);
  sample.Released = record;
  return true;
}

// Every sample, numbered 1 on in file order, empty ones too, in one block of pointers that every
// instrument's SampleRefs spans.
bool LoadSamples(Load& load, const std::vector<std::uint32_t>& pointers, std::span<const Sample*>& samples) {
  const std::size_t count = std::min(pointers.size(), kMostSamples);
  void* refs = Allocate(load, std::max<std::size_t>(count, 1) * sizeof(const Sample*));
  if (refs == nullptr) return false;
  samples = std::span(MakeRecords<const Sample*>(refs, count), count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t header[kItSampleHeaderBytes];
    ReadAt(load, pointers[i], header, sizeof header);
    Loop loop, sustain;
    const Sample fields = SampleFromIt(header, loop, sustain);
    if (fields.Length >= kSampleLengthLimit) {
      return Refuse(
          load,
          {.Cause = RefusalCause::kSampleLength, .Sample = static_cast<std::uint32_t>(i + 1), .Value = fields.Length});
    }
    Sample* sample = NewSample(load, fields);
    if (sample == nullptr) return false;
    ReadSampleFrames(load, header, FramesOf(*sample), sample->Length);
    if (sustain.Type != kNoLoop) {
      if (!AddReleasedSample(load, *sample, loop)) return false;
    } else {
      PlaceLoopGuard(FramesOf(*sample), *sample);
    }
    samples[i] = sample;
  }
  return true;
}

// Keeps an envelope's nodes in order and its loops within them: ticks never fall, values stay in
// range, and a loop that names a node past the last or ends before it starts is cleared.
void NormaliseEnvelope(ItEnvelope& envelope, std::int8_t lowest, std::int8_t highest) {
  if (envelope.Count == 0) envelope.Flags = 0;
  for (std::uint8_t n = 0; n < envelope.Count; ++n) {
    ItEnvelopeNode& node = envelope.Nodes[n];
    node.Value = std::clamp(node.Value, lowest, highest);
    if (n > 0) node.Tick = std::max(node.Tick, envelope.Nodes[n - 1].Tick);
  }
  const auto check = [&](std::uint8_t bit, std::uint8_t& start, std::uint8_t& end) {
    if (start <= end && end < envelope.Count) return;
    envelope.Flags &= static_cast<std::uint8_t>(~bit);
    start = end = 0;
  };
  check(kItEnvelopeLoop, envelope.LoopStart, envelope.LoopEnd);
  check(kItEnvelopeSustainLoop, envelope.SustainStart, envelope.SustainEnd);
}

// An envelope of the current layout: flags, node count, loops, then the nodes.
ItEnvelope EnvelopeFromIt(const std::uint8_t* stored, ItEnvelopeKind kind) {
  ItEnvelope envelope{};
  const std::uint8_t known = kItEnvelopeOn | kItEnvelopeLoop | kItEnvelopeSustainLoop | kItEnvelopeCarry;
  envelope.Flags = stored[0] & (kind == ItEnvelopeKind::kPitch ? known | kItEnvelopeFilter : known);
  envelope.Count = std::min<std::uint8_t>(stored[1], kItEnvelopeNodes);
  envelope.LoopStart = stored[2];
  envelope.LoopEnd = stored[3];
  envelope.SustainStart = stored[4];
  envelope.SustainEnd = stored[5];
  for (std::uint8_t n = 0; n < envelope.Count; ++n) {
    const std::uint8_t* node = stored + kItEnvelopeNodesAt + kItEnvelopeNodeBytes * n;
    envelope.Nodes[n] = {Le16(node + 1), static_cast<std::int8_t>(node[0])};
  }
  if (kind == ItEnvelopeKind::kVolume) {
    NormaliseEnvelope(envelope, 0, static_cast<std::int8_t>(kItTopVolume));
  } else {
    NormaliseEnvelope(envelope, -kTopEnvelopeSwing, kTopEnvelopeSwing);
  }
  return envelope;
}

// The old layout's volume envelope: its nodes are (tick, value) bytes up to a tick of 0xFF.
ItEnvelope OldVolumeEnvelope(const std::uint8_t* header) {
  ItEnvelope envelope{};
  envelope.Flags = header[kItOldEnvelopeFlagsAt] & (kItEnvelopeOn | kItEnvelopeLoop | kItEnvelopeSustainLoop);
  envelope.LoopStart = header[kItOldLoopStartAt];
  envelope.LoopEnd = header[kItOldLoopEndAt];
  envelope.SustainStart = header[kItOldSustainStartAt];
  envelope.SustainEnd = header[kItOldSustainEndAt];
  while (envelope.Count < kItEnvelopeNodes) {
    const std::uint8_t* node = header + kItOldNodesAt + 2 * envelope.Count;
    if (node[0] == kItOldNodesEnd) break;
    envelope.Nodes[envelope.Count++] = {node[0], static_cast<std::int8_t>(std::min(node[1], kItTopVolume))};
  }
  NormaliseEnvelope(envelope, 0, static_cast<std::int8_t>(kItTopVolume));
  return envelope;
}

// The keyboard: each key's note (a note out of range plays the key itself) and sample (one past
// the module's plays none).
void LoadKeyboard(ItInstrumentPart& part, const std::uint8_t* keyboard, std::uint32_t samples) {
  for (int key = 0; key < kItKeys; ++key) {
    const std::uint8_t note = keyboard[2 * key];
    const std::uint8_t sample = keyboard[2 * key + 1];
    part.KeyNotes[key] = note <= kItLastNote ? note : static_cast<std::uint8_t>(key);
    part.KeySamples[key] = sample <= samples ? sample : 0;
  }
}

// What an instrument of the current layout holds.
void InstrumentFromIt(Instrument& instrument, ItInstrumentPart& part, const std::uint8_t* header,
                      std::uint32_t samples) {
  const std::uint8_t action = header[kItNewNoteActionAt];
  const std::uint8_t check = header[kItDuplicateCheckTypeAt];
  const std::uint8_t check_action = header[kItDuplicateCheckActionAt];
  part.NewNoteAction = action <= kNoteFadeAction ? action : kNoteCutAction;
  part.DuplicateCheckType = check <= kDuplicateCheckInstrument ? check : kDuplicateCheckOff;
  part.DuplicateCheckAction = check_action <= kLastDuplicateCheckAction ? check_action : 0;
  instrument.Fadeout =
      static_cast<std::uint16_t>(std::min<std::uint32_t>(Le16(header + kItFadeoutAt) * kItFadeoutScale, 65535));
  part.PitchPanSeparation = std::clamp(static_cast<std::int8_t>(header[kItPitchPanSeparationAt]),
                                       static_cast<std::int8_t>(-kTopEnvelopeSwing), kTopEnvelopeSwing);
  part.PitchPanCentre = std::min(header[kItPitchPanCentreAt], kItLastNote);
  part.GlobalVolume = std::min(header[kItInstrumentVolumeAt], kItTopGlobalVolume);
  const std::uint8_t pan = header[kItDefaultPanningAt];
  part.DefaultPanning = (pan & kItNoDefaultPanningBit) != 0 ? kNoDefaultPanning : std::min(pan, kItTopPanning);
  part.RandomVolume = std::min(header[kItRandomVolumeAt], kItTopRandomVolume);
  part.RandomPanning = std::min(header[kItRandomPanningAt], kItTopPanning);
  const auto filter = [](std::uint8_t value) -> std::uint8_t {
    return (value & kItFilterSettingBit) != 0 ? static_cast<std::uint8_t>(value & ~kItFilterSettingBit)
                                              : kNoFilterSetting;
  };
  part.FilterCutoff = filter(header[kItFilterCutoffAt]);
  part.FilterResonance = filter(header[kItFilterResonanceAt]);
  for (int k = 0; k < 3; ++k) {
    part.Envelopes[k] = EnvelopeFromIt(header + kItEnvelopesAt + kItEnvelopeBytes * k, static_cast<ItEnvelopeKind>(k));
  }
  LoadKeyboard(part, header + kItKeyboardAt, samples);
}

// What an instrument of the old layout holds: a volume envelope, a fade-out at half the scale,
// and a duplicate note check that compares notes and cuts.
void InstrumentFromOldIt(Instrument& instrument, ItInstrumentPart& part, const std::uint8_t* header,
                         std::uint32_t samples) {
  const std::uint8_t action = header[kItOldNewNoteActionAt];
  part.NewNoteAction = action <= kNoteFadeAction ? action : kNoteCutAction;
  part.DuplicateCheckType = header[kItOldDuplicateCheckAt] != 0 ? kDuplicateCheckNote : kDuplicateCheckOff;
  part.DuplicateCheckAction = 0;
  instrument.Fadeout =
      static_cast<std::uint16_t>(std::min<std::uint32_t>(Le16(header + kItOldFadeoutAt) * kItOldFadeoutScale, 65535));
  part.PitchPanCentre = kMiddleKey;
  part.GlobalVolume = kItTopGlobalVolume;
  part.DefaultPanning = kNoDefaultPanning;
  part.FilterCutoff = kNoFilterSetting;
  part.FilterResonance = kNoFilterSetting;
  part.Envelopes[0] = OldVolumeEnvelope(header);
  LoadKeyboard(part, header + kItKeyboardAt, samples);
}

// A part that plays sample `number` (0: none) on every key as that key, with nothing else set:
// sample mode's instruments, and the one record of a module without instruments.
void PlaySampleOnEveryKey(ItInstrumentPart& part, std::uint16_t number) {
  for (int key = 0; key < kItKeys; ++key) {
    part.KeyNotes[key] = static_cast<std::uint8_t>(key);
    part.KeySamples[key] = number;
  }
  part.NewNoteAction = kNoteCutAction;
  part.PitchPanCentre = kMiddleKey;
  part.GlobalVolume = kItTopGlobalVolume;
  part.DefaultPanning = kNoDefaultPanning;
  part.FilterCutoff = kNoFilterSetting;
  part.FilterResonance = kNoFilterSetting;
}

// Every instrument record with its IT part (the placeholder of a module without instruments
// too), each reaching every sample.
bool LoadInstruments(Load& load, const std::vector<std::uint32_t>& pointers, std::span<const Sample*> samples,
                     bool old_layout) {
  Module& module = load.module;
  const std::size_t records = std::max<std::size_t>(module.InstrumentCount, 1);
  void* block = Allocate(load, records * sizeof(ItInstrumentPart));
  if (block == nullptr) return false;
  auto* parts = MakeRecords<ItInstrumentPart>(block, records);
  const bool sample_mode = (module.Rules & kInstrumentMode) == 0;
  for (std::size_t i = 0; i < records; ++i) {
    Instrument& instrument = module.Instruments[i];
    ItInstrumentPart& part = parts[i];
    instrument.SampleRefs = samples;
    instrument.It = &part;
    if (i >= module.InstrumentCount) {
      PlaySampleOnEveryKey(part, 0);
    } else if (sample_mode) {
      PlaySampleOnEveryKey(part, static_cast<std::uint16_t>(i + 1));
      std::copy(std::begin(samples[i]->Name), std::end(samples[i]->Name), instrument.Name);
    } else {
      std::uint8_t header[kItInstrumentBytes];
      ReadAt(load, pointers[i], header, sizeof header);
      CopyName<kItNameBytes>(header + kItInstrumentNameAt, instrument.Name);
      if (old_layout) {
        InstrumentFromOldIt(instrument, part, header, module.SampleCount);
      } else {
        InstrumentFromIt(instrument, part, header, module.SampleCount);
      }
    }
  }
  return true;
}

// One cell as the packed data gives it: the fields it holds, after the channel's memory.
struct PackedCell {
  std::uint32_t Row;
  std::uint32_t Channel;
  std::uint8_t Mask;  // which of the fields below it holds: kItNoteFollows, kItInstrumentFollows, ...
  std::uint8_t Note, Instrument, Volume, Command, Parameter;
};

// Calls `visit` with each cell of the first `rows` rows of packed data, in order.
template <typename Visit>
void UnpackCells(std::span<const std::uint8_t> bytes, std::uint32_t rows, Visit visit) {
  struct Memory {
    std::uint8_t Mask = 0, Note = 0, Instrument = 0, Volume = 0, Command = 0, Parameter = 0;
  };
  std::array<Memory, kItChannels> memory{};
  std::size_t at = 0;
  const auto next = [&]() -> std::uint8_t { return at < bytes.size() ? bytes[at++] : 0; };
  for (std::uint32_t row = 0; row < rows && at < bytes.size(); ++row) {
    while (at < bytes.size()) {
      const std::uint8_t marker = next();
      if (marker == 0) break;
      const std::uint32_t channel = (marker - 1u) & (kItChannels - 1);
      Memory& last = memory[channel];
      if ((marker & kItMaskFollows) != 0) last.Mask = next();
      if ((last.Mask & kItNoteFollows) != 0) last.Note = next();
      if ((last.Mask & kItInstrumentFollows) != 0) last.Instrument = next();
      if ((last.Mask & kItVolumeFollows) != 0) last.Volume = next();
      if ((last.Mask & kItCommandFollows) != 0) {
        last.Command = next();
        last.Parameter = next();
      }
      // The cell holds the fields its mask reads or repeats from the channel's last ones.
      PackedCell cell{row, channel, 0, last.Note, last.Instrument, last.Volume, last.Command, last.Parameter};
      for (const std::uint8_t field : {kItNoteFollows, kItInstrumentFollows, kItVolumeFollows, kItCommandFollows}) {
        if ((last.Mask & (field | field << 4)) != 0) cell.Mask = static_cast<std::uint8_t>(cell.Mask | field);
      }
      visit(cell);
    }
  }
}

// A packed cell as the engine keeps it (it_format.h tells how); `off` for a channel that plays
// no notes.
Cell CellFromIt(const PackedCell& packed, bool off) {
  Cell cell{};
  cell.VolumeColumn = kItNoVolume;
  if ((packed.Mask & kItNoteFollows) != 0 && !off) {
    const std::uint8_t note = packed.Note;
    cell.Note = note <= kItLastNote                        ? static_cast<std::uint8_t>(note + 1)
                : note == kItNoteCut || note == kItNoteOff ? note
                                                           : kItNoteFade;
  }
  if ((packed.Mask & kItInstrumentFollows) != 0 && !off) cell.InstrumentNumber = packed.Instrument;
  if ((packed.Mask & kItVolumeFollows) != 0 && packed.Volume <= kItLastVolumeColumn) {
    cell.VolumeColumn = packed.Volume;
  }
  if ((packed.Mask & kItCommandFollows) != 0) {
    cell.Effect = packed.Command <= kItLastCommand ? packed.Command : 0;
    cell.Parameter = packed.Parameter;
  }
  return cell;
}

// A pattern as the file stores it: its rows and packed bytes; not Stored when the file holds no
// header for it (a parapointer of 0, or one past the file's end), and it plays 64 empty rows.
struct PackedPattern {
  bool Stored = false;
  std::uint32_t Rows = 0;
  std::vector<std::uint8_t> Bytes;
};

PackedPattern ReadPattern(Load& load, std::uint32_t offset) {
  PackedPattern pattern;
  if (offset == 0 || !SeekTo(load, offset) || SourceBytesLeft(load.source) < kItPatternHeaderBytes) return pattern;
  std::uint8_t header[kItPatternHeaderBytes];
  SourceRead(load.source, header, sizeof header);
  pattern.Stored = true;
  pattern.Rows = Le16(header + 2);
  pattern.Bytes.resize(Le16(header));
  SourceRead(load.source, pattern.Bytes.data(), static_cast<std::int32_t>(pattern.Bytes.size()));
  return pattern;
}

// The channels the song plays: up to the last one that a cell of a stored pattern fills; at
// least one.
std::uint32_t ChannelsInUse(Load& load, const std::vector<std::uint32_t>& pointers) {
  std::uint32_t channels = 1;
  for (std::size_t p = 0; p < load.module.StoredPatterns; ++p) {
    const PackedPattern pattern = ReadPattern(load, pointers[p]);
    UnpackCells(pattern.Bytes, std::min(pattern.Rows, kMaxPatternRows), [&](const PackedCell& cell) {
      if (cell.Mask != 0) channels = std::max(channels, cell.Channel + 1);
    });
  }
  return channels;
}

bool LoadPatterns(Load& load, const std::vector<std::uint32_t>& pointers, const std::uint8_t* header) {
  Module& module = load.module;
  for (std::uint32_t p = 0; p < module.PatternSlots; ++p) {
    Pattern& pattern = module.Patterns[p];
    pattern.Rows = kItEmptyPatternRows;
    if (p >= module.StoredPatterns) continue;
    const PackedPattern packed = ReadPattern(load, pointers[p]);
    if (!packed.Stored) continue;
    if (packed.Rows == 0 || packed.Rows > kMaxPatternRows) {
      return Refuse(load, {.Cause = RefusalCause::kPatternRows, .Pattern = p, .Value = packed.Rows});
    }
    pattern.Rows = static_cast<std::uint16_t>(packed.Rows);
    const std::size_t cells = std::size_t{packed.Rows} * module.ChannelCount;
    pattern.Cells = AllocateCells(load, cells);
    if (pattern.Cells == nullptr) return false;
    // An empty cell has no volume column, which 0 would set.
    std::fill_n(pattern.Cells, cells, Cell{0, 0, kItNoVolume, 0, 0});
    UnpackCells(packed.Bytes, packed.Rows, [&](const PackedCell& cell) {
      if (cell.Channel >= module.ChannelCount) return;
      const bool off = (header[kItChannelPanningAt + cell.Channel] & kItChannelOff) != 0;
      pattern.Cells[std::size_t{cell.Row} * module.ChannelCount + cell.Channel] = CellFromIt(cell, off);
    });
  }
  return true;
}

}  // namespace

bool IsIt(std::span<const std::uint8_t, kFormatProbeBytes> head) {
  return std::memcmp(head.data(), kItSignature, 4) == 0;
}

bool LoadIt(Load& load, std::span<char, kTitleTextSize> title_text) {
  Module& module = load.module;
  std::uint8_t header[kItHeaderBytes] = {};
  SourceRead(load.source, header, kItHeaderBytes);
  CopyTitle(header + kItTitleAt, kItTitleBytes, title_text);
  CopyName<kItTitleBytes>(header + kItTitleAt, module.Title);
  NameTracker(module, Le16(header + kItTrackerVersionAt));

  std::vector<std::uint8_t> orders(Le16(header + kItOrderCountAt));
  SourceRead(load.source, orders.data(), static_cast<std::int32_t>(orders.size()));
  const std::vector<std::uint32_t> instrument_pointers = ReadOffsets(load, Le16(header + kItInstrumentCountAt));
  const std::vector<std::uint32_t> sample_pointers = ReadOffsets(load, Le16(header + kItSampleCountAt));
  const std::vector<std::uint32_t> pattern_pointers = ReadOffsets(load, Le16(header + kItPatternCountAt));

  LoadOrderList(module, orders, kItSkipOrder, kItEndOrder);
  if (module.SongLength == 0) {
    return Refuse(load, {.Cause = RefusalCause::kSongLength, .Value = 0, .Limit = kMaxSongLength});
  }
  const std::uint16_t flags = Le16(header + kItFlagsAt);
  module.Format = ModuleFormat::kIt;
  module.Rules = kChannelPanning | kImpulseTrackerRules;
  if ((flags & kItInstrumentsFlag) != 0) module.Rules |= kInstrumentMode;
  if ((flags & kItOldEffectsFlag) != 0) module.Rules |= kOldEffects;
  if ((flags & kItLinkedPortamentoFlag) != 0) module.Rules |= kSharedPortamentoMemory;
  module.FrequencyFlags = (flags & kItLinearSlidesFlag) != 0 ? kLinearFrequencies : 0;
  module.RestartPosition = 0;
  const std::uint8_t speed = header[kItSpeedAt];
  const std::uint8_t tempo = header[kItTempoAt];
  module.DefaultSpeed = speed != 0 ? speed : kItDefaultSpeed;
  module.DefaultTempo = tempo >= kItLowestTempo ? tempo : kItDefaultTempo;
  module.GlobalVolume = std::min(header[kItGlobalVolumeAt], kItTopGlobalVolume);
  module.MixVolume = std::min(header[kItMixVolumeAt], kItTopGlobalVolume);
  module.Separation = std::min(header[kItSeparationAt], kItTopGlobalVolume);
  LoadChannels(module, header, (flags & kItStereoFlag) != 0);
  if ((Le16(header + kItSpecialAt) & kItMessageBit) != 0 &&
      !LoadMessage(load, Le32(header + kItMessageOffsetAt), Le16(header + kItMessageLengthAt))) {
    return false;
  }

  const std::uint16_t highest = *std::max_element(module.OrderTable, module.OrderTable + module.SongLength);
  module.StoredPatterns = static_cast<std::uint16_t>(std::min(pattern_pointers.size(), kReachablePatterns));
  module.PatternSlots = std::max<std::uint16_t>(module.StoredPatterns, static_cast<std::uint16_t>(highest + 1));
  module.ChannelCount = ChannelsInUse(load, pattern_pointers);
  const std::size_t samples = std::min(sample_pointers.size(), kMostSamples);
  module.InstrumentCount = static_cast<std::uint16_t>(
      (module.Rules & kInstrumentMode) != 0 ? std::min(instrument_pointers.size(), kMostInstruments) : samples);
  if (!AllocateModuleBlock(load)) return false;
  module.SampleCount = 0;
  SetEmptySample(module);

  std::span<const Sample*> sample_refs;
  const bool old_layout = Le16(header + kItFormatVersionAt) < kItCurrentInstrumentLayout;
  return LoadSamples(load, sample_pointers, sample_refs) &&
         LoadInstruments(load, instrument_pointers, sample_refs, old_layout) &&
         LoadPatterns(load, pattern_pointers, header);
}

}  // namespace player
