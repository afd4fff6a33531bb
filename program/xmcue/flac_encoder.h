// A 16-bit stereo FLAC stream, encoded with libFLAC's stream encoder into an output of our
// own: lossless, so that a decoder gives back every sample that went in.
#pragma once

#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <span>

namespace xmcue {

// Where the encoded bytes go. Each call returns 0 or the system's error number.
class FlacOutput {
 public:
  virtual int Write(std::span<const std::uint8_t> bytes) = 0;
  // Moves to `offset` bytes from the start, for rewriting the stream's header once the samples
  // are all written; ESPIPE when the output cannot move back (a pipe, standard output).
  virtual int Seek(std::uint64_t offset) = 0;
  // The position the next write goes to.
  virtual std::uint64_t Position() const = 0;

 protected:
  ~FlacOutput() = default;
};

class FlacEncoder {
 public:
  explicit FlacEncoder(FlacOutput& output) : output_(output) {}
  FlacEncoder(const FlacEncoder&) = delete;
  FlacEncoder& operator=(const FlacEncoder&) = delete;
  ~FlacEncoder();

  // Writes the stream's header for `frames` frames at `rate`. 0 or the error number.
  int Start(std::uint32_t rate, std::uint64_t frames);
  // Encodes interleaved left/right samples. 0 or the error number.
  int Encode(std::span<const std::int16_t> samples);
  // Encodes what is left and, where the output can move back, completes the header with the
  // samples' MD5 sum and the frame sizes. 0 or the error number.
  int Finish();

  // The most frames a FLAC header can count.
  static constexpr std::uint64_t kMaxFrames = (std::uint64_t{1} << 36) - 1;

 private:
  friend struct FlacCallbacks;
  int Failed();  // the output's error, or EIO for one of the encoder's own

  FlacOutput& output_;
  FLAC__StreamEncoder* encoder_ = nullptr;
  int output_error_ = 0;
};

}  // namespace xmcue
