// Writes the seed inputs of the fuzz targets into folders: XM modules built with the tests' XM
// writer (every sample encoding and loop type, envelopes, auto-vibrato, every effect and volume
// column command, Amiga and linear pitch, jumps, breaks and loops), MOD modules built with the
// MOD writer (a ProTracker file, a 15-sample Soundtracker file, an 8-channel file), S3M modules
// built with the S3M writer (Scream Tracker's own with stereo pannings and unsigned samples, and
// another tracker's, mono and signed) and IT modules built with the IT writer (instruments in the
// current and the old layout, and samples played alone), each followed by a few ways of playing
// it, the same modules followed by scripts of song API calls, and a few key and output byte
// strings for the console target.
// Usage: xmcue-fuzz-seeds MODULE_FOLDER CONSOLE_FOLDER SONG_API_FOLDER
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/module_play.h"
#include "fuzz/song_script.h"
#include "engine/playable_module.h"
#include "engine/model/xm_format.h"
#include "tools/it_writer.h"
#include "tools/mod_writer.h"
#include "tools/s3m_writer.h"
#include "tools/xm_writer.h"

namespace {

namespace fs = std::filesystem;
using tools::CellAt;
using tools::XmEncoding;
using tools::XmInstrument;
using tools::XmModule;
using tools::XmSample;

// A fixed sequence of numbers, so that the seeds are the same on every build.
class Numbers {
 public:
  std::uint32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 8;
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint32_t state_ = 20240901u;
};

XmSample Wave(XmEncoding encoding, std::uint32_t frames, std::uint8_t loop_type, Numbers& numbers) {
  XmSample sample;
  sample.Encoding = encoding;
  if (encoding == XmEncoding::kDeltaTable4) {
    for (std::int8_t& delta : sample.DeltaTable) delta = static_cast<std::int8_t>(numbers.Byte());
    for (std::uint32_t i = 0; i < frames; ++i) sample.Nibbles.push_back(static_cast<std::uint8_t>(numbers.Below(16)));
  } else {
    for (std::uint32_t i = 0; i < frames; ++i) {
      sample.Frames.push_back(static_cast<std::int16_t>(24000 * std::sin(6.283185307179586 * i / 37.0)));
    }
  }
  sample.LoopType = loop_type;
  if (loop_type != 0) {
    sample.LoopStart = frames / 4;
    sample.LoopLength = frames / 2;
  }
  sample.Volume = static_cast<std::uint8_t>(32 + numbers.Below(33));
  sample.Finetune = static_cast<std::int8_t>(numbers.Byte());
  sample.Panning = numbers.Byte();
  sample.RelativeNote = static_cast<std::int8_t>(static_cast<int>(numbers.Below(25)) - 12);
  return sample;
}

// Instruments of one to three samples in every encoding and loop type, with envelopes
// (sustain, loops) on some and auto-vibrato of every waveform.
std::vector<XmInstrument> Instruments(int count, Numbers& numbers) {
  std::vector<XmInstrument> instruments;
  const XmEncoding encodings[] = {XmEncoding::kDelta8, XmEncoding::kDelta16, XmEncoding::kDeltaTable4};
  for (int i = 0; i < count; ++i) {
    XmInstrument instrument;
    const int samples = 1 + i % 3;
    for (int s = 0; s < samples; ++s) {
      instrument.Samples.push_back(
          Wave(encodings[(i + s) % 3], 16 + numbers.Below(600), static_cast<std::uint8_t>((i + s) % 4), numbers));
    }
    for (std::size_t note = 0; note < instrument.Keymap.size(); ++note) {
      instrument.Keymap[note] = static_cast<std::uint8_t>(note * samples / instrument.Keymap.size());
    }
    if (i % 2 == 0) {
      instrument.VolumePoints = static_cast<std::uint8_t>(3 + i % 4);
      for (int p = 0; p < instrument.VolumePoints; ++p) {
        instrument.VolumeEnvelope[p] = {static_cast<std::uint16_t>(p * 6),
                                        static_cast<std::uint16_t>(numbers.Below(65))};
      }
      instrument.VolumeType = static_cast<std::uint8_t>(1 | (i % 4 == 0 ? 2 : 4));
      instrument.VolumeSustain = 1;
      instrument.VolumeLoopStart = 0;
      instrument.VolumeLoopEnd = 2;
      instrument.PanningPoints = 2;
      instrument.PanningEnvelope[1] = {10, 64};
      instrument.PanningType = 1;
    }
    instrument.VibratoType = static_cast<std::uint8_t>(i % 4);
    instrument.VibratoSweep = numbers.Byte();
    instrument.VibratoDepth = static_cast<std::uint8_t>(numbers.Below(16));
    instrument.VibratoRate = static_cast<std::uint8_t>(numbers.Below(64));
    instrument.Fadeout = static_cast<std::uint16_t>(numbers.Below(4096));
    instruments.push_back(instrument);
  }
  return instruments;
}

// Patterns whose cells bring notes, key offs, every volume column command and every effect
// with varied parameters; `flow` adds jumps, breaks and loops.
void Patterns(XmModule& module, int patterns, std::uint16_t rows, bool flow, Numbers& numbers) {
  const auto channels = static_cast<std::uint16_t>(module.Channels & 0xFF);
  const auto instruments = static_cast<std::uint32_t>(module.Instruments.size());
  for (int p = 0; p < patterns; ++p) {
    module.Patterns.emplace_back().Rows = rows;
    for (std::uint16_t row = 0; row < rows; ++row) {
      for (std::uint16_t channel = 0; channel < channels; ++channel) {
        if (numbers.Below(3) == 0) continue;
        tools::XmCell& cell = CellAt(module, static_cast<std::size_t>(p), row, channel);
        const std::uint32_t roll = numbers.Below(10);
        cell.Note = static_cast<std::uint8_t>(roll < 6 ? 1 + numbers.Below(96) : roll == 6 ? 97 : 0);
        cell.Instrument =
            static_cast<std::uint8_t>(instruments > 0 && numbers.Below(2) == 0 ? 1 + numbers.Below(instruments) : 0);
        cell.Volume = static_cast<std::uint8_t>(numbers.Below(2) == 0 ? 0x10 + numbers.Below(0xF0) : 0);
        cell.Effect = static_cast<std::uint8_t>(numbers.Below(36));
        cell.Parameter = numbers.Byte();
        // Keep the song moving on: no jumps or speed 0 unless asked for.
        if (!flow && (cell.Effect == player::kPositionJump || cell.Effect == player::kPatternBreak ||
                      (cell.Effect == player::kExtended && cell.Parameter >> 4 == 6))) {
          cell.Effect = 0;
        }
      }
    }
  }
  if (flow) {
    CellAt(module, 0, 3, 0) = {0, 0, 0, 0xE, 0x60};
    CellAt(module, 0, 7, 0) = {0, 0, 0, 0xE, 0x62};
    CellAt(module, 0, static_cast<std::uint16_t>(rows - 2), 1) = {0, 0, 0, 0xD, 0x05};
    CellAt(module, 1 % patterns, 1, 0) = {0, 0, 0, 0xB, 0x02};
    CellAt(module, 1 % patterns, 2, 0) = {0, 0, 0, 0xE, 0xE3};
  }
}

XmModule Song(int channels, int instruments, int patterns, std::uint16_t rows, bool linear, bool flow,
              std::vector<std::uint8_t> orders, Numbers& numbers) {
  XmModule module;
  module.Name = "fuzz seed";
  module.Channels = static_cast<std::uint16_t>(channels);
  module.Flags = linear ? 1 : 0;
  module.Speed = static_cast<std::uint16_t>(3 + numbers.Below(4));
  module.Tempo = static_cast<std::uint16_t>(100 + numbers.Below(80));
  module.Orders = std::move(orders);
  module.Restart = static_cast<std::uint16_t>(module.Orders.size() > 1 ? 1 : 0);
  module.Instruments = Instruments(instruments, numbers);
  Patterns(module, patterns, rows, flow, numbers);
  return module;
}

// The module saved in another version of the format: 0x0102 and 0x0103 have layouts of their own.
XmModule InVersion(XmModule module, std::uint16_t version) {
  module.Version = version;
  return module;
}

// The module with its first instrument's samples repeated up to `count`, the keymap spread over
// them and past them, as later trackers save instruments of more than 16 samples.
XmModule WithManySamples(XmModule module, std::size_t count) {
  XmInstrument& instrument = module.Instruments.front();
  for (std::size_t s = instrument.Samples.size(); s < count; ++s) {
    instrument.Samples.push_back(instrument.Samples[s % instrument.Samples.size()]);
  }
  for (std::size_t note = 0; note < instrument.Keymap.size(); ++note) {
    instrument.Keymap[note] = static_cast<std::uint8_t>(note * (count + 8) / instrument.Keymap.size());
  }
  return module;
}

// A MOD song of two patterns in `channels` channels (four sample slots of looped and unlooped
// waves), its cells notes from ProTracker's table and every command but those that jump, with
// the commands of ProTracker's own rules placed where they act: sample offset, tone portamento,
// retrigger, note delay, pattern delay, and a sample number without a note, which swaps the
// sample when the playing one ends. An empty tag writes a 15-sample Soundtracker file.
tools::ModModule ModSong(const std::string& tag, int channels, Numbers& numbers) {
  tools::ModModule module;
  module.Title = "fuzz seed";
  module.Tag = tag;
  module.Channels = channels;
  module.Orders = {0, 1, 0};
  module.Restart = 1;
  for (int s = 0; s < 4; ++s) {
    tools::ModSample& sample = module.Samples.emplace_back();
    const std::uint32_t bytes = 2 * (32 + numbers.Below(400));
    for (std::uint32_t i = 0; i < bytes; ++i) {
      sample.Data.push_back(static_cast<std::int8_t>(100 * std::sin(6.283185307179586 * i / (8.0 + 4 * s))));
    }
    if (s % 2 == 1) {
      sample.LoopStart = bytes / 4 & ~1u;
      sample.LoopLength = bytes / 2 & ~1u;
    }
    // Soundtracker had no finetune.
    sample.Finetune = static_cast<std::uint8_t>(tag.empty() ? 0 : numbers.Below(16));
    sample.Volume = static_cast<std::uint8_t>(32 + numbers.Below(33));
  }
  const auto samples = static_cast<std::uint32_t>(module.Samples.size());
  for (std::size_t p = 0; p < 2; ++p) {
    for (int row = 0; row < tools::kModRows; ++row) {
      for (int channel = 0; channel < channels; ++channel) {
        if (numbers.Below(3) == 0) continue;
        tools::ModCell& cell = tools::CellAt(module, p, row, channel);
        if (numbers.Below(3) != 0) cell.Period = tools::ModPeriod(static_cast<int>(numbers.Below(36)));
        if (numbers.Below(2) == 0) cell.Sample = static_cast<std::uint8_t>(1 + numbers.Below(samples));
        cell.Effect = static_cast<std::uint8_t>(numbers.Below(16));
        cell.Parameter = numbers.Byte();
        // Keep the song moving on: no jumps, loops or speed 0.
        if (cell.Effect == 0xB || cell.Effect == 0xD || (cell.Effect == 0xE && cell.Parameter >> 4 == 6) ||
            (cell.Effect == 0xF && cell.Parameter == 0)) {
          cell.Effect = 0;
        }
      }
    }
  }
  tools::CellAt(module, 0, 0, 0) = {tools::ModPeriod(12), 2, 0x9, 0x02};            // 902: offset 512
  tools::CellAt(module, 0, 4, 0) = {tools::ModPeriod(19), 0, 0x3, 0x10};            // 310: slide to G-2
  tools::CellAt(module, 0, 5, 0) = {0, 0, 0x3, 0x00};                               // 300: slide on
  tools::CellAt(module, 0, 8, 0) = {0, 3, 0, 0};                                    // a sample swap
  tools::CellAt(module, 0, 12, 1) = {tools::ModPeriod(24), 1, 0xE, 0x92};           // E92: retrigger every 2 ticks
  tools::CellAt(module, 0, 13, 1) = {tools::ModPeriod(7), 4, 0xE, 0xD3};            // ED3: note delay of 3 ticks
  tools::CellAt(module, 0, 14, 1) = {0, 0, 0xE, 0xE2};                              // EE2: the row twice more
  tools::CellAt(module, 1, 0, channels - 1) = {tools::ModPeriod(0), 1, 0xF, 0x07};  // speed 7
  tools::CellAt(module, 1, 1, channels - 1) = {0, 2, 0, 0};                         // a sample swap
  return module;
}

// An S3M song of two patterns in eight channels: six sample channels, an AdLib one and a muted
// one. Its instruments are an 8-bit looped wave, a 16-bit one, a looped stereo one, an AdLib
// instrument and an empty slot; its orders hold skip and end markers; its cells bring notes,
// note cuts, volumes and every command but those that jump or loop, with the commands that
// need a note placed where they act: sample offset, tone portamento, retrigger, note and
// pattern delay. Scream Tracker's own files have unsigned samples and, here, the file's
// pannings; the other tracker's are signed and mono, with fast slides and Amiga limits.
tools::S3mModule S3mSong(bool scream_tracker, Numbers& numbers) {
  tools::S3mModule module;
  module.Title = "fuzz seed";
  module.Orders = {0, 254, 1, 255, 0};
  module.Version = scream_tracker ? 0x1320 : 0x3216;
  module.Flags = scream_tracker ? 0 : 0x50;
  module.SampleFormat = scream_tracker ? 2 : 1;
  module.Stereo = scream_tracker;
  module.DefaultPanning = scream_tracker;
  module.Speed = static_cast<std::uint8_t>(3 + numbers.Below(4));
  module.Tempo = static_cast<std::uint8_t>(100 + numbers.Below(80));
  module.ChannelSettings.fill(255);
  const std::uint8_t settings[] = {0, 8, 1, 9, 2, 10, 16, 0x83};
  std::copy(std::begin(settings), std::end(settings), module.ChannelSettings.begin());
  for (std::uint8_t& panning : module.Panning) {
    panning = static_cast<std::uint8_t>(numbers.Below(2) == 0 ? 0x20 | numbers.Below(16) : 0);
  }
  for (int s = 0; s < 3; ++s) {
    tools::S3mSample sample;
    const std::uint32_t frames = 64 + numbers.Below(600);
    for (std::uint32_t i = 0; i < frames * (s == 2 ? 2 : 1); ++i) {
      sample.Frames.push_back(static_cast<std::int16_t>(24000 * std::sin(6.283185307179586 * i / (9.0 + 5 * s))));
    }
    sample.SixteenBit = s == 1;
    sample.Stereo = s == 2;
    sample.Loop = s != 1;
    sample.LoopStart = frames / 4;
    sample.LoopEnd = frames * 3 / 4;
    sample.Volume = static_cast<std::uint8_t>(32 + numbers.Below(33));
    sample.C2Speed = 8363 + numbers.Below(8000);
    module.Instruments.push_back(sample);
  }
  tools::S3mAdlib adlib;
  for (std::uint8_t& byte : adlib.Operators) byte = numbers.Byte();
  module.Instruments.push_back(adlib);
  module.Instruments.push_back(tools::S3mEmptySlot{"greetings"});
  for (std::size_t p = 0; p < 2; ++p) {
    for (int row = 0; row < tools::kS3mRows; ++row) {
      for (int channel = 0; channel < 8; ++channel) {
        if (numbers.Below(3) == 0) continue;
        tools::S3mCell& cell = tools::CellAt(module, p, row, channel);
        const std::uint32_t roll = numbers.Below(10);
        if (roll < 6) {
          cell.Note = tools::S3mNote(1 + static_cast<int>(numbers.Below(6)), static_cast<int>(numbers.Below(12)));
        }
        if (roll == 6) cell.Note = 254;
        if (numbers.Below(2) == 0) cell.Instrument = static_cast<std::uint8_t>(1 + numbers.Below(5));
        if (numbers.Below(3) == 0) cell.Volume = static_cast<std::uint8_t>(numbers.Below(65));
        cell.Effect = static_cast<std::uint8_t>(numbers.Below(27));
        cell.Parameter = numbers.Byte();
        // Keep the song moving on: no jumps, breaks or pattern loops, and speeds of a few ticks.
        if (cell.Effect == 2 || cell.Effect == 3 || (cell.Effect == 19 && cell.Parameter >> 4 == 0xB)) cell.Effect = 0;
        if (cell.Effect == 1) cell.Parameter = static_cast<std::uint8_t>(1 + cell.Parameter % 8);
      }
    }
  }
  const std::uint8_t c4 = tools::S3mNote(4, 0);
  tools::CellAt(module, 0, 0, 0) = {c4, 1, 255, 15, 0x02};                     // O02: offset 512
  tools::CellAt(module, 0, 4, 0) = {tools::S3mNote(4, 7), 0, 255, 7, 0x10};    // G10: slide to G-4
  tools::CellAt(module, 0, 5, 0) = {255, 0, 255, 7, 0x00};                     // G00: slide on
  tools::CellAt(module, 0, 8, 1) = {tools::S3mNote(5, 0), 2, 40, 17, 0x42};    // Q42: retrigger
  tools::CellAt(module, 0, 12, 2) = {tools::S3mNote(3, 2), 3, 255, 19, 0xD3};  // SD3: note delay
  tools::CellAt(module, 0, 14, 2) = {255, 0, 255, 19, 0xE2};                   // SE2: the row twice more
  tools::CellAt(module, 1, 0, 6) = {c4, 4, 50, 0, 0};                          // the AdLib instrument
  tools::CellAt(module, 1, 1, 5) = {c4, 4, 255, 1, 0x07};  // A07: speed 7, AdLib on a sample channel
  return module;
}

// The ways an IT seed stores its song: instruments in the current layout or in the old one of
// format versions below 2.00, or samples played alone.
enum class ItLayout { kInstruments, kOldInstruments, kSamples };

// An envelope of four to six nodes with a loop and a sustain loop, its values within `low` and
// `high`.
tools::ItEnvelope ItEnvelopeOf(std::uint8_t flags, int low, int high, Numbers& numbers) {
  tools::ItEnvelope envelope;
  envelope.Flags = flags;
  const int nodes = 4 + static_cast<int>(numbers.Below(3));
  std::uint16_t tick = 0;
  for (int n = 0; n < nodes; ++n) {
    envelope.Nodes.push_back({static_cast<std::int8_t>(low + static_cast<int>(numbers.Below(high - low + 1))), tick});
    tick = static_cast<std::uint16_t>(tick + 1 + numbers.Below(12));
  }
  envelope.LoopBegin = 1;
  envelope.LoopEnd = static_cast<std::uint8_t>(nodes - 1);
  envelope.SustainBegin = static_cast<std::uint8_t>(numbers.Below(2));
  envelope.SustainEnd = 2;
  return envelope;
}

// An IT song of two patterns in six channels, one of them surround and one off. Its samples are
// an 8-bit wave with a ping-pong loop and a sustain loop, a 16-bit one stored as deltas with a
// sustain loop, and a looped stereo one, each with its vibrato. Played by instruments, these
// spread the samples over the keys with volume, panning and pitch envelopes (the pitch one
// driving the filter in one), new-note actions, duplicate checks, fade-outs and filter settings;
// the other song plays its samples alone, mono, with old effects, Amiga slides and a message.
// Its orders hold skip and end markers; its cells bring notes, note off, cut and fade, every kind
// of volume column value and every command but those that jump or loop.
tools::ItModule ItSong(ItLayout layout, Numbers& numbers) {
  const bool instruments = layout != ItLayout::kSamples;
  tools::ItModule module;
  module.Title = "fuzz seed";
  module.Orders = {0, tools::kItOrderSkip, 1, tools::kItOrderEnd, 0};
  module.Compatible = layout == ItLayout::kOldInstruments ? 0x0100 : 0x0214;
  module.Flags = instruments ? tools::kItStereo | tools::kItLinearSlides | tools::kItLinkGMemory : tools::kItOldEffects;
  module.Speed = static_cast<std::uint8_t>(3 + numbers.Below(4));
  module.Tempo = static_cast<std::uint8_t>(100 + numbers.Below(80));
  module.GlobalVolume = static_cast<std::uint8_t>(64 + numbers.Below(65));
  if (!instruments) module.Message = "fuzz seed\rgreetings";
  for (int c = 0; c < tools::kItChannels; ++c) {
    module.ChannelPan[c] = static_cast<std::uint8_t>(numbers.Below(65));
    module.ChannelVolume[c] = static_cast<std::uint8_t>(32 + numbers.Below(33));
  }
  module.ChannelPan[4] = tools::kItSurround;
  module.ChannelPan[5] |= tools::kItChannelOff;
  for (int s = 0; s < 3; ++s) {
    tools::ItSample sample;
    const std::uint32_t frames = 64 + numbers.Below(600);
    for (std::uint32_t i = 0; i < frames * (s == 2 ? 2 : 1); ++i) {
      sample.Frames.push_back(static_cast<std::int16_t>(24000 * std::sin(6.283185307179586 * i / (9.0 + 5 * s))));
    }
    sample.SixteenBit = s == 1;
    sample.Stereo = s == 2;
    sample.Convert = s == 1 ? tools::kItConvertSigned | tools::kItConvertDelta : tools::kItConvertSigned;
    sample.Loop = s != 1;
    sample.PingPong = s == 0;
    sample.SustainLoop = s != 2;
    sample.LoopBegin = frames / 4;
    sample.LoopEnd = frames * 3 / 4;
    sample.SustainBegin = frames / 8;
    sample.SustainEnd = frames / 2;
    sample.Volume = static_cast<std::uint8_t>(32 + numbers.Below(33));
    sample.C5Speed = 8363 + numbers.Below(30000);
    sample.VibratoSpeed = static_cast<std::uint8_t>(numbers.Below(65));
    sample.VibratoDepth = static_cast<std::uint8_t>(numbers.Below(65));
    sample.VibratoRate = static_cast<std::uint8_t>(numbers.Below(65));
    sample.VibratoType = static_cast<std::uint8_t>(numbers.Below(4));
    module.Samples.push_back(sample);
  }
  for (int i = 0; instruments && i < 2; ++i) {
    tools::ItInstrument instrument;
    instrument.Name = "instrument";
    for (std::size_t key = 0; key < tools::kItKeys; ++key) {
      instrument.Keyboard[key] = {static_cast<std::uint8_t>(std::min<std::size_t>(key + i * 12, 119)),
                                  static_cast<std::uint8_t>(1 + (key / 24 + i) % 3)};
    }
    instrument.NewNoteAction = static_cast<std::uint8_t>(1 + numbers.Below(3));
    instrument.DuplicateCheckType = static_cast<std::uint8_t>(1 + numbers.Below(3));
    instrument.DuplicateCheckAction = static_cast<std::uint8_t>(numbers.Below(3));
    instrument.Fadeout = static_cast<std::uint16_t>(8 + numbers.Below(57));
    instrument.PitchPanSeparation = static_cast<std::int8_t>(static_cast<int>(numbers.Below(65)) - 32);
    instrument.RandomVolume = static_cast<std::uint8_t>(numbers.Below(30));
    instrument.RandomPan = static_cast<std::uint8_t>(numbers.Below(30));
    instrument.FilterCutoff = static_cast<std::uint8_t>(0x80 | numbers.Below(128));
    instrument.FilterResonance = static_cast<std::uint8_t>(0x80 | numbers.Below(128));
    instrument.Volume =
        ItEnvelopeOf(tools::kItEnvelopeOn | tools::kItEnvelopeLoop | tools::kItEnvelopeSustainLoop, 0, 64, numbers);
    instrument.Panning = ItEnvelopeOf(tools::kItEnvelopeOn | tools::kItEnvelopeLoop, -32, 32, numbers);
    instrument.Pitch = ItEnvelopeOf(static_cast<std::uint8_t>(tools::kItEnvelopeOn | tools::kItEnvelopeSustainLoop |
                                                              (i == 1 ? tools::kItEnvelopeFilter : 0)),
                                    -32, 32, numbers);
    module.Instruments.push_back(instrument);
  }
  for (std::size_t p = 0; p < 2; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int channel = 0; channel < 6; ++channel) {
        if (numbers.Below(3) == 0) continue;
        tools::ItCell& cell = tools::CellAt(module, p, row, channel);
        const std::uint32_t roll = numbers.Below(10);
        if (roll < 6) {
          cell.Note = tools::ItNote(2 + static_cast<int>(numbers.Below(6)), static_cast<int>(numbers.Below(12)));
        }
        if (roll == 6) cell.Note = tools::kItNoteOff;
        if (roll == 7) cell.Note = tools::kItNoteCut;
        if (roll == 8) cell.Note = tools::kItNoteFade;
        if (numbers.Below(2) == 0) cell.Instrument = static_cast<std::uint8_t>(1 + numbers.Below(4));
        if (numbers.Below(2) == 0) {
          const std::uint32_t volume = numbers.Below(213);
          cell.VolumePan = static_cast<std::uint8_t>(volume >= 125 && volume < 128 ? 64 : volume);
        }
        cell.Command = static_cast<std::uint8_t>(1 + numbers.Below(26));
        cell.Parameter = numbers.Byte();
        // Keep the song moving on: no jumps, breaks or pattern loops, and speeds of a few ticks.
        if (cell.Command == 2 || cell.Command == 3 || (cell.Command == 19 && cell.Parameter >> 4 == 0xB)) {
          cell.Command.reset();
        }
        if (cell.Command == 1) cell.Parameter = static_cast<std::uint8_t>(1 + cell.Parameter % 8);
      }
    }
  }
  const std::uint8_t c5 = tools::ItNote(5, 0);
  tools::CellAt(module, 0, 0, 0) = {c5, 1, 64, 15, 0x02};                                  // O02: offset 512
  tools::CellAt(module, 0, 4, 0) = {tools::ItNote(5, 7), std::nullopt, 195, 7, 0x10};      // G10 and G2: slide to G-5
  tools::CellAt(module, 0, 8, 1) = {c5, 2, 40, 17, 0x42};                                  // Q42: retrigger
  tools::CellAt(module, 0, 12, 2) = {tools::ItNote(4, 2), 3, std::nullopt, 19, 0xD3};      // SD3: note delay
  tools::CellAt(module, 0, 14, 2) = {std::nullopt, std::nullopt, std::nullopt, 19, 0xE2};  // SE2: the row twice more
  tools::CellAt(module, 1, 0, 3) = {c5, 1, std::nullopt, 19, 0x73};                        // S73: past notes fade
  return module;
}

// The ways of playing a module: how many blocks, without loop or paused at the start, the volume,
// and four events (block, kind, value).
std::vector<std::array<std::uint8_t, fuzz::kControlBytes>> Controls() {
  using Kind = fuzz::EventKind;
  auto kind = [](Kind k) { return static_cast<std::uint8_t>(k); };
  return {
      {140, 25 << 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {120, 20 << 2 | 1, 10, kind(Kind::kJump), 1, 30, kind(Kind::kPause), 0, 40, kind(Kind::kResume), 0, 50,
       kind(Kind::kJumpPastEnd), 3},
      {90, 25 << 2 | 2, 5, kind(Kind::kResume), 0, 20, kind(Kind::kVolume), 0, 30, kind(Kind::kVolume), 200, 60,
       kind(Kind::kJump), 0},
  };
}

// Scripts of song API calls: options at open (rate, volume, ending, a bad option first), then
// sixteen calls of kind and three argument bytes, as fuzz/song_api_fuzz.cpp reads them.
std::vector<std::array<std::uint8_t, fuzz::kScriptBytes>> SongScripts() {
  using fuzz::Call;
  struct Step {
    Call kind;
    std::uint8_t a = 0, b = 0, c = 0;
  };
  auto script = [](std::array<std::uint8_t, 4> options, std::vector<Step> steps) {
    std::array<std::uint8_t, fuzz::kScriptBytes> bytes{};
    std::copy(options.begin(), options.end(), bytes.begin());
    for (std::size_t i = 0; i < fuzz::kCalls; ++i) {
      const Step step = i < steps.size() ? steps[i] : Step{Call::kGetInfo};
      const std::size_t at = 4 + 4 * i;
      bytes[at] = static_cast<std::uint8_t>(step.kind);
      bytes[at + 1] = step.a;
      bytes[at + 2] = step.b;
      bytes[at + 3] = step.c;
    }
    return bytes;
  };
  return {
      // Seeks at 48000 Hz, looping: row seeks, then frame seeks forward, back, around the end of
      // the pass and to the largest frame, each followed by a render, and the frame of a row.
      script({0, 0, 0, 0}, {{Call::kRender16},
                            {Call::kRender16, 6},
                            {Call::kSeekRow, 0x21, 0},
                            {Call::kRender16, 3},
                            {Call::kSeekFrame, 2, 0x0B, 0xB8},
                            {Call::kRender16},
                            {Call::kSeekRow, 0x40, 0x60},
                            {Call::kSeekFrame, 1, 0, 100},
                            {Call::kRenderFloat, 9},
                            {Call::kSeekFrame, 4, 0x7F, 0x00},
                            {Call::kRender16, 15},
                            {Call::kSeekFrame, 6},
                            {Call::kRender16},
                            {Call::kSeekFrame, 0},
                            {Call::kRenderFloat, 5},
                            {Call::kRowFrame, 0x21, 0x22}}),
      // Volume and endings at 44100 Hz, stopping after one pass: silence at volume 0, a render
      // over the end, then ringing out after two passes, refused endings and looping again.
      script({6, 0, 1, 0}, {{Call::kRender16, 6},
                            {Call::kSetVolume, 0},
                            {Call::kRender16},
                            {Call::kRenderFloat},
                            {Call::kSetVolume, 77},
                            {Call::kSetVolume, 0xC0, 0x80},
                            {Call::kSeekFrame, 4, 0x7F, 0xF0},
                            {Call::kRender16, 15},
                            {Call::kRender16, 3},
                            {Call::kSetEnding, 2, 0x22},
                            {Call::kSeekFrame, 0},
                            {Call::kRender16, 11},
                            {Call::kSetEnding, 3, 1},
                            {Call::kSetEnding, 1, 0},
                            {Call::kSetEnding, 0, 1},
                            {Call::kRender16}}),
      // Getters and mutes at 11025 Hz, ringing out, after a refused rate: good, first bad and
      // huge indices for each getter, a channel muted and unmuted, NULL pointers.
      script({2, 5, 2, 0x80}, {{Call::kGetChannel, 0},
                               {Call::kGetChannel, 0x80},
                               {Call::kGetCell, 0x20, 0x20, 0x20},
                               {Call::kGetCell, 0x80, 0, 0},
                               {Call::kGetCell, 0x20, 0x60, 0xA0},
                               {Call::kOrderPattern, 0x20, 0x40},
                               {Call::kOrderPattern, 0x80, 0x80},
                               {Call::kNames, 0x21, 0x21},
                               {Call::kNames, 0, 0},
                               {Call::kMuteChannel, 0x20, 1},
                               {Call::kRender16},
                               {Call::kMuteChannel, 0x20, 0},
                               {Call::kMuteChannel, 0x80, 1},
                               {Call::kMuteChannel, 0x20, 0xF5},
                               {Call::kBadPointer, 0, 1},
                               {Call::kBadPointer, 7}}),
      // Float renders of odd sizes at an odd rate, with frame seeks between them.
      script({0xAB, 0xCD, 0, 0x40}, {{Call::kRenderFloat, 1},
                                     {Call::kRenderFloat, 0x80 | 0x2A, 0x13},
                                     {Call::kSeekFrame, 2, 0x01, 0x01},
                                     {Call::kRenderFloat, 4},
                                     {Call::kSeekFrame, 3, 0x00, 0x07},
                                     {Call::kRenderFloat, 14},
                                     {Call::kRender16, 0x80 | 0x7F, 0x1F},
                                     {Call::kSeekFrame, 5 | 1 << 3},
                                     {Call::kRenderFloat, 8},
                                     {Call::kRowFrame, 0x40, 0x40}}),
  };
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MODULE_FOLDER CONSOLE_FOLDER SONG_API_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path modules = argv[1];
  const fs::path consoles = argv[2];
  const fs::path song_api = argv[3];
  fs::create_directories(modules);
  fs::create_directories(consoles);
  fs::create_directories(song_api);

  Numbers numbers;
  const std::vector<std::pair<std::string, XmModule>> songs = {
      {"playable", player::test::PlayableModule(16, {0, 1, 0})},
      {"linear", Song(4, 6, 2, 32, true, false, {0, 1, 0}, numbers)},
      {"amiga", Song(3, 4, 2, 24, false, false, {1, 0}, numbers)},
      {"flow", Song(2, 2, 3, 16, true, true, {0, 1, 2, 1}, numbers)},
      {"wide", Song(32, 8, 1, 8, true, false, {0}, numbers)},
      {"silent", Song(2, 0, 1, 8, true, false, {0, 2}, numbers)},
      {"version-0102", InVersion(Song(3, 3, 2, 16, false, false, {0, 1}, numbers), 0x0102)},
      {"version-0103", InVersion(Song(2, 2, 2, 16, true, true, {1, 0, 1}, numbers), 0x0103)},
      {"many-samples", WithManySamples(Song(2, 2, 1, 16, true, false, {0}, numbers), 40)},
  };
  struct Seed {
    std::string name;
    const char* extension;  // for a person only: the player tells the format from the content
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Seed> seeds;
  for (const auto& [name, module] : songs) seeds.push_back({name, ".xm", tools::WriteXm(module).Bytes});
  seeds.push_back({"protracker", ".mod", tools::WriteMod(ModSong("M.K.", 4, numbers)).Bytes});
  seeds.push_back({"soundtracker", ".mod", tools::WriteMod(ModSong("", 4, numbers)).Bytes});
  seeds.push_back({"eight-channels", ".mod", tools::WriteMod(ModSong("8CHN", 8, numbers)).Bytes});
  seeds.push_back({"scream-tracker", ".s3m", tools::WriteS3m(S3mSong(true, numbers)).Bytes});
  seeds.push_back({"other-tracker", ".s3m", tools::WriteS3m(S3mSong(false, numbers)).Bytes});
  seeds.push_back({"instruments", ".it", tools::WriteIt(ItSong(ItLayout::kInstruments, numbers)).Bytes});
  seeds.push_back({"old-instruments", ".it", tools::WriteIt(ItSong(ItLayout::kOldInstruments, numbers)).Bytes});
  seeds.push_back({"samples", ".it", tools::WriteIt(ItSong(ItLayout::kSamples, numbers)).Bytes});
  for (const auto& [name, extension, bytes] : seeds) {
    int way = 0;
    for (const auto& controls : Controls()) {
      std::vector<std::uint8_t> seed = bytes;
      seed.insert(seed.end(), controls.begin(), controls.end());
      WriteFile(modules / (name + "-" + std::to_string(++way) + extension), seed);
    }
    way = 0;
    for (const auto& script : SongScripts()) {
      std::vector<std::uint8_t> seed = bytes;
      seed.insert(seed.end(), script.begin(), script.end());
      WriteFile(song_api / (name + "-" + std::to_string(++way) + extension), seed);
    }
  }

  // Console scripts are read as the console target reads them; these start it off with text,
  // control bytes and the key sequences of cursor, editing and function keys.
  const std::vector<std::string> scripts = {
      "hello\rworld\x08\x08\x07\n\ttab\x1b",
      "\x1b[A\x1b[B\x1b[1;5C\x1b[3~\x1bOP\x1b[15;2~\x7f\x1b"
      "a\r",
      std::string(300, 'x') + "\r\n" + std::string(200, '\xdb'),
  };
  int script = 0;
  for (const std::string& text : scripts) {
    WriteFile(consoles / ("script-" + std::to_string(++script)), std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  return 0;
}
