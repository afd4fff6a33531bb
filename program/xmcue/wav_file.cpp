// The RIFF/WAVE header: one fmt chunk, for float data the fact chunk that non-PCM formats
// carry, and the data chunk's size.
#include "program/xmcue/wav_file.h"

#include <cstring>

#include "platform/byte_order.h"

namespace xmcue {
namespace {

constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kPcmFormat = 1;
constexpr std::uint16_t kFloatFormat = 3;

}  // namespace

std::vector<std::uint8_t> WavHeader(std::uint64_t frames, std::uint32_t rate, WavSamples samples) {
  const bool floats = samples == WavSamples::kFloat32;
  const std::uint32_t frame_bytes = WavFrameBytes(samples);
  const auto data_bytes = static_cast<std::uint32_t>(frames * frame_bytes);
  const std::size_t header_bytes = WavHeaderBytes(samples);
  std::vector<std::uint8_t> header(header_bytes);
  std::uint8_t* h = header.data();
  std::memcpy(h, "RIFF", 4);
  platform::PutLe32(h + 4, data_bytes + static_cast<std::uint32_t>(header_bytes - 8));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  // A float fmt chunk has the 2-byte size of an extension, which is empty.
  platform::PutLe32(h + 16, floats ? 18 : 16);
  platform::PutLe16(h + 20, floats ? kFloatFormat : kPcmFormat);
  platform::PutLe16(h + 22, kChannels);
  platform::PutLe32(h + 24, rate);
  platform::PutLe32(h + 28, rate * frame_bytes);  // bytes per second
  platform::PutLe16(h + 32, static_cast<std::uint16_t>(frame_bytes));
  platform::PutLe16(h + 34, static_cast<std::uint16_t>(frame_bytes / kChannels * 8));  // bits per sample
  std::uint8_t* data = h + 36;
  if (floats) {
    platform::PutLe16(h + 36, 0);
    std::memcpy(h + 38, "fact", 4);
    platform::PutLe32(h + 42, 4);
    platform::PutLe32(h + 46, static_cast<std::uint32_t>(frames));  // frames, as samples per channel
    data = h + 50;
  }
  std::memcpy(data, "data", 4);
  platform::PutLe32(data + 4, data_bytes);
  return header;
}

}  // namespace xmcue
