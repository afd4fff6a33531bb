// The effect and volume-column commands tick by tick: one table of small songs per family of
// commands, each row's cells given in code and one channel or song field read after every tick.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/playback/effects.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/sequencer_fixture.h"

namespace player::test {
namespace {

using Probe = std::int32_t (*)(const Song&);
using Rows = std::vector<std::vector<XmCell>>;  // per row, the cells of channels 0, 1, ...

// Each probe reads one field of the song after a tick. All but GlobalVolumeOf read channel 0 only,
// so the cell under test always goes in the first column of a case's rows.
std::int32_t PeriodOf(const Song& s) { return s.Channels[0].Period; }
std::int32_t PeriodDeltaOf(const Song& s) { return s.Channels[0].PeriodDelta; }
std::int32_t VolumeOf(const Song& s) { return s.Channels[0].Volume; }
std::int32_t VolumeDeltaOf(const Song& s) { return s.Channels[0].VolumeDelta; }
std::int32_t PanningOf(const Song& s) { return s.Channels[0].Panning; }
std::int32_t GlobalVolumeOf(const Song& s) { return s.GlobalVolume; }
// In the cases below this reads 0 until a note restarts the sample and 1 after the restart. That
// shows restarts even though no mixer runs.
std::int32_t VoiceOf(const Song& s) { return VoiceInPair(s, 0); }
std::int32_t VolEnvValueOf(const Song& s) { return s.Channels[0].VolEnvValue; }
std::int32_t FadeoutOf(const Song& s) { return s.Channels[0].FadeoutVolume; }

// `expected` has one entry per tick played, so its length sets how many ticks a case runs. At the
// default speed of 6, twelve entries cover two rows.
struct Case {
  const char* name;
  Rows rows;
  std::vector<std::int32_t> expected;  // the probe after each tick, row after row
  // The speed is set before ExpectTicks calls its `edit`, so an edit such as `m.Speed = 4`
  // overrides the speed of every case it runs with.
  std::uint16_t speed = 6;
};

// Plays the rows of each case at its speed on a fresh song and compares the probe per tick.
void ExpectTicks(const std::vector<Case>& cases, Probe probe, void (*edit)(XmModule&) = nullptr) {
  // Every case is built on a fresh module, so no memory, phase or voice state carries over from
  // one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pattern is as wide as the widest row and never narrower than one channel. Cells that a
    // shorter row does not give are left as SequencerModule made them.
    std::size_t channels = 1;
    for (const auto& row : c.rows) channels = std::max(channels, row.size());
    XmModule module = SequencerModule(static_cast<std::uint16_t>(channels), static_cast<std::uint16_t>(c.rows.size()));
    module.Speed = c.speed;
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      // Cells are stored row after row, `channels` cells to a row. With 2 channels, row 1's second
      // cell is at index 1 * 2 + 1 = 3.
      for (std::size_t ch = 0; ch < c.rows[r].size(); ++ch) module.Patterns[0].Cells[r * channels + ch] = c.rows[r][ch];
    }
    // The edit runs after the speed and the cells are written, so it may change either of them.
    if (edit != nullptr) edit(module);
    LoadedSong loaded = LoadPlayable(module);
    // A failed load returns from ExpectTicks at once, which skips the cases still to come as well.
    ASSERT_TRUE(loaded.ok);
    // ProbeTicks plays as many ticks as `expected` has entries and collects the probe after each
    // one. The vectors are compared whole, so a failure prints every tick.
    EXPECT_EQ(ProbeTicks(*loaded.song, static_cast<int>(c.expected.size()), probe), c.expected);
  }
}

// The fields follow XmCell's order: note, instrument, volume, effect, parameter. Whatever is left
// out is 0, which gives an effect-only cell that starts no note.
XmCell Fx(std::uint8_t effect, std::uint8_t parameter, std::uint8_t note = 0, std::uint8_t instrument = 0,
          std::uint8_t volume = 0) {
  return XmCell{note, instrument, volume, effect, parameter};
}
// Always instrument 1 and no effect. The optional volume-column byte sets volume, panning or a
// volume-column command.
XmCell Note(std::uint8_t note, std::uint8_t volume = 0) { return XmCell{note, 1, volume, 0, 0}; }
// The extended command keeps its sub-command x in the parameter's high nibble, so Ext(0xE, 2)
// gives parameter 0xE2.
XmCell Ext(std::uint8_t x, std::uint8_t y) { return Fx(kExtended, static_cast<std::uint8_t>(x << 4 | y)); }
// A cell that carries only a volume-column byte, for volume-column commands on rows without a
// note.
XmCell Volume(std::uint8_t volume) { return XmCell{0, 0, volume, 0, 0}; }
// Puts a note (C-4 unless one is given) and instrument 1 onto a cell, for commands such as E4y
// that must sit on the row that starts the note.
XmCell WithNote(XmCell cell, std::uint8_t note = kC4) {
  cell.Note = note;
  cell.Instrument = 1;
  return cell;
}

// Each step here is 4 period units per parameter unit, applied from tick 1 while tick 0 holds
// still. So 102 takes 4608 down by 8 a tick to 4568, and 200 reuses those 8 upward. The fine
// slides act once on tick 0: X15 gives 4603, X10 repeats it to 4598, and X35 changes nothing.
TEST(Effects, PortamentosShareTheirMemories) {
  ExpectTicks(
      {
          {"102 then 200 slide by the same 8 units",
           {{Fx(kPortaUp, 0x02, kC4, 1)}, {Fx(kPortaDown, 0x00)}},
           {4608, 4600, 4592, 4584, 4576, 4568, 4568, 4576, 4584, 4592, 4600, 4608}},
          {"1xx stops at period 1", {{Fx(kPortaUp, 0xFF, 96, 1)}}, {1600, 580, 1, 1, 1, 1}},
          {"2xx has no upper limit", {{Fx(kPortaDown, 0xFF, 1, 1)}}, {7680, 8700, 9720, 10740, 11760, 12780}},
          {"E1y and E2y slide once per row, each with its memory",
           {{WithNote(Ext(1, 2))}, {Ext(1, 0)}, {Ext(2, 3)}, {Ext(2, 0)}},
           {4600, 4600, 4592, 4592, 4604, 4604, 4616, 4616},
           2},
          {"X1y and X2y slide by y once per row, each with its memory",
           {{Fx(kExtraFinePorta, 0x15, kC4, 1)},
            {Fx(kExtraFinePorta, 0x10)},
            {Fx(kExtraFinePorta, 0x22)},
            {Fx(kExtraFinePorta, 0x20)},
            {Fx(kExtraFinePorta, 0x35)}},
           {4603, 4603, 4598, 4598, 4600, 4600, 4602, 4602, 4602, 4602},
           2},
      },
      PeriodOf);
}

// 3xx moves 4 * xx units a tick toward the target and stops on it rather than passing it. With
// 0x05, 4608 goes 4588, 4568, 4548 and then lands on 4544. 310 then 3 with parameter 0x10 glides
// at 64 units a tick.
TEST(Effects, TonePortamentoGlidesAndStopsOnTheTarget) {
  ExpectTicks(
      {
          {"3xx up to the note, without restarting it",
           {{Note(kC4)}, {Fx(kTonePorta, 0x05, 50, 1)}},
           {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4588, 4568, 4548, 4544, 4544}},
          {"3xx down to the note",
           {{Note(kC5)}, {Fx(kTonePorta, 0x40, kC4)}},
           {3840, 3840, 3840, 3840, 3840, 3840, 3840, 4096, 4352, 4608, 4608, 4608}},
          {"310 on a row of its own glides at 64 units per tick",
           {{Note(kC4)}, {Fx(kTonePorta, 0x01, kC5)}, {Fx(kTonePorta, 0x10)}},
           {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4604, 4600, 4596, 4592, 4588, 4588, 4524, 4460, 4396, 4332,
            4268}},
          {"volume-column F1 glides at the speed of 310",
           {{Note(kC4)}, {Fx(kTonePorta, 0x01, kC5)}, {Volume(0xF1)}},
           {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4604, 4600, 4596, 4592, 4588, 4588, 4524, 4460, 4396, 4332,
            4268}},
          {"volume-column F with a note takes its pitch at once",
           {{Note(kC4)}, {Note(kC5, 0xF4)}},
           {4608, 4608, 4608, 4608, 4608, 4608, 3840, 3840, 3840, 3840, 3840, 3840}},
      },
      PeriodOf);
  // Neither a portamento cell nor a volume-column tone portamento restarts the sample.
  ExpectTicks({{"3xx", {{Note(kC4)}, {Fx(kTonePorta, 0x05, 50, 1)}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
               {"volume-column F", {{Note(kC4)}, {Note(kC5, 0xF4)}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
               {"a plain note", {{Note(kC4)}, {Note(kC5)}}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}}},
              VoiceOf);
}

// 0x84 means speed 8 and depth 4. PeriodDeltaOf reads the vibrato's offset apart from the period,
// so one row of sine steps 0, 5, 7, 5, 0, -6, and the row after it continues with -8 when the
// phase is kept.
TEST(Effects, VibratoFollowsItsWaveformAndPhase) {
  const std::vector<std::int32_t> quiet(6, 0);
  // Puts six zeros in front for row 0, where only the waveform command plays and there is no
  // vibrato yet.
  const auto then = [&](std::vector<std::int32_t> row) {
    row.insert(row.begin(), quiet.begin(), quiet.end());
    return row;
  };
  ExpectTicks(
      {
          {"sine", {{WithNote(Ext(4, 0))}, {Fx(kVibrato, 0x84)}}, then({0, 5, 7, 5, 0, -6})},
          {"falling ramp", {{WithNote(Ext(4, 1))}, {Fx(kVibrato, 0x84)}}, then({7, 5, 3, 1, -1, -3})},
          {"square", {{WithNote(Ext(4, 2))}, {Fx(kVibrato, 0x84)}}, then({7, 7, 7, 7, -8, -8})},
          {"400 goes on with the memories and the phase",
           {{Fx(kVibrato, 0x84, kC4, 1)}, {Fx(kVibrato, 0x00)}},
           {0, 5, 7, 5, 0, -6, -8, -6, 0, 5, 7, 5}},
          {"an instrument number resets the phase",
           {{Fx(kVibrato, 0x84, kC4, 1)}, {Fx(kVibrato, 0x00, 0, 1)}},
           {0, 5, 7, 5, 0, -6, 0, 5, 7, 5, 0, -6}},
          {"waveform control 4 keeps the phase",
           {{WithNote(Ext(4, 4))}, {Fx(kVibrato, 0x84)}, {Fx(kVibrato, 0x00, 0, 1)}},
           then({0, 5, 7, 5, 0, -6, -8, -6, 0, 5, 7, 5})},
          {"the volume column's vibrato steps after the first tick only",
           {{Note(kC4, 0xA8)}, {Volume(0xB4)}},
           then({0, 0, 5, 7, 5, 0})},
      },
      PeriodDeltaOf);
}

// VolumeDeltaOf reads the tremolo's offset apart from the volume. The sine stays 0 on the row's
// first two ticks and then rises 12, 22, 29, 31.
TEST(Effects, TremoloFollowsItsWaveformAndLeavesItsLastVolume) {
  const std::vector<std::int32_t> quiet(6, 0);
  ExpectTicks(
      {
          {"sine, from the second tick", {{Note(kC4)}, {Fx(kTremolo, 0x48)}}, {0, 0, 0, 0, 0, 0, 0, 0, 12, 22, 29, 31}},
          {"square", {{WithNote(Ext(7, 2))}, {Fx(kTremolo, 0x48)}}, {0, 0, 0, 0, 0, 0, 0, 31, 31, 31, 31, 31}},
          {"falling ramp", {{WithNote(Ext(7, 1))}, {Fx(kTremolo, 0x48)}}, {0, 0, 0, 0, 0, 0, 0, 31, 27, 23, 19, 15}},
          {"700 goes on with the phase",
           {{Fx(kTremolo, 0x48, kC4, 1)}, {Fx(kTremolo, 0x00)}},
           {0, 0, 12, 22, 29, 31, 0, 29, 22, 12, 0, -13}},
          {"an instrument number resets the phase",
           {{Fx(kTremolo, 0x48, kC4, 1)}, {Fx(kTremolo, 0x00, 0, 1)}},
           {0, 0, 12, 22, 29, 31, 0, 0, 12, 22, 29, 31}},
          {"tremolo control 4 keeps the phase",
           {{WithNote(Ext(7, 4))}, {Fx(kTremolo, 0x48)}, {Fx(kTremolo, 0x00, 0, 1)}},
           {0, 0, 0, 0, 0, 0, 0, 0, 12, 22, 29, 31, 0, 29, 22, 12, 0, -13}},
      },
      VolumeDeltaOf);
  // The volume stays 48 while the tremolo row plays. On the next row it becomes 79, which is 48
  // plus the last offset of 31, so that offset is kept in the volume.
  ExpectTicks({{"the volume keeps the last tremolo offset",
                {{Note(kC4)}, {Fx(kTremolo, 0x48)}, {}},
                {48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 79, 79, 79, 79, 79, 79}}},
              VolumeOf);
}

// The on/off cycle runs on across the row boundary instead of restarting. Ticks 0 to 2 are heard,
// ticks 3 and 4 silent, ticks 5 to 7 heard, and ticks 8 and 9 silent. The -48 cancels the volume
// of 48.
TEST(Effects, TremorCyclesAcrossRows) {
  ExpectTicks({{"T21: heard 3 ticks, silent 2",
                {{Fx(kTremor, 0x21, kC4, 1)}, {Fx(kTremor, 0x00)}},
                {0, 0, 0, -48, -48, 0, 0, 0, -48, -48, 0, 0}}},
              VolumeDeltaOf);
}

// 13.375 * 2^((132 - note) / 12), rounded to the nearest whole number, with the twelfth taken as a
// float. Note 48 gives 13.375 * 128 = 1712, and note 51 gives 1440.
std::int32_t AmigaPeriod(int note) {
  return static_cast<std::int32_t>(std::nearbyint(13.375 * std::exp2((132 - note) * double(1.0f / 12))));
}

// 037 cycles through +0, +3 and +7 semitones, one step a tick. The EE2 on channel 1 makes the row
// last three rows' worth of ticks, and the cycle keeps running through them without restarting.
TEST(Effects, ArpeggioCyclesThroughAPatternDelayInBothPeriodSystems) {
  std::vector<std::int32_t> linear;
  std::vector<std::int32_t> amiga;
  // 18 ticks: speed 6 times 1 + 2 repeats of the row.
  for (int t = 0; t < 18; ++t) {
    linear.push_back(t % 3 == 0 ? 0 : t % 3 == 1 ? 3 * 64 : 7 * 64);
    // Under Amiga periods the offset is the difference between table periods, which is negative
    // because a higher note has a shorter period. For +3 it is 1440 - 1712 = -272.
    amiga.push_back(t % 3 == 0 ? 0 : (t % 3 == 1 ? AmigaPeriod(51) : AmigaPeriod(55)) - AmigaPeriod(48));
  }
  const Rows rows = {{Fx(kArpeggio, 0x37, kC4, 1), Ext(0xE, 2)}};
  ExpectTicks({{"linear: 64 units a semitone", rows, linear}}, PeriodDeltaOf);
  // Clearing Flags gives the Amiga case; the rows and the probe are unchanged.
  ExpectTicks({{"Amiga: the table's neighbours", rows, amiga}}, PeriodDeltaOf, [](XmModule& m) { m.Flags = 0; });
  EXPECT_EQ(amiga[1], 1440 - 1712);
}

// All of these run at speed 4. A0F on a volume column of 0x15 (volume 5) subtracts 15 a tick from
// tick 1 and never clamps at 0. A20 passes 64 the same way. EA3 adds 3 once, on tick 0. The
// volume-column slide 0x63 also subtracts on tick 0, which takes 48 to 45.
TEST(Effects, VolumeSlidesRunPast0And64) {
  ExpectTicks(
      {
          {"A0F on volume 5, then A00",
           {{Fx(kVolumeSlide, 0x0F, kC4, 1, 0x15)}, {Fx(kVolumeSlide, 0x00)}},
           {5, -10, -25, -40, -40, -55, -70, -85}},
          {"A20 on volume 64", {{Fx(kVolumeSlide, 0x20, kC4, 1, 0x50)}}, {64, 66, 68, 70}},
          {"the high nibble wins", {{Fx(kVolumeSlide, 0x21, kC4, 1, 0x30)}}, {32, 34, 36, 38}},
          {"500 and 600 use A's memory",
           {{Fx(kVolumeSlide, 0x03, kC4, 1)}, {Fx(kVibratoSlide, 0x00)}, {Fx(kTonePortaSlide, 0x00)}},
           {48, 45, 42, 39, 39, 36, 33, 30, 30, 27, 24, 21}},
          {"EA3 then EB0 slides up twice", {{WithNote(Ext(0xA, 3))}, {Ext(0xB, 0)}}, {51, 51, 51, 51, 54, 54, 54, 54}},
          {"volume-column slides act on every tick, fine slides once",
           {{Note(kC4, 0x63)}, {Volume(0x83)}, {Volume(0x72)}, {Volume(0x92)}},
           {45, 42, 39, 36, 33, 33, 33, 33, 35, 37, 39, 41, 43, 43, 43, 43}},
          {"C after the volume column, up to 255", {{Fx(kSetVolume, 0xC8, kC4, 1, 0x20)}}, {200, 200, 200, 200}},
          {"EC2 cuts on tick 2, EC0 never",
           {{WithNote(Ext(0xC, 2))}, {Note(kC4)}, {Ext(0xC, 0)}},
           {48, 48, 0, 0, 48, 48, 48, 48, 48, 48, 48, 48}},
      },
      VolumeOf, [](XmModule& m) { m.Speed = 4; });
  // At the default speed of 6, EC3 cuts on tick 3 and the volume stays 0 for the rest of the row.
  ExpectTicks({{"EC3 at speed 6", {{WithNote(Ext(0xC, 3))}}, {48, 48, 48, 0, 0, 0}}}, VolumeOf);
}

// H02 on channel 0 and H00 on channel 1 each slide by 2, so the global volume falls 4 a tick. G
// sets 200 with no clamp at 64, and H slides below 0.
TEST(Effects, GlobalVolumeSlidesOncePerChannelThatCarriesIt) {
  ExpectTicks(
      {
          {"H02 and H00 on two channels",
           {{Fx(kGlobalVolumeSlide, 0x02), Fx(kGlobalVolumeSlide, 0x00)}},
           {64, 60, 56, 52}},
          {"G up to 255, then H10 alone",
           {{Fx(kSetGlobalVolume, 0xC8)}, {Fx(kGlobalVolumeSlide, 0x10)}},
           {200, 200, 200, 200, 200, 201, 202, 203}},
          {"H slides past 0",
           {{Fx(kSetGlobalVolume, 0x01)}, {Fx(kGlobalVolumeSlide, 0x01)}},
           {1, 1, 1, 1, 1, 0, -1, -2}},
      },
      GlobalVolumeOf, [](XmModule& m) { m.Speed = 4; });
}

// Channels are worked through in order within a tick. A global volume that channel 1 sets on a
// row's first tick therefore reaches channel 1's final volume at once, but reaches channel 0's
// final volume only on a later update.
TEST(Effects, GlobalVolumeReachesLaterChannelsInTheSameTick) {
  XmModule module = SequencerModule(2, 2);
  // Two channels over two rows: both channels play C-4 on row 0, and on row 1 only channel 1 has a
  // cell, G00.
  module.Patterns[0].Cells = {Note(kC4), Note(kC4), {}, Fx(kSetGlobalVolume, 0x00)};
  LoadedSong loaded = LoadPlayable(module);
  Song& song = *loaded.song;
  // Six ticks finish row 0 at the default speed, so both voices are sounding before the global
  // volume changes.
  PlayTicks(song, 6);
  // Without a nonzero volume here, the equality checked on the next tick would not prove that
  // channel 0 was left alone.
  ASSERT_GT(song.Channels[0].Voice->FinalVolume, 0u);
  const std::uint32_t before = song.Channels[0].Voice->FinalVolume;
  PlayTicks(song, 1);  // the second row's first tick: channel 1 sets the global volume to 0
  EXPECT_EQ(song.Channels[0].Voice->FinalVolume, before);
  EXPECT_EQ(song.Channels[1].Voice->FinalVolume, 0u);
  PlayTicks(song, 6);  // channel 0 follows at the next row start
  EXPECT_EQ(song.Channels[0].Voice->FinalVolume, 0u);
}

// At speed 4. P0F slides left by 15 from tick 1 and stops at 0; P80 slides right by 8 and stops at
// 255. E83 and volume-column C1 set 16 times their digit (48 and 16). The volume-column slides
// also move on tick 0 and pass 0 with no clamp.
TEST(Effects, PanningSetsAndSlides) {
  ExpectTicks(
      {
          {"8C0 then P0F",
           {{Fx(kSetPanning, 0xC0, kC4, 1)}, {Fx(kPanningSlide, 0x0F)}},
           {192, 192, 192, 192, 192, 177, 162, 147}},
          {"P0F stops at 0",
           {{Fx(kSetPanning, 0x20, kC4, 1)}, {Fx(kPanningSlide, 0x0F)}},
           {32, 32, 32, 32, 32, 17, 2, 0}},
          {"P80 stops at 255",
           {{Fx(kSetPanning, 0xF0, kC4, 1)}, {Fx(kPanningSlide, 0x80)}},
           {240, 240, 240, 240, 240, 248, 255, 255}},
          {"E8y sets 16y", {{WithNote(Ext(8, 3))}}, {48, 48, 48, 48}},
          {"volume-column slides have no limit, on every tick",
           {{Note(kC4, 0xC1)}, {Volume(0xDF)}, {Volume(0xE8)}},
           {16, 16, 16, 16, 1, -14, -29, -44, -36, -28, -20, -12}},
      },
      PanningOf, [](XmModule& m) { m.Speed = 4; });
}

// Rxy restarts the note every y ticks and applies volume operation x on each restart. Each restart
// flips the voice of the pair, so the voice reads 0, 0, 1, 1, 0, 0. R00 reuses both 9 and 2,
// adding 1 to the volume every 2 ticks across both rows.
TEST(Effects, RetriggerRestartsTheNoteAndChangesItsVolume) {
  const Rows r42 = {{Fx(kMultiRetrig, 0x42, kC4, 1)}};
  const Rows r83 = {{Fx(kMultiRetrig, 0x83, kC4, 1)}};
  const Rows r40 = {{Fx(kMultiRetrig, 0x40, kC4, 1)}};
  const Rows memory = {{Fx(kMultiRetrig, 0x92, kC4, 1)}, {Fx(kMultiRetrig, 0x00)}};
  ExpectTicks(
      {
          {"R42: every 2 ticks, 8 less", r42, {0, 0, 1, 1, 0, 0}},
          {"R83: every 3 ticks", r83, {0, 0, 0, 1, 1, 1}},
          {"Rx0 never", r40, {0, 0, 0, 0, 0, 0}},
          {"R00 keeps both memories", memory, {0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0}},
          {"E93 restarts on tick 3", {{WithNote(Ext(9, 3))}}, {0, 0, 0, 1, 1, 1}},
          {"E90 does nothing", {{WithNote(Ext(9, 0))}}, {0, 0, 0, 0, 0, 0}},
      },
      VoiceOf);
  // The volume changes only on the ticks that restart the note.
  ExpectTicks(
      {
          {"R42", r42, {48, 48, 40, 40, 32, 32}},
          {"R83 keeps the volume", r83, {48, 48, 48, 48, 48, 48}},
          {"Rx0", r40, {48, 48, 48, 48, 48, 48}},
          {"R00 keeps both memories", memory, {48, 48, 49, 49, 50, 50, 50, 50, 51, 51, 52, 52}},
      },
      VolumeOf);
}

// Each of the 16 operations is a function of the volume. The row for 48 shows the ordinary results
// (op 6 gives 32, op 15 gives 96). The row for -7 fixes how each one rounds for negative volumes
// (op 7 gives -4, op 14 gives -11). The largest int32 fixes results at the edge of the range, such
// as op 9 giving the smallest int32.
TEST(Effects, RetriggerVolumeTableChangesTheVolumeByItsOperation) {
  struct Change {
    std::int32_t volume;
    std::array<std::int32_t, 16> by_op;
  };
  const Change changes[] = {
      {48, {48, 47, 46, 44, 40, 32, 32, 24, 48, 49, 50, 52, 56, 64, 72, 96}},
      {-7, {-7, -8, -9, -11, -15, -23, -4, -4, -7, -6, -5, -3, 1, 9, -11, -14}},
      {0x7FFFFFFF,
       {0x7FFFFFFF, 0x7FFFFFFE, 0x7FFFFFFD, 0x7FFFFFFB, 0x7FFFFFF7, 0x7FFFFFEF, 0, 0x3FFFFFFF, 0x7FFFFFFF,
        -0x7FFFFFFF - 1, -0x7FFFFFFF, -0x7FFFFFFD, -0x7FFFFFF9, -0x7FFFFFF1, 0x3FFFFFFE, -2}},
  };
  for (const Change& change : changes) {
    for (int op = 0; op < 16; ++op) {
      EXPECT_EQ(kRetrigVolumeTable[op](change.volume), change.by_op[op]) << change.volume << " op " << op;
    }
  }
}

// The delayed cell carries volume 16 but no panning. So when it starts, the period, volume and
// voice change on tick y while the panning of 64 stays.
TEST(Effects, NoteDelayStartsTheNoteOnItsTick) {
  // Row 0 plays C-4 at panning 64; row 1 delays C-5 with volume 16 by its own command.
  const auto delayed = [](std::uint8_t y, std::uint8_t note = kC5) {
    return Rows{{Note(kC4, 0xC4)}, {XmCell{note, 1, 0x20, kExtended, static_cast<std::uint8_t>(0xD0 | y)}}};
  };
  const std::vector<std::int32_t> row0_voice(6, 0);
  struct DelayCase {
    const char* name;
    Rows rows;
    std::vector<std::int32_t> period, volume, panning, voice;
  };
  const DelayCase cases[] = {
      {"ED3",
       delayed(3),
       {4608, 4608, 4608, 3840, 3840, 3840},
       {48, 48, 48, 16, 16, 16},
       {64, 64, 64, 64, 64, 64},
       {0, 0, 0, 1, 1, 1}},
      {"ED0 never starts",
       delayed(0),
       {4608, 4608, 4608, 4608, 4608, 4608},
       {48, 48, 48, 48, 48, 48},
       {64, 64, 64, 64, 64, 64},
       {0, 0, 0, 0, 0, 0}},
      {"ED8 lies beyond the row",
       delayed(8),
       {4608, 4608, 4608, 4608, 4608, 4608},
       {48, 48, 48, 48, 48, 48},
       {64, 64, 64, 64, 64, 64},
       {0, 0, 0, 0, 0, 0}},
      {"ED2 without a note starts the last note again",
       delayed(2, 0),
       {4608, 4608, 4608, 4608, 4608, 4608},
       {48, 48, 16, 16, 16, 16},
       {64, 64, 64, 64, 64, 64},
       {0, 0, 1, 1, 1, 1}},
  };
  for (const DelayCase& c : cases) {
    // Row 0 holds one steady value for its six ticks, and row 1's expectations are appended after
    // them.
    const auto with_row0 = [](std::int32_t first, const std::vector<std::int32_t>& row1) {
      std::vector<std::int32_t> all(6, first);
      all.insert(all.end(), row1.begin(), row1.end());
      return all;
    };
    SCOPED_TRACE(c.name);
    ExpectTicks({{c.name, c.rows, with_row0(4608, c.period)}}, PeriodOf);
    ExpectTicks({{c.name, c.rows, with_row0(48, c.volume)}}, VolumeOf);
    ExpectTicks({{c.name, c.rows, with_row0(64, c.panning)}}, PanningOf);
    ExpectTicks({{c.name, c.rows, with_row0(0, c.voice)}}, VoiceOf);
  }
  // A pattern delay makes room for delays of 6 to 15.
  ExpectTicks({{"ED8 under EE1",
                {{Note(kC4), {}}, {XmCell{kC5, 1, 0, kExtended, 0xD8}, Ext(0xE, 1)}},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}}},
              VoiceOf);
}

// Where the channel's sound plays: the frame of its voice, or -1 while the voice is idle.
std::int32_t SoundAt(const Song& s) {
  // A voice with no sample reads as -1, which tells a note silenced by its offset apart from a
  // note at frame 0.
  const Voice& voice = *s.Channels[0].Voice;
  return voice.SampleRef == nullptr ? -1 : voice.Position;
}

// A sample offset acts only with a note that starts, and starts it that many frames in. An
// offset at or past the end of what the sample plays starts the note silent. Drum lines written
// for FastTracker 2 rely on both: a long offset on a short drum is meant to play nothing (the
// public behaviour module OffsetRange.xm plays only its first note), and a 9xx on a row without
// a note is ignored, never kept for a later note. (No mixer runs here, so positions stand still.)
TEST(Effects, SampleOffsetActsWithItsNoteAndSilencesItPastTheEnd) {
  // The sample loops over frames 100..299: 901 lies inside, 902 past the loop end.
  ExpectTicks(
      {
          {"inside the loop end", {{Note(kC4)}, {Fx(kSampleOffset, 0x01, kC4, 1)}}, {0, 0, 256, 256}, 2},
          {"past the loop end the note starts silent",
           {{Note(kC4)}, {Fx(kSampleOffset, 0x02, kC4, 1)}},
           {0, 0, -1, -1},
           2},
          {"the next note plays again, from its start",
           {{Fx(kSampleOffset, 0x10, kC4, 1)}, {Note(kC4)}},
           {-1, -1, 0, 0},
           2},
          {"00 repeats the last offset",
           {{Fx(kSampleOffset, 0x01, kC4, 1)}, {Fx(kSampleOffset, 0x00, kC4, 1)}},
           {256, 256, 256, 256},
           2},
          {"without a note it does nothing, now or for a later note",
           {{Note(kC4)}, {Fx(kSampleOffset, 0x01)}, {Note(kC4)}},
           {0, 0, 0, 0, 0, 0},
           2},
          {"a note kept from starting by a volume-column portamento takes no offset",
           {{Note(kC4)}, {Fx(kSampleOffset, 0x01, kC5, 0, 0xF1)}, {Note(kC4)}},
           {0, 0, 0, 0, 0, 0},
           2},
          {"a retrigger after it starts again from frame 0",
           {{Fx(kSampleOffset, 0x01, kC4, 1)}, {Ext(9, 1)}},
           {256, 256, 256, 0},
           2},
      },
      SoundAt);
  // Without a loop the end is the sample's length: 902 starts the 513th frame, or nothing.
  ExpectTicks({{"one frame before the end", {{Fx(kSampleOffset, 0x02, kC4, 1)}}, {512, 512}, 2}}, SoundAt,
              [](XmModule& m) {
                // The offset 902 is 2 * 256 = 512 frames. With 513 frames and no loop, that is the
                // last frame, so the note still plays.
                m.Instruments[0].Samples[0].Frames.resize(513);
                m.Instruments[0].Samples[0].LoopType = 0;
              });
  ExpectTicks({{"at the end", {{Fx(kSampleOffset, 0x02, kC4, 1)}}, {-1, -1}, 2}}, SoundAt, [](XmModule& m) {
    // With 512 frames the offset lands exactly on the end, so the note starts silent.
    m.Instruments[0].Samples[0].Frames.resize(512);
    m.Instruments[0].Samples[0].LoopType = 0;
  });
}

// The note silenced by an offset past the end has started in every other respect: the sound
// before it fades out on the other voice of the pair, and the offset is remembered.
TEST(Effects, ASilencedNoteStillTakesOverFromTheSoundBeforeIt) {
  // One channel over two rows: C-4 on row 0, then C-4 with offset 902 on row 1.
  XmModule module = SequencerModule(1, 2);
  module.Patterns[0].Cells = {Note(kC4), Fx(kSampleOffset, 0x02, kC4, 1)};
  LoadedSong loaded = LoadPlayable(module);
  Song& song = *loaded.song;
  Channel& channel = song.Channels[0];
  // Seven ticks are row 0 and row 1's first tick, the tick on which the offset note starts.
  PlayTicks(song, 7);
  EXPECT_EQ(VoiceInPair(song, 0), 1);
  EXPECT_EQ(channel.Voice->SampleRef, nullptr);
  EXPECT_EQ(channel.Voice->StartOffset, 0u);
  // 512 is the offset 0x02 times 256, kept even though the note is silent.
  EXPECT_EQ(channel.SampleOffsetMemory, 512);
  const Voice& before = song.Voices[0];
  // The voice left behind still holds its sample, while its targets of 0 let it fade out.
  EXPECT_NE(before.SampleRef, nullptr);
  EXPECT_EQ(before.TargetLeft + before.TargetRight, 0u);
}

XmInstrument& FirstInstrument(XmModule& module) { return module.Instruments[0]; }

// no_envelope sets only a fadeout. sustained builds an envelope that falls from 64 to 32 over 10
// ticks and has its sustain on the first point, so the key-off lets the envelope move.
TEST(Effects, KeyOffReleasesTheNote) {
  const auto no_envelope = [](XmModule& m) { FirstInstrument(m).Fadeout = 1000; };
  const auto sustained = [](XmModule& m) {
    XmInstrument& instrument = FirstInstrument(m);
    instrument.VolumeEnvelope[0] = {0, 64};
    instrument.VolumeEnvelope[1] = {10, 32};
    instrument.VolumePoints = 2;
    instrument.VolumeSustain = 0;
    instrument.VolumeType = 3;
    instrument.Fadeout = 1024;
  };
  const Rows note_off = {{Note(kC4)}, {XmCell{kKeyOffNote, 0, 0, 0, 0}}};
  const Rows k_effect = {{Note(kC4)}, {Fx(kKeyOff, 0x05)}};
  const std::vector<std::int32_t> silenced = {64, 64, 64, 64, 64, 64, 0, 0, 0, 0, 0, 0};
  // The envelope falls by 3.2 a tick and is rounded down: 64, 60.8 to 60, 57.6 to 57, and so on.
  const std::vector<std::int32_t> released = {64, 64, 64, 64, 64, 64, 64, 60, 57, 54, 51, 48};
  ExpectTicks(
      {{"note off without volume envelope", note_off, silenced}, {"K without volume envelope", k_effect, silenced}},
      VolEnvValueOf, no_envelope);
  ExpectTicks(
      {{"note off past the sustain point", note_off, released}, {"K past the sustain point", k_effect, released}},
      VolEnvValueOf, sustained);
  // Each tick takes twice the instrument's fadeout from 65536, here 2000 a tick, starting on the
  // key-off row's first tick.
  ExpectTicks({{"fade-out from the key-off row's first tick",
                note_off,
                {65536, 65536, 65536, 65536, 65536, 65536, 63536, 61536, 59536, 57536, 55536, 53536}}},
              FadeoutOf, no_envelope);
  // A fadeout of 32767 takes 65534 on the first tick, leaving 2. The next step would go below 0,
  // so it stops at 0.
  ExpectTicks({{"fade-out stops at 0",
                {{Note(kC4)}, {XmCell{kKeyOffNote, 0, 0, 0, 0}}},
                {65536, 65536, 65536, 65536, 65536, 65536, 2, 0, 0, 0, 0, 0}}},
              FadeoutOf, [](XmModule& m) { FirstInstrument(m).Fadeout = 32767; });
}

// Row 0 plays C-4 at volume 32 (volume column 0x30). Row 1 is a key-off, and row 2 has instrument
// 1 with no note.
TEST(Effects, InstrumentWithoutNoteAfterAKeyOffRestoresWithoutRestarting) {
  XmModule module = SequencerModule(1, 3);
  FirstInstrument(module).Fadeout = 1000;
  module.Patterns[0].Cells = {Note(kC4, 0x30), XmCell{kKeyOffNote, 0, 0, 0, 0}, XmCell{0, 1, 0, 0, 0}};
  LoadedSong loaded = LoadPlayable(module);
  Song& song = *loaded.song;
  const Channel& channel = song.Channels[0];
  // Twelve ticks play rows 0 and 1 at speed 6, which leaves the note released.
  PlayTicks(song, 12);
  EXPECT_EQ(channel.KeyOff, 1);
  EXPECT_EQ(channel.VolEnvValue, 0);
  // Row 2's first tick: the instrument clears the key-off and resets the envelope, the fadeout and
  // the volume (48, not row 0's 32), while the voice of the pair stays the same.
  PlayTicks(song, 1);
  EXPECT_EQ(channel.KeyOff, 0);
  EXPECT_EQ(channel.VolEnvValue, 64);
  EXPECT_EQ(channel.FadeoutVolume, 65536);
  EXPECT_EQ(channel.Volume, 48);
  EXPECT_EQ(VoiceInPair(song, 0), 0);
}

// The envelope rises from 0 at tick 0 to 64 at tick 32, so setting its position to tick 20 gives
// 64 * 20 / 32 = 40.
TEST(Effects, SetFinetuneAndEnvelopePosition) {
  XmModule module = SequencerModule(1, 3);
  XmInstrument& instrument = FirstInstrument(module);
  instrument.VolumeEnvelope[0] = {0, 0};
  instrument.VolumeEnvelope[1] = {32, 64};
  instrument.VolumePoints = 2;
  instrument.VolumeType = 1;
  // Row 0 sets finetune 15 together with its note, row 1 plays a plain C-4, and row 2 sets the
  // envelope position to 20.
  module.Patterns[0].Cells = {WithNote(Ext(5, 15)), Note(kC4), Fx(kSetEnvelopePosition, 20)};
  LoadedSong loaded = LoadPlayable(module);
  Song& song = *loaded.song;
  PlayTicks(song, 1);
  EXPECT_EQ(song.Finetunes[1], 15);  // the song's, not the module's
  EXPECT_EQ(song.Module->Instruments[0].SampleRefs[0]->Finetune, 0);
  EXPECT_EQ(song.Channels[0].Period, kC4Period);  // the row's own period stays
  PlayTicks(song, 6);
  EXPECT_EQ(song.Channels[0].Period, kC4Period - 7);  // later notes take the finetune
  PlayTicks(song, 6);
  EXPECT_EQ(song.Channels[0].VolEnvTick, 20);
  EXPECT_EQ(song.Channels[0].VolEnvValue, 40);
}

// WaveValue takes the phase by reference, returns the wave scaled by depth / 32, and moves the
// phase on by the speed modulo 64. For example, phase 63 at speed 5 becomes 4.
TEST(Effects, WaveValueScalesItsWaveAndAdvancesThePhase) {
  struct WaveCase {
    std::uint8_t phase;
    std::uint32_t waveform;
    std::int32_t value;  // at depth 32, the wave itself
  };
  // At depth 32 these cases read the waveform tables directly. The sine gives 127 at phase 16 and
  // -127 at 48. Waveform 1 falls from 127 at phase 0 to -125 at phase 63.
  const WaveCase cases[] = {{0, 0, 0},     {16, 0, 127}, {48, 0, -127}, {40, 0, -90}, {0, 1, 127},
                            {63, 1, -125}, {31, 2, 127}, {32, 3, -127}, {33, 1, -5}};
  for (const WaveCase& c : cases) {
    std::uint8_t phase = c.phase;
    EXPECT_EQ(WaveValue(phase, c.waveform, 5, 32), c.value) << int{c.phase} << " " << c.waveform;
    EXPECT_EQ(phase, (c.phase + 5) % 64);
  }
  std::uint8_t phase = 40;
  EXPECT_EQ(WaveValue(phase, 0, 0, 1), -3);  // -90 / 32 rounded down; speed 0 holds the phase
  EXPECT_EQ(phase, 40);
  // Checks the first 32 entries of the sine table: 127 * sin(i * pi / 32), rounded half up.
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(kVibratoSine[i], static_cast<std::int32_t>(std::floor(127 * std::sin(i * std::acos(-1.0) / 32) + 0.5)))
        << i;
  }
}

}  // namespace
}  // namespace player::test
