// The C operations on songs: argument checks, then the renderer.
#include "engine/song_api/xmcue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "engine/song_api/song_handle.h"
#include "engine/playback/sequencer.h"
#include "engine/model/it_format.h"
#include "engine/model/xm_format.h"

// The C header states these limits as numbers of its own; each assert ties one to the engine's
// constant, so the two cannot drift apart without the build failing.
static_assert(XmcueFullVolume == player::kFullVolume);
static_assert(XmcueDefaultRate == player::kOutputRate && XmcueLowestRate == player::kLowestOutputRate &&
              XmcueHighestRate == player::kHighestOutputRate);
static_assert(XmcueLargestModuleBytes == player::kLargestModuleBytes);
static_assert(XmcueItNoteFade == player::kItNoteFade && XmcueItNoteCut == player::kItNoteCut &&
              XmcueItNoteOff == player::kItNoteOff && XmcueItNoVolume == player::kItNoVolume);

namespace {

// Fills the caller's error record only when one was given; snprintf cuts a text longer than Text's
// 128 bytes to 127 and always zero-terminates it.
void SetError(XmcueError* error, std::int32_t code, const char* text) {
  if (error == nullptr) return;
  error->Code = code;
  std::snprintf(error->Text, sizeof error->Text, "%s", text);
}

// Accepts exactly what the header promises: a rate within 8000..192000, a volume up to 25, one of
// the three endings, and at least one pass unless the song loops, for which Passes is not looked
// at. Example: Rate 44100, Volume 25, Ending XmcueStop, Passes 0 fails only on the last test.
bool ValidOptions(const XmcueOptions& options) {
  return options.Rate >= player::kLowestOutputRate && options.Rate <= player::kHighestOutputRate &&
         options.Volume <= player::kFullVolume && options.Ending <= XmcueRingOut &&
         (options.Ending == XmcueLoop || options.Passes >= 1);
}

// Callers check the range first, so the default branch only ever sees XmcueLoop (0).
player::SongEnding EndingOf(std::uint32_t ending) {
  switch (ending) {
    case XmcueStop: return player::SongEnding::kStop;
    case XmcueRingOut: return player::SongEnding::kRingOut;
    default: return player::SongEnding::kLoop;
  }
}

// Shared by both open operations: checks the arguments, refuses oversize input before allocating,
// loads into a fresh renderer, then prepares the seek checkpoints; the song is handed out only
// when every step succeeded, and the unique_ptr frees it on each early return.
XmcueSong* Open(const void* bytes, std::size_t size, const XmcueOptions* given, XmcueError* error) {
  const XmcueOptions options = given != nullptr ? *given : XmcueDefaultOptions();
  // No bytes at all are an empty module, which the loader refuses as any other that is none.
  static constexpr std::uint8_t kNoBytes = 0;
  // Pointing at a static byte lets a size-0 call with NULL bytes reach the loader, which refuses
  // it as an empty module instead of the NULL test reporting a bad argument.
  if (size == 0) bytes = &kNoBytes;
  if (bytes == nullptr || !ValidOptions(options)) {
    SetError(error, XmcueBadArgument, bytes == nullptr ? "no module bytes given" : "an option is out of range");
    return nullptr;
  }
  // Checked before anything is allocated. The text gives the limit in whole MiB: 338899762 >> 20
  // is 323.
  if (size > player::kLargestModuleBytes) {
    if (error != nullptr) {
      error->Code = XmcueRefused;
      std::snprintf(error->Text, sizeof error->Text, "too large for an XM module (over %llu MiB)",
                    static_cast<unsigned long long>(player::kLargestModuleBytes >> 20));
    }
    return nullptr;
  }
  // nothrow new turns an allocation failure into XmcueNoMemory, so no exception crosses the extern
  // "C" boundary.
  std::unique_ptr<XmcueSong> song(new (std::nothrow) XmcueSong);
  if (song == nullptr) {
    SetError(error, XmcueNoMemory, "not enough memory to load it");
    return nullptr;
  }
  player::RenderOptions render;
  render.Rate = options.Rate;
  render.Volume = options.Volume;
  render.Ending = EndingOf(options.Ending);
  // ValidOptions already demands at least one pass for the endings that use it; for XmcueLoop
  // Passes may be 0, and the renderer then gets 1.
  render.Passes = std::max<std::uint32_t>(options.Passes, 1);
  player::LoadRefusal refusal;
  const bool loaded = song->renderer.Load(bytes, size, player::kFromMemory, render, &refusal);
  if (!loaded) {
    char text[player::kRefusalTextSize];
    player::RefusalText(refusal, text);
    // Only an out-of-memory refusal maps to XmcueNoMemory; every other cause the loader names is
    // XmcueRefused, with the loader's own text.
    SetError(error, refusal.Cause == player::RefusalCause::kOutOfMemory ? XmcueNoMemory : XmcueRefused, text);
    return nullptr;
  }
  // Frame seeks go on from the checkpoints of a silent play through the first pass.
  song->renderer.PrepareSeeks();
  // A successful open still writes XmcueOk and an empty text, so a caller reusing the record never
  // reads an earlier failure.
  SetError(error, XmcueOk, "");
  return song.release();
}

// One body serves both sample types. frame_count stereo frames are 2 x frame_count values,
// computed in size_t so that twice INT32_MAX does not overflow; a count of 0 gives an empty span.
template <typename Sample>
std::int32_t Render(XmcueSong* song, Sample* frames, std::int32_t frame_count) {
  if (song == nullptr || frames == nullptr || frame_count < 0) return XmcueBadArgument;
  const std::span<Sample> out(frames, 2 * static_cast<std::size_t>(frame_count));
  return static_cast<std::int32_t>(song->renderer.Render(out));
}

// The API numbers instruments from 1 and the module stores them from 0; null for instrument 0, one
// past InstrumentCount or no song, which the name and count operations turn into NULL or 0.
const player::Instrument* InstrumentOf(const XmcueSong* song, std::uint32_t instrument) {
  if (song == nullptr || instrument < 1 || instrument > song->renderer.module().InstrumentCount) return nullptr;
  return &song->renderer.module().Instruments[instrument - 1];
}

}  // namespace

extern "C" {

// Field order follows XmcueOptions: Rate, Volume, Ending, Passes.
XmcueOptions XmcueDefaultOptions(void) { return {player::kOutputRate, player::kFullVolume, XmcueLoop, 1}; }

XmcueSong* XmcueOpenMemory(const void* bytes, size_t size, const XmcueOptions* options, XmcueError* error) {
  return Open(bytes, size, options, error);
}

// Reads in 64 KiB chunks into a growing vector without asking the file's size. Reading stops at
// the end of the file, on a read error, or once more than kLargestModuleBytes bytes are held, so
// Open refuses an oversize file without all of it being read. Example: a 100000-byte file gives
// 65536 bytes, then 34464 < kChunk, and stops at 100000.
XmcueSong* XmcueOpenFile(const char* path, const XmcueOptions* options, XmcueError* error) {
  if (path == nullptr) {
    SetError(error, XmcueBadArgument, "no file name given");
    return nullptr;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    SetError(error, XmcueFileError, std::strerror(errno));
    return nullptr;
  }
  std::vector<std::uint8_t> bytes;
  int read_error = 0;
  try {
    constexpr std::size_t kChunk = 1 << 16;
    while (bytes.size() <= player::kLargestModuleBytes) {
      const std::size_t had = bytes.size();
      bytes.resize(had + kChunk);
      const std::size_t got = std::fread(bytes.data() + had, 1, kChunk, file);
      bytes.resize(had + got);
      if (got < kChunk) {
        // A short read is either the end of the file or an error; ferror tells them apart, and EIO
        // is reported when errno was left at 0.
        if (std::ferror(file)) read_error = errno != 0 ? errno : EIO;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    // resize may throw bad_alloc, which skips the fclose below, so the file is closed here.
    std::fclose(file);
    SetError(error, XmcueNoMemory, "not enough memory to read it");
    return nullptr;
  }
  std::fclose(file);
  if (read_error != 0) {
    SetError(error, XmcueFileError, std::strerror(read_error));
    return nullptr;
  }
  return Open(bytes.data(), bytes.size(), options, error);
}

// delete of a null pointer does nothing, which keeps the header's promise that NULL is allowed.
void XmcueClose(XmcueSong* song) { delete song; }

int32_t XmcueRender16(XmcueSong* song, int16_t* frames, int32_t frame_count) {
  return Render(song, frames, frame_count);
}

int32_t XmcueRenderFloat(XmcueSong* song, float* frames, int32_t frame_count) {
  return Render(song, frames, frame_count);
}

// Every frame number is accepted; where it lies past the end is the renderer's to handle, so only
// a missing song is an error.
int32_t XmcueSeekFrame(XmcueSong* song, uint64_t frame) {
  if (song == nullptr) return XmcueBadArgument;
  song->renderer.SeekFrame(frame);
  return XmcueOk;
}

int32_t XmcueSeekRow(XmcueSong* song, uint32_t order, uint32_t row) {
  // The renderer's SeekRow answers false for a position it refuses, which comes back as
  // XmcueBadArgument.
  if (song == nullptr || !song->renderer.SeekRow(order, row)) return XmcueBadArgument;
  return XmcueOk;
}

int64_t XmcueRowFrame(XmcueSong* song, uint32_t order, uint32_t row) {
  // Order and row are checked against the order table and the pattern's played rows first, so
  // XmcueNotPlayed is left for a valid row that FrameOfRow finds no frame for.
  if (song == nullptr || order >= song->renderer.module().SongLength) return XmcueBadArgument;
  const player::Module& module = song->renderer.module();
  // PlayedRows is the same bound XmcuePatternRows gives, so any row that call allows is accepted
  // here.
  if (row >= static_cast<std::uint32_t>(player::PlayedRows(module.Patterns[module.OrderTable[order]]))) {
    return XmcueBadArgument;
  }
  const std::optional<std::uint64_t> frame = song->renderer.FrameOfRow(order, row);
  if (!frame) return XmcueNotPlayed;
  return static_cast<std::int64_t>(*frame);
}

int32_t XmcueSetVolume(XmcueSong* song, uint32_t volume) {
  if (song == nullptr || volume > player::kFullVolume) return XmcueBadArgument;
  song->renderer.SetVolume(volume);
  return XmcueOk;
}

int32_t XmcueSetEnding(XmcueSong* song, uint32_t ending, uint32_t passes) {
  // Same rule as ValidOptions; a looping ending accepts any passes, 0 included, and hands them to
  // the renderer unchanged.
  if (song == nullptr || ending > XmcueRingOut || (ending != XmcueLoop && passes < 1)) return XmcueBadArgument;
  song->renderer.SetEnding(EndingOf(ending), passes);
  return XmcueOk;
}

int32_t XmcueMuteChannel(XmcueSong* song, uint32_t channel, uint32_t muted) {
  // muted must be exactly 0 or 1; the renderer refusing the channel number also gives
  // XmcueBadArgument.
  if (song == nullptr || muted > 1 || !song->renderer.SetMuted(channel, muted == 1)) return XmcueBadArgument;
  return XmcueOk;
}

int32_t XmcueGetInfo(XmcueSong* song, XmcueInfo* info) {
  if (song == nullptr || info == nullptr) return XmcueBadArgument;
  const player::Module& s = song->renderer.module();
  *info = XmcueInfo{};
  // The record was zeroed just above and only 20 of Title's 21 bytes are copied, so Title always
  // ends in a zero byte.
  std::memcpy(info->Title, s.Title, sizeof info->Title - 1);
  std::memcpy(info->Tracker, s.TrackerName, sizeof info->Tracker);
  info->Channels = s.ChannelCount;
  info->SongLength = s.SongLength;
  info->RestartPosition = s.RestartPosition;
  info->Patterns = s.PatternSlots;
  info->Instruments = s.InstrumentCount;
  info->Samples = s.SampleCount;
  // Only the linear-frequency bit of FrequencyFlags is reported, as 1 or 0.
  info->LinearFrequencies = (s.FrequencyFlags & player::kLinearFrequencies) != 0 ? 1 : 0;
  info->Speed = s.DefaultSpeed;
  info->Tempo = s.DefaultTempo;
  info->Rate = song->renderer.song().OutputRate;
  const player::PassLength& pass = song->renderer.Pass();
  // Any pass end other than the order-list end or a repeat reports as XmcueEndless.
  info->PassEnd = pass.End == player::PassEnd::kOrderListEnd ? XmcueEndsAtOrderListEnd
                  : pass.End == player::PassEnd::kRepeat     ? XmcueRepeats
                                                             : XmcueEndless;
  info->RepeatOrder = static_cast<std::uint32_t>(pass.RepeatOrder);
  info->RepeatRow = static_cast<std::uint32_t>(pass.RepeatRow);
  info->PassFrames = pass.Frames;
  info->RepeatFrames = pass.RepeatFrames;
  info->StoredPatterns = s.StoredPatterns;
  info->PassRows = pass.Rows;
  // Any format other than MOD, S3M or IT reports as XM.
  info->Format = s.Format == player::ModuleFormat::kMod   ? XmcueFormatMod
                 : s.Format == player::ModuleFormat::kS3m ? XmcueFormatS3m
                 : s.Format == player::ModuleFormat::kIt  ? XmcueFormatIt
                                                          : XmcueFormatXm;
  info->SynthInstruments = s.SynthInstruments;
  return XmcueOk;
}

const char* XmcueFormatName(uint32_t format) {
  switch (format) {
    case XmcueFormatXm: return "XM";
    case XmcueFormatMod: return "MOD";
    case XmcueFormatS3m: return "S3M";
    case XmcueFormatIt: return "IT";
    default: return nullptr;
  }
}

// The pointer is into the loaded module, so the text lasts while the song is open.
const char* XmcueTitle(const XmcueSong* song) { return song != nullptr ? song->renderer.module().Title : nullptr; }

const char* XmcueMessage(const XmcueSong* song) {
  if (song == nullptr) return nullptr;
  const char* message = song->renderer.module().Message;
  // A module without a message holds a null pointer; "" is returned instead, so an open song
  // always gives text.
  return message != nullptr ? message : "";
}

const char* XmcueInstrumentName(const XmcueSong* song, uint32_t instrument) {
  const player::Instrument* record = InstrumentOf(song, instrument);
  return record != nullptr ? record->Name : nullptr;
}

const char* XmcueSampleName(const XmcueSong* song, uint32_t instrument, uint32_t sample) {
  const player::Instrument* record = InstrumentOf(song, instrument);
  // Samples are numbered from 1 within the instrument's SampleRefs; a null reference still counts,
  // and its name reads as "".
  if (record == nullptr || sample < 1 || sample > record->SampleRefs.size()) return nullptr;
  const player::Sample* stored = record->SampleRefs[sample - 1];
  return stored != nullptr ? stored->Name : "";
}

uint32_t XmcueSampleCount(const XmcueSong* song, uint32_t instrument) {
  const player::Instrument* record = InstrumentOf(song, instrument);
  // Null references are counted too, so every number up to this count is one XmcueSampleName
  // accepts.
  return record != nullptr ? static_cast<std::uint32_t>(record->SampleRefs.size()) : 0;
}

int32_t XmcueOrderPattern(const XmcueSong* song, uint32_t order) {
  if (song == nullptr || order >= song->renderer.module().SongLength) return XmcueBadArgument;
  // Only the order position is checked, against SongLength; the pattern number is returned as the
  // order table holds it.
  return song->renderer.module().OrderTable[order];
}

int32_t XmcuePatternRows(const XmcueSong* song, uint32_t pattern) {
  if (song == nullptr || pattern >= song->renderer.module().PatternSlots) return XmcueBadArgument;
  // XmcueGetCell bounds its rows by this count as well.
  return player::PlayedRows(song->renderer.module().Patterns[pattern]);
}

int32_t XmcueGetCell(const XmcueSong* song, uint32_t pattern, uint32_t row, uint32_t channel, XmcueCell* cell) {
  if (song == nullptr || cell == nullptr || pattern >= song->renderer.module().PatternSlots) return XmcueBadArgument;
  const player::Module& s = song->renderer.module();
  const player::Pattern& record = s.Patterns[pattern];
  // A row below the played count but at or past the stored Rows, or in a pattern without cells,
  // reads as the empty cell prepared below.
  if (row >= static_cast<std::uint32_t>(XmcuePatternRows(song, pattern)) || channel >= s.ChannelCount) {
    return XmcueBadArgument;
  }
  // An IT's cells keep its own numbers: its notes above 120 are its note fade, cut and off, and
  // an empty volume column is XmcueItNoVolume. Elsewhere a stored note above 97 plays as a key
  // off, and reads as one.
  const bool it_cells = (s.Rules & player::kImpulseTrackerRules) != 0;
  *cell = XmcueCell{};
  // An empty IT volume column must read as 255, since 0 there is a real volume.
  if (it_cells) cell->Volume = XmcueItNoVolume;
  if (record.Cells != nullptr && row < record.Rows) {
    // Cells are stored row by row, ChannelCount to a row: row 3, channel 2 of an 8-channel pattern
    // is index 3 x 8 + 2 = 26.
    const player::Cell& stored = record.Cells[std::size_t{row} * s.ChannelCount + channel];
    *cell = {it_cells ? stored.Note : std::min(stored.Note, player::kKeyOffNote), stored.InstrumentNumber,
             stored.VolumeColumn, stored.Effect, stored.Parameter};
  }
  return XmcueOk;
}

int32_t XmcueGetState(const XmcueSong* song, XmcueState* state) {
  if (song == nullptr || state == nullptr) return XmcueBadArgument;
  const player::Renderer& r = song->renderer;
  // The position is taken once, so every field below describes the same place.
  const player::PlayPosition at = r.Position();
  *state = XmcueState{};
  state->Order = static_cast<std::uint32_t>(at.Order);
  // The clamp keeps the index within 0..255 whatever at.Order holds; an order of -1 reads entry 0.
  state->Pattern = r.module().OrderTable[std::clamp<std::int32_t>(at.Order, 0, 255)];
  state->Row = static_cast<std::uint32_t>(at.Row);
  state->Tick = static_cast<std::uint32_t>(at.Tick);
  state->Speed = static_cast<std::uint32_t>(at.Speed);
  state->Tempo = at.Tempo;
  state->Frame = r.Frame();
  // Frames x 1000 / rate, capped at UINT32_MAX: 96000 frames at 48000 Hz are 2000 ms.
  state->Milliseconds =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(r.Frame() * 1000 / r.song().OutputRate, UINT32_MAX));
  state->Ended = r.Ended() ? 1 : 0;
  state->RingingOut = r.RingingOut() ? 1 : 0;
  state->Passes = r.PassesPlayed();
  state->LevelLeft = r.LevelLeft();
  state->LevelRight = r.LevelRight();
  return XmcueOk;
}

int32_t XmcueGetChannel(const XmcueSong* song, uint32_t channel, XmcueChannelState* state) {
  if (song == nullptr || state == nullptr || channel >= song->renderer.module().ChannelCount) return XmcueBadArgument;
  const player::Renderer& r = song->renderer;
  const player::Channel& c = r.song().Channels[channel];
  *state = XmcueChannelState{};
  state->Level = r.ChannelLevel(channel);
  // The engine numbers notes from 0 and the API from 1; a channel whose voice has no sample
  // reports 0, no note.
  state->Note = c.Voice->SampleRef != nullptr ? c.Note + 1u : 0;
  state->Instrument = c.InstrumentIndex + 1u;
  // Volume and panning are clamped into the header's ranges, 0..64 and 0..255.
  state->Volume = static_cast<std::uint32_t>(std::clamp(c.Volume, 0, 64));
  state->Panning = static_cast<std::uint32_t>(std::clamp(c.Panning, 0, 255));
  state->Muted = r.Muted(channel) ? 1 : 0;
  return XmcueOk;
}

}  // extern "C"
