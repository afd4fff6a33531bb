// The module loader: tells a module's format from its first bytes and hands it to that
// format's loader, and words every refusal for a person.
#include "engine/formats/module_loader.h"

#include <cstdio>
#include <cstring>

#include "engine/formats/format_loaders.h"

namespace player {
namespace {

// The format of the module whose first bytes are `head`: XM, IT or S3M by their signatures,
// else what the MOD loader makes of them.
ProbedFormat ProbeFormat(std::span<const std::uint8_t, kFormatProbeBytes> head, std::uint32_t size) {
  // The three signatures are tried before the MOD probe, whose Soundtracker check rests only on
  // plausible header values, so a module carrying a signature is never judged by those values.
  if (std::memcmp(head.data(), kSignature, sizeof kSignature - 1) == 0) return ProbedFormat::kXm;
  if (IsIt(head)) return ProbedFormat::kIt;
  if (IsS3m(head)) return ProbedFormat::kS3m;
  // ProbeMod answers kUnknown for anything else, and ReadModule's default branch then reads that
  // as an XM without its signature.
  return ProbeMod(head, size);
}

}  // namespace

std::size_t RefusalText(const LoadRefusal& refusal, std::span<char> text) {
  char* out = text.data();
  const std::size_t size = text.size();
  const auto value = static_cast<unsigned long long>(refusal.Value);
  // Keeps the text zero-terminated even when no case below writes, as for a cause value outside
  // the enum; a zero-size buffer is left untouched.
  if (size > 0) out[0] = '\0';
  int length = 0;
  switch (refusal.Cause) {
    case RefusalCause::kNone: length = std::snprintf(out, size, "the module was not refused"); break;
    case RefusalCause::kUnknownFormat:
      length = std::snprintf(
          out, size, "not an XM, MOD, S3M or IT module (no XM, S3M or IT signature, no MOD tag, and no header of one)");
      break;
    case RefusalCause::kPackedMod:
      length = std::snprintf(out, size, "a MOD packed by the AC1D packer, which is not read (unpack it first)");
      break;
    case RefusalCause::kPackedSample:
      length = std::snprintf(out, size, "instrument %u holds a sample packed by DP30ADPCM, which is not read",
                             refusal.Instrument);
      break;
    case RefusalCause::kPatternCount:
      length = std::snprintf(out, size, "the pattern count is %llu (at least 1)", value);
      break;
    case RefusalCause::kSongLength:
      length = std::snprintf(out, size, "the song length is %llu (1 to %llu)", value,
                             static_cast<unsigned long long>(refusal.Limit));
      break;
    case RefusalCause::kChannelCount:
      length = std::snprintf(out, size, "the channel count is %llu (1 to %u)", value, kMaxChannels);
      break;
    case RefusalCause::kPatternRows:
      // Zero rows gets its own wording, since "at most 256" would not explain why a count of 0
      // fails.
      length = value == 0 ? std::snprintf(out, size, "pattern %u declares 0 rows (at least 1)", refusal.Pattern)
                          : std::snprintf(out, size, "pattern %u declares %llu rows (at most %u)", refusal.Pattern,
                                          value, kMaxPatternRows);
      break;
    case RefusalCause::kSampleHeaderSize:
      length = std::snprintf(out, size, "instrument %u declares sample headers of %llu bytes (at most %zu)",
                             refusal.Instrument, value, kSampleHeaderBytes);
      break;
    case RefusalCause::kSampleLength:
      // Instrument 0 marks an IT sample, which is numbered within the file, so the instrument part
      // of the text is dropped.
      length = refusal.Instrument == 0
                   ? std::snprintf(out, size, "sample %u has %llu frames (at most %u)", refusal.Sample, value,
                                   kSampleLengthLimit - 1)
                   : std::snprintf(out, size, "sample %u of instrument %u has %llu frames (at most %u)", refusal.Sample,
                                   refusal.Instrument, value, kSampleLengthLimit - 1);
      break;
    case RefusalCause::kSongMemoryCeiling:
      length = std::snprintf(out, size, "pattern cells and sample frames need at least %llu bytes (at most %llu)",
                             value, static_cast<unsigned long long>(refusal.Limit));
      break;
    case RefusalCause::kOutOfMemory:
      length = std::snprintf(out, size, "the system cannot supply %llu bytes of memory for the song", value);
      break;
  }
  // snprintf counts the whole text even when it cuts it (a 40-character line into a 16-byte buffer
  // returns 40); an encoding failure, which it reports as negative, becomes 0.
  return length < 0 ? 0 : static_cast<std::size_t>(length);
}

bool ReadModule(Module& module, ModuleSource& source, SongHeap& heap, std::span<char, kTitleTextSize> title_text,
                LoadRefusal* refusal) {
  // The refusal starts as kNone, so a load that succeeds reports no refusal.
  Load load{.module = module, .source = source, .heap = heap, .refusal = {}};
  SourceOpen(source);
  std::uint8_t head[kFormatProbeBytes] = {};
  // head is zero-filled beforehand, so a source shorter than the probe leaves the rest as zeros
  // for the checks.
  SourceRead(source, head, kFormatProbeBytes);
  // Each loader reads its header from offset 0, so the probe's read is undone first.
  SourceSeek(source, 0, false);
  const ProbedFormat format = ProbeFormat(head, source.KnownSize);
  // The packed MOD is refused before any loader runs, so its refusal is written here rather than
  // taken from load.
  if (format == ProbedFormat::kPackedMod) {
    if (refusal != nullptr) *refusal = {.Cause = RefusalCause::kPackedMod};
    return false;
  }
  bool loaded = false;
  switch (format) {
    case ProbedFormat::kS3m: loaded = LoadS3m(load, title_text); break;
    case ProbedFormat::kIt: loaded = LoadIt(load, title_text); break;
    case ProbedFormat::kMod:
    case ProbedFormat::kSoundtracker: loaded = LoadMod(load, title_text, format); break;
    default: loaded = LoadXm(load, title_text); break;
  }
  // Copied whether or not the load succeeded: it stays kNone on success and holds the loader's
  // noted reason on failure.
  if (refusal != nullptr) *refusal = load.refusal;
  return loaded;
}

}  // namespace player
