// Loads modules for the player's tests and describes what was loaded.
#include "engine/song_fixture.h"

#include <algorithm>
#include <sstream>

#include "engine/model/it_format.h"
#include "engine/playback/sequencer.h"

namespace player::test {
namespace {

LoadedSong Load(ModuleSource& source, std::unique_ptr<SongHeap> heap) {
  LoadedSong loaded;
  loaded.heap = std::move(heap);
  loaded.ok = ReadModule(*loaded.module, source, *loaded.heap, loaded.title, &loaded.refusal) &&
              StartSong(*loaded.song, *loaded.module);
  SourceClose(source);
  return loaded;
}

// An IT envelope as text: flags, count, loops and nodes.
void DigestEnvelope(std::ostringstream& out, const ItEnvelope& envelope) {
  out << " envelope " << int{envelope.Flags} << ' ' << int{envelope.Count} << ' ' << int{envelope.LoopStart} << '-'
      << int{envelope.LoopEnd} << ' ' << int{envelope.SustainStart} << '-' << int{envelope.SustainEnd};
  for (int n = 0; n < envelope.Count; ++n) out << ' ' << envelope.Nodes[n].Tick << ':' << int{envelope.Nodes[n].Value};
}

// What an IT module adds to the digest: its volumes, channels and message, each instrument's
// part and each sample's own fields with its released record.
void DigestIt(std::ostringstream& out, const Module& module) {
  out << "\nit mix " << int{module.MixVolume} << " separation " << int{module.Separation} << " global "
      << int{module.GlobalVolume} << " channels";
  for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
    out << ' ' << int{module.ChannelPanning[c]} << '/' << int{module.ChannelVolume[c]};
  }
  out << "\nmessage " << (module.Message != nullptr ? std::string(module.Message, module.MessageLength) : "none");
  for (int i = 0; i < std::max<int>(module.InstrumentCount, 1); ++i) {
    const ItInstrumentPart* part = module.Instruments[i].It;
    // An instrument record without an IT part prints only its header line here; BrokenItLimit
    // reports that case as broken rather than skipping it.
    out << "\nit instrument " << i;
    if (part == nullptr) continue;
    // The eleven part fields are printed in this fixed order, so two digests can only match if
    // each field matches in its own position.
    for (const int value :
         {int{part->NewNoteAction}, int{part->DuplicateCheckType}, int{part->DuplicateCheckAction},
          int{part->PitchPanSeparation}, int{part->PitchPanCentre}, int{part->GlobalVolume}, int{part->DefaultPanning},
          int{part->RandomVolume}, int{part->RandomPanning}, int{part->FilterCutoff}, int{part->FilterResonance}}) {
      out << ' ' << value;
    }
    out << " keys";
    // Each of the kItKeys keys prints as note/sample, for example 60/3 for a key that plays note
    // 60 with sample 3.
    for (int key = 0; key < kItKeys; ++key) out << ' ' << int{part->KeyNotes[key]} << '/' << part->KeySamples[key];
    for (const ItEnvelope& envelope : part->Envelopes) DigestEnvelope(out, envelope);
  }
  // IT samples are reached only through instrument 0's SampleRefs, the same list BrokenItLimit
  // walks.
  for (const Sample* sample : module.Instruments[0].SampleRefs) {
    out << "\nit sample " << sample->Number << " global " << int{sample->GlobalVolume} << " pan "
        << int{sample->PanningOn} << '/' << int{sample->Panning} << " rate " << sample->MiddleCRate << " vibrato "
        << int{sample->VibratoType} << '/' << int{sample->VibratoSpeed} << '/' << int{sample->VibratoDepth} << '/'
        << int{sample->VibratoRate};
    if (const Sample* released = sample->Released; released != nullptr) {
      out << " released " << released->LoopStart << '+' << released->LoopLength << " type " << int{released->LoopType}
          << " frames";
      // Frames run from slot -1 to Length+2, so the slot before frame 0 and the slots after the
      // last frame are compared too. A Length of 10 prints 14 values.
      for (std::int64_t f = -1; f < std::int64_t{released->Length} + 3; ++f) out << ' ' << released->Data[f];
    }
  }
}

// The limits of what an IT module's loader gives: cells with the values it_format.h names;
// every instrument record with its part, whose keys play notes 0..119 and the module's samples
// and whose envelopes keep their nodes and loops in order; released samples that play the same
// frames as their sample, with their loops inside and their guards in place.
std::string BrokenItLimit(const Module& module) {
  // Checks run in a fixed order, and the first failure found is the text returned.
  for (int p = 0; p < module.PatternSlots; ++p) {
    const Pattern& pattern = module.Patterns[p];
    if (pattern.Cells == nullptr) continue;
    // std::size_t{Rows} makes the product size_t. For example, 64 rows × 8 channels walks 512
    // cells.
    for (std::size_t c = 0; c < std::size_t{pattern.Rows} * module.ChannelCount; ++c) {
      const Cell& cell = pattern.Cells[c];
      // Notes above kItCellLastNote are accepted only from kItNoteFade upward. The values strictly
      // between the two are broken.
      if (cell.Note > kItCellLastNote && cell.Note < kItNoteFade) return "note of a cell in " + std::to_string(p);
      // A volume column above kItLastVolumeColumn passes only when it equals the kItNoVolume
      // marker.
      if (cell.VolumeColumn > kItLastVolumeColumn && cell.VolumeColumn != kItNoVolume) {
        return "volume column of a cell in " + std::to_string(p);
      }
      if (cell.Effect > kItLastCommand) return "command of a cell in " + std::to_string(p);
    }
  }
  // max(InstrumentCount, 1) still visits instrument 0 when the count is 0, matching the loop in
  // DigestIt.
  for (int i = 0; i < std::max<int>(module.InstrumentCount, 1); ++i) {
    const std::string where = "IT instrument " + std::to_string(i);
    const ItInstrumentPart* part = module.Instruments[i].It;
    if (part == nullptr) return where + " without its part";
    for (int key = 0; key < kItKeys; ++key) {
      // A key's sample number may equal SampleCount but not exceed it.
      if (part->KeyNotes[key] > kItLastNote || part->KeySamples[key] > module.SampleCount) return where + " keys";
    }
    for (const ItEnvelope& envelope : part->Envelopes) {
      // An envelope with no nodes must also have no flags. Count 0 with flags 0 passes.
      if (envelope.Count > kItEnvelopeNodes || (envelope.Count == 0 && envelope.Flags != 0)) {
        return where + " envelope count";
      }
      // Ticks must not decrease from node to node, but equal neighbours pass.
      for (int n = 1; n < envelope.Count; ++n) {
        if (envelope.Nodes[n].Tick < envelope.Nodes[n - 1].Tick) return where + " envelope ticks";
      }
      const bool loop = (envelope.Flags & kItEnvelopeLoop) != 0;
      const bool sustain = (envelope.Flags & kItEnvelopeSustainLoop) != 0;
      // A loop is checked only when its flag is set. Start must not pass end, and end must be a
      // node index, so Count 4 allows an end of at most 3.
      if ((loop && (envelope.LoopStart > envelope.LoopEnd || envelope.LoopEnd >= envelope.Count)) ||
          (sustain && (envelope.SustainStart > envelope.SustainEnd || envelope.SustainEnd >= envelope.Count))) {
        return where + " envelope loop";
      }
    }
  }
  for (const Sample* sample : module.Instruments[0].SampleRefs) {
    const Sample* released = sample->Released;
    if (released == nullptr) continue;
    const std::string where = "released sample " + std::to_string(sample->Number);
    // A released record must keep its sample's Number and Length.
    if (released->Number != sample->Number || released->Length != sample->Length) return where;
    // The sum is taken in int64 so that LoopStart+LoopLength cannot wrap before it is compared
    // with Length.
    const std::int64_t end = std::int64_t{released->LoopStart} + released->LoopLength;
    if (end > released->Length) return where + " loop";
    // Both play the file's frames up to their loop's end.
    const std::int64_t sustain_end = std::int64_t{sample->LoopStart} + sample->LoopLength;
    // The comparison covers slot -1 up to the shorter loop end. If the released loop ends at 100
    // and the sample's loop ends at 80, slots -1..79 must be equal.
    if (!std::equal(released->Data - 1, released->Data + std::min(end, sustain_end), sample->Data - 1)) {
      return where + " frames";
    }
    // The guard after the loop repeats the loop's first frame for a forward loop and its last
    // frame for a ping-pong loop. It is 0 for any other loop type.
    const std::int16_t guard = released->LoopType == kForwardLoop    ? released->Data[released->LoopStart]
                               : released->LoopType == kPingPongLoop ? released->Data[end - 1]
                                                                     : 0;
    if (released->Data[end] != guard) return where + " guard";
  }
  // An empty text means no IT limit is broken.
  return "";
}

}  // namespace

// Returns an empty text when the load succeeded. Otherwise RefusalText turns the refusal into a
// fixed-size buffer.
std::string LoadedSong::Refusal() const {
  if (ok) return "";
  // The buffer starts zero-filled, and the returned string is read up to its first zero.
  std::array<char, kRefusalTextSize> text{};
  RefusalText(refusal, text);
  return text.data();
}

LoadedSong LoadModule(const std::vector<std::uint8_t>& bytes, std::uint64_t ceiling,
                      std::pmr::memory_resource* upstream) {
  // The source lives on the heap only for this call. Load closes it, and it is freed on return.
  auto source = std::make_unique<ModuleSource>();
  // The byte count is passed as a 32-bit size.
  SelectMemorySource(*source, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  // The song's heap gets the caller's memory ceiling and upstream resource.
  return Load(*source, std::make_unique<SongHeap>(ceiling, upstream));
}

// A default-built SongHeap is used here, unlike LoadModule, which takes a ceiling and an upstream
// resource.
LoadedSong LoadFrom(ModuleSource& source) { return Load(source, std::make_unique<SongHeap>()); }

std::string Digest(const Module& module) {
  std::ostringstream out;
  out << "tracker " << module.TrackerName << " length " << module.SongLength << " restart " << module.RestartPosition
      << " channels " << module.ChannelCount << " slots " << module.PatternSlots << " instruments "
      << module.InstrumentCount << " flags " << module.FrequencyFlags << " speed " << module.DefaultSpeed << " tempo "
      << module.DefaultTempo << " samples " << module.SampleCount << "\norders";
  // Only the first SongLength orders are printed.
  for (int i = 0; i < module.SongLength; ++i) out << ' ' << int{module.OrderTable[i]};
  for (int p = 0; p < module.PatternSlots; ++p) {
    const Pattern& pattern = module.Patterns[p];
    // The pattern header prints even without cells, and " no cells" marks that case, so an absent
    // pattern and a filled one give different text.
    out << "\npattern " << p << " rows " << pattern.Rows << (pattern.Cells ? "" : " no cells");
    if (pattern.Cells == nullptr) continue;
    for (std::size_t c = 0; c < std::size_t{pattern.Rows} * module.ChannelCount; ++c) {
      const Cell& cell = pattern.Cells[c];
      out << ' ' << int{cell.Note} << '/' << int{cell.InstrumentNumber} << '/' << int{cell.VolumeColumn} << '/'
          << int{cell.Effect} << '/' << int{cell.Parameter};
    }
  }
  // Only InstrumentCount instruments are printed here, whereas DigestIt visits at least one.
  for (int i = 0; i < module.InstrumentCount; ++i) {
    const Instrument& instrument = module.Instruments[i];
    out << "\ninstrument " << i << " " << instrument.Name << " keymap";
    for (std::uint8_t k : instrument.Keymap) out << ' ' << int{k};
    out << " envelopes";
    // Every envelope point slot is printed, not just the first VolumePoints or PanningPoints, so
    // unused slots are compared too.
    for (const EnvelopePoint& point : instrument.VolumeEnvelope) out << ' ' << point.Tick << ':' << point.Value;
    for (const EnvelopePoint& point : instrument.PanningEnvelope) out << ' ' << point.Tick << ':' << point.Value;
    out << " settings";
    for (std::uint8_t setting :
         {instrument.VolumePoints, instrument.PanningPoints, instrument.VolumeSustain, instrument.VolumeLoopStart,
          instrument.VolumeLoopEnd, instrument.PanningSustain, instrument.PanningLoopStart, instrument.PanningLoopEnd,
          instrument.VolumeType, instrument.PanningType, instrument.VibratoType, instrument.VibratoSweep,
          instrument.VibratoDepth, instrument.VibratoRate}) {
      out << ' ' << int{setting};
    }
    out << " fadeout " << instrument.Fadeout;
    for (const Sample* sample : instrument.SampleRefs) {
      // Null sample references are skipped here; BrokenLimit reports them as a gap.
      if (sample == nullptr) continue;
      out << "\n  sample " << sample->Number << ' ' << sample->Name << ' ' << sample->Length << ' ' << sample->LoopStart
          << '+' << sample->LoopLength << " type " << int{sample->LoopType} << " vol " << int{sample->Volume}
          << " fine " << int{sample->Finetune} << " 16bit " << int{sample->Is16Bit} << " pan " << int{sample->Panning}
          << " rel " << int{sample->RelativeNote} << " packing " << int{sample->Packing} << " frames";
      for (std::int64_t f = -1; f < std::int64_t{sample->Length} + 3; ++f) out << ' ' << sample->Data[f];
    }
  }
  // The IT fields are appended only for modules played under Impulse Tracker rules.
  if ((module.Rules & kImpulseTrackerRules) != 0) DigestIt(out, module);
  return out.str();
}

std::string BrokenLimit(const Song& song) {
  // Returns the name of the first limit that fails, checking in the order written. IT-specific
  // limits come last.
  if (song.Module->ChannelCount < 1 || song.Module->ChannelCount > kMaxChannels) return "channel count";
  if (song.Module->SongLength < 1 || song.Module->SongLength > kMaxSongLength) return "song length";
  if (song.Module->InstrumentCount > 255) return "instrument count";
  for (int i = 0; i < song.Module->SongLength; ++i) {
    // Every order within the song's length must name an existing pattern slot.
    if (song.Module->OrderTable[i] >= song.Module->PatternSlots) return "order " + std::to_string(i) + " has no slot";
  }
  for (std::uint32_t c = 0; c < song.Module->ChannelCount; ++c) {
    // Each channel owns a pair of voices whose first is Voices[2c], so channel 3 must point at
    // voice 6.
    if (song.Channels[c].Voice != &song.Voices[2 * c]) return "voice of channel " + std::to_string(c);
  }
  for (int p = 0; p < song.Module->PatternSlots; ++p) {
    const Pattern& pattern = song.Module->Patterns[p];
    if (pattern.Cells == nullptr) continue;
    // Row bounds are checked only for patterns that have cells.
    if (pattern.Rows < 1 || pattern.Rows > kMaxPatternRows) return "rows of pattern " + std::to_string(p);
    for (std::size_t c = 0; c < std::size_t{pattern.Rows} * song.Module->ChannelCount; ++c) {
      // IT cells keep the numbers of instruments the module lacks, as Impulse Tracker does.
      if (pattern.Cells[c].InstrumentNumber > song.Module->InstrumentCount &&
          (song.Module->Rules & kImpulseTrackerRules) == 0)
        return "instrument of a cell in " + std::to_string(p);
    }
  }
  const Sample& empty = song.Module->EmptySample;
  // The shared empty sample must have length 0 but still give readable zero slots from -1 through
  // 2.
  if (empty.Length != 0 || empty.Data == nullptr || empty.Data[-1] != 0 || empty.Data[0] != 0 || empty.Data[1] != 0 ||
      empty.Data[2] != 0) {
    return "empty sample";
  }
  for (int i = 0; i < song.Module->InstrumentCount; ++i) {
    const Instrument& instrument = song.Module->Instruments[i];
    const std::string where = "instrument " + std::to_string(i);
    for (int p = 0; p < kEnvelopePoints; ++p) {
      // Envelope values in every point slot stay within 0..64.
      if (instrument.VolumeEnvelope[p].Value > 64 || instrument.PanningEnvelope[p].Value > 64)
        return where + " envelope";
    }
    // A volume or panning envelope type needs at least two points.
    if (instrument.VolumePoints < 2 && instrument.VolumeType != 0) return where + " volume type";
    if (instrument.PanningPoints < 2 && instrument.PanningType != 0) return where + " panning type";
    if (instrument.SampleRefs.size() > kMaxSamplesPerInstrument) return where + " sample count";
    for (const Sample* sample : instrument.SampleRefs) {
      if (sample == nullptr) return where + " has a gap in its samples";
      if (sample->Length >= kSampleLengthLimit) return where + " sample length";
      // The first test catches a LoopStart beyond the end. The 64-bit sum catches a loop that runs
      // past Length without wrapping.
      if (sample->LoopStart > sample->Length ||
          std::uint64_t{sample->LoopStart} + sample->LoopLength > sample->Length) {
        return where + " sample loop";
      }
      // A sample without a loop must describe its whole length, with LoopStart 0 and LoopLength
      // equal to Length.
      if (sample->LoopType == kNoLoop && (sample->LoopStart != 0 || sample->LoopLength != sample->Length)) {
        return where + " sample without loop";
      }
      if (sample->LoopType > 3 || sample->Is16Bit > 1) return where + " sample type";
      // The slot before frame 0 must hold 0.
      if (sample->Data[-1] != 0) return where + " slot before frame 0";
      const std::int64_t end = std::int64_t{sample->LoopStart} + sample->LoopLength;
      // For a forward loop, the slot at the loop end repeats the loop's first frame.
      if (sample->LoopType == kForwardLoop && sample->Data[end] != sample->Data[sample->LoopStart]) {
        return where + " forward loop guard";
      }
      // For a ping-pong loop, the slot at the loop end repeats the loop's last frame.
      if (sample->LoopType == kPingPongLoop && sample->Data[end] != sample->Data[end - 1]) {
        return where + " ping-pong loop guard";
      }
      // The two slots after Data[Length] must be zero.
      if (sample->Data[sample->Length + 1] != 0 || sample->Data[sample->Length + 2] != 0) {
        return where + " slots past the end";
      }
    }
  }
  // The IT checks run only after every general limit has passed.
  if ((song.Module->Rules & kImpulseTrackerRules) != 0) return BrokenItLimit(*song.Module);
  return "";
}

}  // namespace player::test
