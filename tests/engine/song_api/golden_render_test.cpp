// The renderer's exact bytes, block by block as the sound card is fed: SHA-256 digests,
// recorded from a render known to be right, of small modules built in code, of the title song
// (two passes) and of the corpus songs. Each render also has a hash of every block recorded in
// golden/, so that a render that differs says where: the first block that differs, the song's
// position there and its channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/block_render.h"
#include "engine/device/player.h"
#include "engine/playback/song_length.h"
#include "engine/model/xm_format.h"
#include "engine/playable_module.h"
#include "program/title_song.h"
#include "engine/song_api/sha256.h"
#include "tools/xm_writer.h"

namespace player {
namespace {

using tools::CellAt;
using tools::XmCell;
using tools::XmEncoding;
using tools::XmInstrument;
using tools::XmModule;
using tools::XmSample;

// ---- Samples ----

XmSample SineSample(std::uint32_t frames, std::uint32_t period, double amplitude) {
  XmSample sample;
  sample.Encoding = XmEncoding::kDelta16;
  for (std::uint32_t i = 0; i < frames; ++i) {
    sample.Frames.push_back(static_cast<std::int16_t>(amplitude * std::sin(6.283185307179586 * i / period)));
  }
  return sample;
}

XmSample NoiseSample(std::uint32_t frames) {
  XmSample sample;
  std::uint32_t state = 2463534242u;
  for (std::uint32_t i = 0; i < frames; ++i) {
    state = state * 1103515245u + 12345u;
    // A decaying burst, as a drum.
    const double decay = 1.0 - static_cast<double>(i) / frames;
    sample.Frames.push_back(static_cast<std::int16_t>(static_cast<std::int16_t>(state >> 16) * decay));
  }
  return sample;
}

XmSample SquareSample() {
  XmSample sample;
  for (int i = 0; i < 64; ++i) sample.Frames.push_back(static_cast<std::int16_t>(i < 32 ? 30000 : -30000));
  sample.LoopLength = 64;
  sample.LoopType = 1;
  return sample;
}

// A 4-bit delta-table saw: one step up per frame, a big step down every 16 frames.
XmSample SawDeltaSample(std::uint32_t frames) {
  XmSample sample;
  sample.Encoding = XmEncoding::kDeltaTable4;
  sample.DeltaTable = {0, 8, -120, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (std::uint32_t i = 0; i < frames; ++i) sample.Nibbles.push_back(i % 16 == 15 ? 2 : 1);
  return sample;
}

XmInstrument InstrumentOf(std::vector<XmSample> samples) {
  XmInstrument instrument;
  instrument.Samples = std::move(samples);
  return instrument;
}

struct CellAtRow {
  std::uint8_t pattern;
  std::uint16_t row;
  std::uint16_t channel;
  XmCell cell;
};

void PutCells(XmModule& module, const std::vector<CellAtRow>& cells) {
  for (const CellAtRow& c : cells) CellAt(module, c.pattern, c.row, c.channel) = c.cell;
}

// ---- Modules ----

// Linear periods, four channels: every effect-column and volume-column command that moves
// pitch, volume or panning, note delay, cut and retrigger, key off with fade-out, sample
// offsets inside and beyond the sample, global volume, and tempo, speed, pattern delay and
// pattern loop on the second pattern.
XmModule EffectsModule() {
  XmModule module;
  module.Channels = 4;
  module.Orders = {0, 1};
  module.Patterns.resize(2);
  module.Patterns[0].Rows = 32;
  module.Patterns[1].Rows = 32;

  module.Instruments.push_back(InstrumentOf({SquareSample()}));
  XmSample sine = SineSample(400, 50, 20000);
  sine.LoopStart = 100;
  sine.LoopLength = 200;
  sine.LoopType = 2;
  XmInstrument pad = InstrumentOf({sine});
  pad.VolumeType = kEnvelopeOn | kEnvelopeSustain;
  pad.VolumePoints = 4;
  pad.VolumeEnvelope[0] = {0, 0};
  pad.VolumeEnvelope[1] = {4, 64};
  pad.VolumeEnvelope[2] = {10, 40};
  pad.VolumeEnvelope[3] = {30, 0};
  pad.VolumeSustain = 2;
  pad.Fadeout = 2000;
  module.Instruments.push_back(pad);
  module.Instruments.push_back(InstrumentOf({NoiseSample(3000)}));
  XmSample saw = SawDeltaSample(512);
  saw.LoopStart = 128;
  saw.LoopLength = 256;
  saw.LoopType = 3;  // plays as no loop, ending at the loop end
  module.Instruments.push_back(InstrumentOf({saw}));

  PutCells(module, {
                       // Channel 0: the square's pitch commands.
                       {0, 0, 0, {49, 1, 0, kArpeggio, 0x37}},
                       {0, 2, 0, {0, 0, 0, kPortaUp, 0x10}},
                       {0, 4, 0, {0, 0, 0, kPortaDown, 0x20}},
                       {0, 6, 0, {61, 1, 0, kTonePorta, 0x08}},
                       {0, 8, 0, {0, 0, 0, kTonePorta, 0}},
                       {0, 10, 0, {0, 0, 0, kVibrato, 0x4A}},
                       {0, 12, 0, {0, 0, 0, kVibratoSlide, 0x02}},
                       {0, 14, 0, {0, 0, 0, kExtended, 0x12}},
                       {0, 15, 0, {0, 0, 0, kExtended, 0x23}},
                       {0, 16, 0, {49, 1, 0x40, kExtraFinePorta, 0x13}},
                       {0, 17, 0, {0, 0, 0, kExtraFinePorta, 0x25}},
                       {0, 18, 0, {0, 0, 0xB5, 0, 0}},
                       {0, 20, 0, {56, 0, 0xF4, 0, 0}},
                       {0, 22, 0, {44, 0, 0, kTonePortaSlide, 0x20}},
                       {0, 24, 0, {kKeyOffNote, 0, 0, 0, 0}},
                       {0, 26, 0, {49, 1, 0, kExtended, 0x93}},
                       {0, 28, 0, {0, 0, 0, kExtended, 0xC2}},
                       {0, 30, 0, {52, 1, 0x30, kExtended, 0xD3}},
                       // Channel 1: the ping-pong pad's volume and panning commands and envelope.
                       {0, 0, 1, {37, 2, 0x30, 0, 0}},
                       {0, 4, 1, {0, 0, 0, kTremolo, 0x48}},
                       {0, 8, 1, {0, 0, 0, kSetPanning, 0x20}},
                       {0, 9, 1, {0, 0, 0, kPanningSlide, 0x40}},
                       {0, 12, 1, {0, 0, 0x75, kVolumeSlide, 0x30}},
                       {0, 14, 1, {0, 0, 0xC3, kSetVolume, 0x20}},
                       {0, 16, 1, {kKeyOffNote, 0, 0, 0, 0}},
                       {0, 18, 1, {40, 2, 0, kTremor, 0x21}},
                       {0, 22, 1, {0, 0, 0xE2, kSetEnvelopePosition, 0x10}},
                       {0, 24, 1, {44, 2, 0, kMultiRetrig, 0x82}},
                       {0, 28, 1, {0, 0, 0xD4, kVolumeSlide, 0x04}},
                       // Channel 2: drums, offsets inside the sample and beyond it, global volume.
                       {0, 0, 2, {49, 3, 0, 0, 0}},
                       {0, 4, 2, {49, 3, 0x28, 0, 0}},
                       {0, 8, 2, {49, 3, 0, kSampleOffset, 0x04}},
                       {0, 12, 2, {49, 3, 0, kSampleOffset, 0x40}},
                       {0, 16, 2, {55, 3, 0, 0, 0}},
                       {0, 20, 2, {49, 3, 0, kSetGlobalVolume, 0x30}},
                       {0, 21, 2, {0, 0, 0, kGlobalVolumeSlide, 0x02}},
                       {0, 22, 2, {0, 0, 0, kGlobalVolumeSlide, 0x30}},
                       {0, 24, 2, {61, 3, 0x6F, 0, 0}},
                       {0, 28, 2, {49, 3, 0x9A, kExtended, 0xB4}},
                       // Channel 3: the saw that ends at its loop end, at several pitches.
                       {0, 0, 3, {25, 4, 0, 0, 0}},
                       {0, 8, 3, {37, 4, 0, kExtended, 0xA3}},
                       {0, 16, 3, {73, 4, 0, kExtended, 0x85}},
                       {0, 24, 3, {13, 4, 0, kPortaDown, 0xFF}},
                       // Second pattern: timing commands, and pitches pushed to both ends of the range.
                       {1, 0, 0, {49, 1, 0, kSpeedTempo, 0x60}},
                       {1, 2, 0, {0, 0, 0, kExtended, 0x60}},
                       {1, 4, 0, {51, 1, 0, kExtended, 0x62}},
                       {1, 6, 0, {96, 1, 0, kPortaUp, 0xFF}},
                       {1, 10, 0, {13, 1, 0, kPortaDown, 0xFF}},
                       {1, 11, 0, {0, 0, 0, kPortaDown, 0}},
                       {1, 12, 0, {0, 0, 0, kPortaDown, 0}},
                       {1, 16, 0, {49, 1, 0, kSpeedTempo, 0x04}},
                       {1, 20, 0, {49, 2, 0, kExtended, 0xE2}},
                       {1, 24, 0, {49, 1, 0, kSpeedTempo, 0xFF}},
                       {1, 28, 0, {49, 1, 0, kSpeedTempo, 0x20}},
                       {1, 0, 1, {61, 2, 0, kVibrato, 0x8F}},
                       {1, 12, 1, {85, 2, 0, kArpeggio, 0xC7}},
                       {1, 0, 2, {49, 3, 0, 0, 0}},
                       {1, 8, 2, {49, 3, 0, 0, 0}},
                       {1, 16, 2, {49, 3, 0x50, 0, 0}},
                       {1, 4, 3, {49, 4, 0, kPortaUp, 0x40}},
                   });
  return module;
}

// Amiga periods, three channels: a 16-bit ping-pong instrument with volume and panning
// envelopes (sustain, loop), auto-vibrato and fade-out; one-shot drums with finetunes at both
// ends; a portamento up to period 1, whose steps are wider than 32 frames and mirror many
// times per tick; an empty sample; the set-finetune command; a sample offset past the end of a
// one-frame loop, which starts its note silent.
XmModule AmigaModule() {
  XmModule module;
  module.Flags = 0;
  module.Channels = 3;
  module.Orders = {0, 0};
  module.Patterns.resize(1);
  module.Patterns[0].Rows = 48;

  XmSample sine = SineSample(256, 64, 25000);
  sine.LoopStart = 64;
  sine.LoopLength = 128;
  sine.LoopType = 2;
  sine.Finetune = 24;
  XmInstrument lead = InstrumentOf({sine});
  lead.VolumeType = kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop;
  lead.VolumePoints = 5;
  lead.VolumeEnvelope[0] = {0, 64};
  lead.VolumeEnvelope[1] = {6, 32};
  lead.VolumeEnvelope[2] = {12, 56};
  lead.VolumeEnvelope[3] = {18, 20};
  lead.VolumeEnvelope[4] = {40, 0};
  lead.VolumeSustain = 3;
  lead.VolumeLoopStart = 1;
  lead.VolumeLoopEnd = 2;
  lead.PanningType = kEnvelopeOn | kEnvelopeLoop;
  lead.PanningPoints = 3;
  lead.PanningEnvelope[0] = {0, 0};
  lead.PanningEnvelope[1] = {8, 64};
  lead.PanningEnvelope[2] = {16, 32};
  lead.PanningLoopStart = 0;
  lead.PanningLoopEnd = 2;
  lead.VibratoType = 0;
  lead.VibratoSweep = 8;
  lead.VibratoDepth = 12;
  lead.VibratoRate = 20;
  lead.Fadeout = 800;
  module.Instruments.push_back(lead);

  XmSample low = NoiseSample(2000);
  low.Finetune = -128;
  XmSample high = NoiseSample(1200);
  high.Finetune = 127;
  high.RelativeNote = 12;
  XmInstrument drums = InstrumentOf({low, high});
  for (int note = 48; note < 96; ++note) drums.Keymap[note] = 1;
  drums.VibratoType = 2;
  drums.VibratoDepth = 6;
  drums.VibratoRate = 40;
  module.Instruments.push_back(drums);

  XmSample ring = SineSample(1, 2, 0);  // a single-frame ping-pong loop
  ring.Frames[0] = 16000;
  ring.LoopLength = 1;
  ring.LoopType = 2;
  XmInstrument odd = InstrumentOf({ring, XmSample{}});
  for (int note = 60; note < 96; ++note) odd.Keymap[note] = 1;  // the empty sample
  odd.VibratoType = 3;
  odd.VibratoDepth = 15;
  odd.VibratoRate = 7;
  module.Instruments.push_back(odd);

  PutCells(module, {
                       {0, 0, 0, {37, 1, 0, 0, 0}},
                       {0, 6, 0, {0, 0, 0, kArpeggio, 0x47}},
                       {0, 12, 0, {44, 1, 0, kTonePorta, 0x20}},
                       {0, 16, 0, {kKeyOffNote, 0, 0, 0, 0}},
                       {0, 24, 0, {85, 1, 0, kPortaUp, 0xFF}},
                       {0, 32, 0, {25, 1, 0, kExtended, 0x58}},
                       {0, 36, 0, {0, 0, 0, kVibrato, 0x6C}},
                       {0, 44, 0, {0, 0, 0, kPortaDown, 0x80}},
                       {0, 0, 1, {30, 2, 0, 0, 0}},
                       {0, 4, 1, {62, 2, 0, 0, 0}},
                       {0, 8, 1, {30, 2, 0, kArpeggio, 0x3C}},
                       {0, 12, 1, {70, 2, 0xC0, 0, 0}},
                       {0, 16, 1, {30, 2, 0xCF, 0, 0}},
                       {0, 20, 1, {95, 2, 0, kPortaUp, 0xFF}},
                       {0, 28, 1, {1, 2, 0, 0, 0}},
                       {0, 32, 1, {62, 2, 0, kExtended, 0x5F}},
                       {0, 0, 2, {49, 3, 0x20, 0, 0}},
                       {0, 8, 2, {61, 3, 0, 0, 0}},
                       {0, 16, 2, {13, 3, 0x40, kPortaUp, 0x40}},
                       {0, 30, 2, {49, 3, 0, kSampleOffset, 0x01}},
                   });
  return module;
}

// Eight channels of the full-scale square at full volume, all hard left: the left sums go far
// past the 16-bit range and are limited; the right side stays silent.
XmModule ClippingModule() {
  XmModule module;
  module.Channels = 8;
  module.Orders = {0};
  module.Patterns.resize(1);
  module.Patterns[0].Rows = 8;
  XmSample square = SquareSample();
  square.Panning = 0;
  module.Instruments.push_back(InstrumentOf({square}));
  for (std::uint16_t channel = 0; channel < 8; ++channel) {
    CellAt(module, 0, 0, channel) = {static_cast<std::uint8_t>(40 + channel), 1, 0, 0, 0};
    CellAt(module, 0, 4, channel) = {static_cast<std::uint8_t>(52 - channel), 1, 0, kSetPanning, 0};
  }
  return module;
}

// ---- Rendering ----

struct Rendered {
  std::string digest;
  std::uint32_t blocks = 0;
  std::vector<std::uint32_t> block_hashes;  // FNV-1a of each block
};

std::uint32_t BlockHash(std::span<const std::uint8_t> block) {
  std::uint32_t hash = 2166136261u;
  for (const std::uint8_t byte : block) hash = (hash ^ byte) * 16777619u;
  return hash;
}

// Renders `blocks` blocks, fewer when the song ends before.
Rendered RenderDigest(::test::BlockRender& render, std::uint32_t blocks) {
  test::Sha256 hash;
  Rendered rendered;
  for (; rendered.blocks < blocks; ++rendered.blocks) {
    const std::span<const std::uint8_t> block = render.NextBlock();
    if (block.empty()) break;
    hash.Update(block);
    rendered.block_hashes.push_back(BlockHash(block));
  }
  rendered.digest = hash.HexDigest();
  return rendered;
}

// ---- Where a render differs ----

std::filesystem::path BlockHashFile(const std::string& name) {
  return std::filesystem::path(XMCUE_GOLDEN_DIR) / (name + ".blocks");
}

// The block hashes recorded for `name`, little-endian 32-bit words; empty when there are none.
std::vector<std::uint32_t> RecordedBlockHashes(const std::string& name) {
  std::ifstream in(BlockHashFile(name), std::ios::binary);
  std::vector<std::uint32_t> hashes;
  for (std::uint8_t b[4]; in.read(reinterpret_cast<char*>(b), 4);) {
    hashes.push_back(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                     std::uint32_t{b[3]} << 24);
  }
  return hashes;
}

// With XMCUE_UPDATE_GOLDEN set, the block hashes of a render are recorded anew (the digests in
// this file are then updated by hand from the failures' messages).
void RecordBlockHashes(const std::string& name, const std::vector<std::uint32_t>& hashes) {
  if (std::getenv("XMCUE_UPDATE_GOLDEN") == nullptr) return;
  std::ofstream out(BlockHashFile(name), std::ios::binary | std::ios::trunc);
  for (const std::uint32_t h : hashes) {
    const char b[4] = {static_cast<char>(h), static_cast<char>(h >> 8), static_cast<char>(h >> 16),
                       static_cast<char>(h >> 24)};
    out.write(b, 4);
  }
}

// The song's position and every channel that sounds, as they stand.
std::string DescribeSong(const Song& song) {
  std::ostringstream text;
  text << "order " << song.Order << " row " << song.Row << " tick " << song.Tick << ", speed " << song.Speed << ", "
       << song.TickFrames << " frames a tick, global volume " << song.GlobalVolume;
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c) {
    const Channel& ch = song.Channels[c];
    const Voice& v = *ch.Voice;
    text << "\n  channel " << c << ": note " << int{ch.Note} << " instrument " << int{ch.InstrumentIndex} + 1
         << " period " << ch.Period << " volume " << ch.Volume << " panning " << ch.Panning << " envelope "
         << ch.VolEnvValue << " fade-out " << ch.FadeoutVolume << "; voice "
         << (v.SampleRef == nullptr ? "idle" : "at frame " + std::to_string(v.Position)) << " step " << v.StepInt << "+"
         << v.StepFrac << "/2^32 gains " << v.CurrentLeft << "/" << v.CurrentRight << " to " << v.TargetLeft << "/"
         << v.TargetRight;
  }
  return text.str();
}

// Says where the render `rendered` of `name` first differs from the recorded one, replaying a
// fresh load of the song (from `load`) up to that block.
std::string WhereItDiffers(const std::string& name, const Rendered& rendered,
                           const std::function<void(::test::BlockRender&)>& load) {
  const std::vector<std::uint32_t> recorded = RecordedBlockHashes(name);
  if (recorded.empty()) return "no block hashes recorded in " + BlockHashFile(name).string();
  const auto [mine, theirs] =
      std::mismatch(rendered.block_hashes.begin(), rendered.block_hashes.end(), recorded.begin(), recorded.end());
  const auto block = static_cast<std::uint32_t>(mine - rendered.block_hashes.begin());
  std::ostringstream text;
  if (mine == rendered.block_hashes.end() || theirs == recorded.end()) {
    text << "the first " << block << " blocks agree; the render has " << rendered.block_hashes.size()
         << " blocks, the recorded one " << recorded.size();
    return text.str();
  }
  ::test::BlockRender replay;
  load(replay);
  for (std::uint32_t b = 0; b < block; ++b) replay.NextBlock();
  const std::uint64_t frame = std::uint64_t{block} * kBlockFrames;
  text << "first differing block " << block << " of " << recorded.size() << ", frames " << frame << " to "
       << frame + kBlockFrames - 1 << " (" << static_cast<double>(frame) / kOutputRate
       << " s); where it starts: " << DescribeSong(replay.Song());
  return text.str();
}

// Checks a render against its recorded digest, and records its block hashes when asked to.
void ExpectRecorded(const std::string& name, const Rendered& rendered, const char* digest,
                    const std::function<void(::test::BlockRender&)>& load) {
  RecordBlockHashes(name, rendered.block_hashes);
  if (rendered.digest == digest) return;
  ADD_FAILURE() << name << ": the render's digest is " << rendered.digest << ", recorded " << digest << "\n"
                << WhereItDiffers(name, rendered, load);
}

// The blocks that hold `passes` passes of the loaded song.
std::uint32_t BlocksForPasses(::test::BlockRender& render, std::uint32_t passes) {
  const PassLength pass = MeasurePass(render.Module(), render.Song().OutputRate);
  return static_cast<std::uint32_t>((passes * pass.Frames + kBlockFrames - 1) / kBlockFrames);
}

TEST(Sha256Test, MatchesTheStandardDigests) {
  struct Case {
    std::string message;
    std::uint32_t repeat;
    const char* digest;
  };
  const Case cases[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Fed in pieces of odd sizes, so that blocks fill across calls.
    test::Sha256 hash;
    std::vector<std::uint8_t> message;
    for (std::uint32_t i = 0; i < c.repeat; ++i) message.insert(message.end(), c.message.begin(), c.message.end());
    for (std::size_t at = 0; at < message.size();) {
      const std::size_t piece = std::min<std::size_t>(message.size() - at, 1 + at % 97);
      hash.Update(std::span(message).subspan(at, piece));
      at += piece;
    }
    EXPECT_EQ(hash.HexDigest(), c.digest) << c.message.substr(0, 10) << " x " << c.repeat;
    EXPECT_EQ(test::Sha256Hex(message), c.digest);
  }
}

TEST(GoldenRenderTest, ModulesBuiltInCodeRenderTheRecordedBytes) {
  struct Case {
    const char* name;
    XmModule module;
    std::uint32_t level;
    std::uint32_t blocks;
    const char* digest;
  };
  const Case cases[] = {
      {"linear-square", test::PlayableModule(16, {0, 1, 0}), kFullVolume, 264,
       "7c739178d0f7a19ad6331b56dc4c4bbea94c0973662ab8483a8c3468515583af"},
      {"linear-square-level-19", test::PlayableModule(16, {0, 1, 0}), 19, 264,
       "8711cc57f8c2432c0cb3855ca37ed9ca685806cd84742ae91268ad111efff414"},
      {"effects", EffectsModule(), kFullVolume, 441,
       "89db848c1bfb20dadfe79957e017c0f3c8dd1e99bd4f0e80be99ba3c3cb9a2cc"},
      {"amiga", AmigaModule(), kFullVolume, 534, "9d2a2238ca646f0d69d10297184eee14358a17af2b851d38943787a7fa6f5586"},
      {"clipping", ClippingModule(), kFullVolume, 39,
       "86a8c05de41915f660df553cdd346c5801b097784b2fc9fba5714e225e52d027"},
      {"clipping-level-24", ClippingModule(), 24, 39,
       "216ca5bbfc5568064ccf333e0d6c7f8d4930f0775821771a02dde778f2ec5fb9"},
  };
  constexpr std::uint32_t kBlockLimit = 4000;
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = tools::WriteXm(c.module).Bytes;
    const auto load = [&](::test::BlockRender& render) {
      ASSERT_TRUE(render.Load(bytes.data(), bytes.size(), MusicFromMemory | MusicNoLoop, c.level)) << c.name;
    };
    ::test::BlockRender render;
    load(render);
    const Rendered rendered = RenderDigest(render, c.blocks);
    EXPECT_EQ(rendered.blocks, c.blocks) << c.name;
    ExpectRecorded(c.name, rendered, c.digest, load);
    // The song ends once the last row of its order list has played to its end.
    std::array<std::int16_t, 2 * kBlockFrames> rest;
    for (std::uint32_t b = 0; b < kBlockLimit && render.Renderer().Render(rest) != 0; ++b) {
    }
    EXPECT_TRUE(render.Renderer().Ended()) << c.name;
    EXPECT_EQ(render.Renderer().Frame(), MeasurePass(render.Module()).Frames) << c.name;
  }
}

// The title screen's song, two passes: the second starts over from the state the first left.
TEST(GoldenRenderTest, TheTitleSongRendersTheRecordedBytesForTwoPasses) {
  const auto load = [](::test::BlockRender& render) {
    ASSERT_TRUE(render.Load(program::TitleSong, program::kTitleSongBytes, MusicFromMemory));
  };
  ::test::BlockRender render;
  load(render);
  const std::uint32_t blocks = BlocksForPasses(render, 2);
  EXPECT_EQ(blocks, 6120u);
  ExpectRecorded("title-song", RenderDigest(render, blocks),
                 "d16de337e3d102019e271d8fc00e40edd04a287667a2b2009fb5a58503fd8e52", load);
}

TEST(GoldenRenderTest, CorpusSongsRenderTheRecordedBytes) {
  const std::filesystem::path folder = std::filesystem::path(XMCUE_CORPUS_DIR) / "songs";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  struct Case {
    const char* file;
    std::uint32_t blocks;
    const char* digest;
  };
  const Case cases[] = {
      {"dontyou.xm", 5297, "e05913775388ccabcacaa1b310b77aa322ec0414ff8d37cde11c32b851468adb"},  // version 0x0102
      {"rhino_sting.xm", 5201, "5fbfc78b8ceaf65b3373a42f8ecdbbb5dae0f3f52254c6ac8e91647b1c2d769d"},
      {"xyce-dans_la_rue.xm", 7615, "38e00b36bd868b90983ec48e93fd6961043e88c951c39ab14cbc0c0e25d2c787"},
      {"APATHY.MOD", 8160, "2178b6b206c5c42c849dcb8c9f1f73423ec3565af728a10b866be267a5344c56"},       // ProTracker
      {"cant.mod", 12240, "5a1315d7c0072da9faa20df4e2a7ca337a2c60a1b2a79e1478f13ee06a8882d6"},        // Soundtracker
      {"Crepequs.mod", 6840, "5720f265556bebeaa2667ddf478deae3e3f2e66eceb067f225e3212aadb4699e"},     // Soundtracker
      {"GAMEMUSIC.mod", 14760, "9082889188d227b6e3211932a0aa540b5e2c31e48b0634d81c8ce1d919150691"},   // Soundtracker
      {"inside_out.s3m", 11340, "b75af824db48e50e6170b92b46fdfd296fccf95fdd3779b9cecd6d59c3ba0dc3"},  // ST 3.01
      // Scream Tracker 3.20, its samples packed as 4-bit deltas
      {"mm2flash.s3m", 2499, "531909441b367f770609be129067282479c63adaf1d56e582e7713f51c51895d"},
  };
  for (const Case& c : cases) {
    const std::string path = (folder / c.file).string();
    if (!std::filesystem::exists(path)) continue;
    const auto load = [&](::test::BlockRender& render) {
      ASSERT_TRUE(render.Load(path.c_str(), 0, MusicFromFile)) << c.file;
    };
    ::test::BlockRender render;
    load(render);
    const std::uint32_t blocks = BlocksForPasses(render, 1);
    EXPECT_EQ(blocks, c.blocks) << c.file;
    ExpectRecorded(std::string("corpus-") + std::filesystem::path(c.file).stem().string(), RenderDigest(render, blocks),
                   c.digest, load);
  }
}

}  // namespace
}  // namespace player
