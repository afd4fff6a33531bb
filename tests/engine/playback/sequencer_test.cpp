// What a row's cell latches and restarts on its channel: notes, instruments, portamento cells,
// key offs, and notes that map to no sample or come from a song without instruments.
#include <gtest/gtest.h>

#include "engine/playback/sequencer.h"
#include "engine/playback/sequencer_fixture.h"

namespace player::test {
namespace {

// Channel 0 after the second row's first tick, with the first row's C-4 on instrument 1
// (volume 48, panning 128) at volume 32 and panning 64.
struct LatchCase {
  const char* name;
  // The cell placed on the second row; the fields after it are what channel 0 must hold after the
  // seventh tick.
  XmCell second;
  std::int32_t period;
  std::int32_t note;        // Note index
  std::int32_t instrument;  // InstrumentIndex
  std::int32_t volume;
  std::int32_t panning;
  std::int32_t voice;  // 1 when the note started on the other voice of the pair
};

TEST(Sequencer, CellsLatchNotesAndInstruments) {
  const LatchCase cases[] = {
      {"note with instrument", {kC5, 1, 0, 0, 0}, kC5Period, 60, 0, 48, 128, 1},
      {"note without instrument keeps volume and panning", {kC5, 0, 0, 0, 0}, kC5Period, 60, 0, 32, 64, 1},
      {"instrument without note restarts defaults, not the sample", {0, 1, 0, 0, 0}, kC4Period, 48, 0, 48, 128, 0},
      {"the second instrument maps the current note", {0, 2, 0, 0, 0}, kC4Period, 48, 1, 20, 200, 0},
      {"a portamento cell latches neither note nor instrument", {kC5, 2, 0, 3, 0}, kC4Period, 48, 0, 48, 128, 0},
      {"5xx is a portamento cell too", {kC5, 2, 0, 5, 0}, kC4Period, 48, 0, 48, 128, 0},
      {"an empty cell changes nothing", {}, kC4Period, 48, 0, 32, 64, 0},
      {"a key off starts nothing", {kKeyOffNote, 0, 0, 0, 0}, kC4Period, 48, 0, 32, 64, 0},
  };
  for (const LatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh module with one channel and two rows for each case, so no case sees another's state.
    XmModule module = SequencerModule(1, 2);
    // The second instrument is a copy of the first whose sample has volume 20 and panning 200, and
    // only the case that names instrument 2 reads those values.
    XmInstrument second = module.Instruments[0];
    second.Samples[0].Volume = 20;
    second.Samples[0].Panning = 200;
    module.Instruments.push_back(second);
    // The first row sets the baseline the header names: C-4 on instrument 1, volume column 0x30
    // for volume 32, and panning 64 by effect.
    module.Patterns[0].Cells = {XmCell{kC4, 1, 0x30, kSetPanning, 64}, c.second};
    LoadedSong loaded = LoadPlayable(module);
    ASSERT_TRUE(loaded.ok);
    Song& song = *loaded.song;
    // Seven ticks: at six ticks a row, the last one is the second row's first tick.
    PlayTicks(song, 7);
    const Channel& channel = song.Channels[0];
    EXPECT_EQ(channel.Period, c.period);
    EXPECT_EQ(channel.Note, c.note);
    EXPECT_EQ(channel.InstrumentIndex, c.instrument);
    EXPECT_EQ(channel.Volume, c.volume);
    EXPECT_EQ(channel.Panning, c.panning);
    // Only a cell that restarts the sample moves the note to the pair's other voice, so the cases
    // that keep the note or only reset defaults stay on voice 0.
    EXPECT_EQ(VoiceInPair(song, 0), c.voice);
  }
}

TEST(Sequencer, RealNoteAddsTheRelativeNote) {
  XmModule module = SequencerModule(1, 1);
  // RealNote is Note plus RelativeNote, so 60 − 12 = 48, and the period follows RealNote: C-5
  // sounds at the C-4 period.
  module.Instruments[0].Samples[0].RelativeNote = -12;
  module.Patterns[0].Cells = {XmCell{kC5, 1, 0, 0, 0}};
  LoadedSong loaded = LoadPlayable(module);
  PlayTicks(*loaded.song, 1);
  EXPECT_EQ(loaded.song->Channels[0].Note, 60);
  EXPECT_EQ(loaded.song->Channels[0].RealNote, 48);
  EXPECT_EQ(loaded.song->Channels[0].Period, kC4Period);
}

TEST(Sequencer, ANoteBeforeAnyInstrumentNumberIsSilent) {
  XmModule module = SequencerModule(1, 1);
  // Instrument 0 in the cell and no earlier instrument: the voice still points at instrument 1's
  // first sample, but the channel volume is 0, so FinalVolume is 0 as well.
  module.Patterns[0].Cells = {XmCell{kC4, 0, 0, 0, 0}};
  LoadedSong loaded = LoadPlayable(module);
  Song& song = *loaded.song;
  PlayTicks(song, 1);
  EXPECT_EQ(song.Channels[0].Voice->SampleRef, song.Module->Instruments[0].SampleRefs[0]);
  EXPECT_EQ(song.Channels[0].Volume, 0);
  EXPECT_EQ(song.Channels[0].Voice->FinalVolume, 0u);
}

TEST(Sequencer, NotesWithoutASamplePlayTheSongsEmptySample) {
  // A song without instruments, and a keymap entry that names no sample.
  XmModule without = SequencerModule(1, 2);
  // With no instruments, the cells' instrument 0 has nothing to map to.
  without.Instruments.clear();
  without.Patterns[0].Cells = {XmCell{kC4, 0, 0x40, kExtended, 0x53}, XmCell{kC5, 0, 0, 0x04, 0x11}};
  XmModule unmapped = SequencerModule(1, 2);
  // Notes 48 and 60 of instrument 1 map to sample numbers 5 and 16, and the test expects both to
  // play EmptySample.
  unmapped.Instruments[0].Keymap[48] = 5;
  unmapped.Instruments[0].Keymap[60] = 16;
  unmapped.Patterns[0].Cells = {XmCell{kC4, 1, 0x40, kExtended, 0x53}, XmCell{kC5, 1, 0, 0x04, 0x11}};
  for (const XmModule* module : {&without, &unmapped}) {
    LoadedSong loaded = LoadPlayable(*module);
    ASSERT_TRUE(loaded.ok);
    Song& song = *loaded.song;
    PlayTicks(song, 1);
    EXPECT_EQ(song.Channels[0].Voice->SampleRef, &song.Module->EmptySample);
    EXPECT_EQ(song.Finetunes[0], 3);  // E53 on the empty sample, for this song only
    // The module's shared EmptySample keeps finetune 0, because the E53 change lives only in
    // song.Finetunes.
    EXPECT_EQ(song.Module->EmptySample.Finetune, 0);
    // Six more ticks reach the second row's C-5, which must also find only the empty sample and
    // stay silent.
    PlayTicks(song, 6);
    EXPECT_EQ(song.Channels[0].Voice->SampleRef, &song.Module->EmptySample);
    EXPECT_EQ(song.Channels[0].Voice->FinalVolume, 0u);
  }
}

TEST(Sequencer, EveryTickStepsEnvelopesAndFadeOut) {
  XmModule module = SequencerModule(1, 2);
  XmInstrument& instrument = module.Instruments[0];
  // A panning envelope from 0 at tick 0 to 64 at tick 4 rises by 16 a tick and then holds at its
  // last point, as the twelve probed values show.
  instrument.PanningEnvelope[0] = {0, 0};
  instrument.PanningEnvelope[1] = {4, 64};
  instrument.PanningPoints = 2;
  instrument.PanningType = 1;
  instrument.Fadeout = 100;
  module.Patterns[0].Cells = {XmCell{kC4, 1, 0, 0, 0}, XmCell{0, 0, 0, kKeyOff, 0}};
  LoadedSong loaded = LoadPlayable(module);
  Song& song = *loaded.song;
  EXPECT_EQ(ProbeTicks(song, 12, [](const Song& s) { return s.Channels[0].PanEnvValue; }),
            (std::vector<std::int32_t>{0, 16, 32, 48, 64, 64, 64, 64, 64, 64, 64, 64}));
  // Fade-out begins with the key off read on tick 7 and takes 2 × Fadeout = 200 on each of ticks 7
  // to 12, which gives 65536 − 1200.
  EXPECT_EQ(song.Channels[0].FadeoutVolume, 65536 - 6 * 200);
}

}  // namespace
}  // namespace player::test
