// The loaders of the formats, and how a module's format is told from its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/formats/load_context.h"
#include "engine/model/mod_format.h"

namespace player {

// The first bytes of a module, enough to tell its format: a MOD's header with its tag.
inline constexpr std::size_t kFormatProbeBytes = kModHeaderBytes;

enum class ProbedFormat : std::uint8_t {
  kXm,            // the XM signature
  kS3m,           // the S3M signature
  kIt,            // the IT signature
  kMod,           // a MOD tag where a 31-sample file has it
  kSoundtracker,  // no tag, but a header that reads as a 15-sample Soundtracker file's
  kPackedMod,     // a MOD packed by a packer of the Amiga (AC1D), which is not read
  kUnknown,       // none of these: the XM loader tries the header, and most likely refuses it
};

// The MOD format, if any, of the module whose first bytes are `head` (zero past the source's
// end), of `size` bytes in all (UINT32_MAX when not known): kMod, kSoundtracker, kPackedMod or
// kUnknown.
ProbedFormat ProbeMod(std::span<const std::uint8_t, kFormatProbeBytes> head, std::uint32_t size);

// Whether `head` carries the S3M signature, or the IT one.
bool IsS3m(std::span<const std::uint8_t, kFormatProbeBytes> head);
bool IsIt(std::span<const std::uint8_t, kFormatProbeBytes> head);

// Each loader reads its format from the start of the open source into the module, and writes
// the module's title into `title_text`; false, with the refusal noted, when it refuses it.
bool LoadXm(Load& load, std::span<char, kTitleTextSize> title_text);
bool LoadMod(Load& load, std::span<char, kTitleTextSize> title_text, ProbedFormat format);
bool LoadS3m(Load& load, std::span<char, kTitleTextSize> title_text);
bool LoadIt(Load& load, std::span<char, kTitleTextSize> title_text);

}  // namespace player
