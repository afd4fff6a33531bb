// The FLAC stream: libFLAC's encoder at its default compression level, its bytes passed to
// the output through callbacks, its header rewritten at the end where the output can seek.
#include "program/xmcue/flac_encoder.h"

#include <FLAC/format.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace xmcue {
namespace {

// The encoder is always set up for stereo 16-bit input, so Encode's samples alternate left and
// right.
constexpr unsigned kChannels = 2;
constexpr unsigned kBitsPerSample = 16;
constexpr unsigned kCompressionLevel = 5;
// Encode widens at most this many frames per libFLAC call: 4096 × 2 = 8192 samples, so a span of
// 20000 samples goes through in chunks of 8192, 8192 and 3616.
constexpr std::size_t kChunkFrames = 4096;

}  // namespace

// libFLAC's callbacks, each handing the encoder's bytes to its output.
struct FlacCallbacks {
  static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], std::size_t bytes,
                                              std::uint32_t, std::uint32_t, void* client) {
    auto* self = static_cast<FlacEncoder*>(client);
    // The output's error number is kept so that Failed reports it, rather than EIO, when libFLAC
    // then gives up.
    self->output_error_ = self->output_.Write(std::span(buffer, bytes));
    return self->output_error_ == 0 ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                    : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    auto* self = static_cast<FlacEncoder*>(client);
    const int error = self->output_.Seek(offset);
    // ESPIPE is not recorded as an error: answering "unsupported" lets libFLAC finish without
    // rewriting the header, so an output that cannot seek still gets a complete stream.
    if (error == ESPIPE) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    self->output_error_ = error;
    return error == 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
  static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<FlacEncoder*>(client)->output_.Position();
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }
};

FlacEncoder::~FlacEncoder() {
  if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
}

// Called after a libFLAC call fails; an error the output reported through a callback takes
// precedence over the generic EIO.
int FlacEncoder::Failed() { return output_error_ != 0 ? output_error_ : EIO; }

int FlacEncoder::Start(std::uint32_t rate, std::uint64_t frames) {
  encoder_ = FLAC__stream_encoder_new();
  if (encoder_ == nullptr) return ENOMEM;
  // Rates that a frame header cannot state are allowed outside the streamable subset.
  const bool ok = FLAC__stream_encoder_set_channels(encoder_, kChannels) &&
                  FLAC__stream_encoder_set_bits_per_sample(encoder_, kBitsPerSample) &&
                  FLAC__stream_encoder_set_sample_rate(encoder_, rate) &&
                  FLAC__stream_encoder_set_compression_level(encoder_, kCompressionLevel) &&
                  FLAC__stream_encoder_set_streamable_subset(encoder_, FLAC__format_sample_rate_is_subset(rate)) &&
                  FLAC__stream_encoder_set_total_samples_estimate(encoder_, frames);
  if (!ok) return EINVAL;
  // No metadata callback is given; this is the client pointer that each callback casts back to
  // FlacEncoder.
  if (FLAC__stream_encoder_init_stream(encoder_, FlacCallbacks::Write, FlacCallbacks::Seek, FlacCallbacks::Tell,
                                       nullptr, this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return Failed();
  }
  return 0;
}

int FlacEncoder::Encode(std::span<const std::int16_t> samples) {
  // 32-bit because libFLAC's interleaved input takes FLAC__int32 samples even at 16 bits.
  std::array<FLAC__int32, kChannels * kChunkFrames> wide{};
  while (!samples.empty()) {
    const std::size_t count = std::min(samples.size(), wide.size());
    for (std::size_t i = 0; i < count; ++i) wide[i] = samples[i];
    if (!FLAC__stream_encoder_process_interleaved(encoder_, wide.data(),
                                                  static_cast<std::uint32_t>(count / kChannels))) {
      return Failed();
    }
    samples = samples.subspan(count);
  }
  return 0;
}

// Any libFLAC error during the last flush or the header rewrite is turned into an error number by
// Failed.
int FlacEncoder::Finish() { return FLAC__stream_encoder_finish(encoder_) ? 0 : Failed(); }

}  // namespace xmcue
