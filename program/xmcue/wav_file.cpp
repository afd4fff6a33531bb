// The RIFF/WAVE header with one fmt chunk (PCM) and the data chunk's size.
#include "program/xmcue/wav_file.h"

#include <cstring>

#include "player/fixed_point.h"

namespace xmcue {
namespace {

constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 16;

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint64_t frames, std::uint32_t rate) {
  const auto data_bytes = static_cast<std::uint32_t>(frames * kWavFrameBytes);
  std::array<std::uint8_t, kWavHeaderBytes> header{};
  std::uint8_t* h = header.data();
  std::memcpy(h, "RIFF", 4);
  player::PutLe32(h + 4, data_bytes + (kWavHeaderBytes - 8));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  player::PutLe32(h + 16, 16);  // fmt chunk size
  player::PutLe16(h + 20, 1);   // PCM
  player::PutLe16(h + 22, kChannels);
  player::PutLe32(h + 24, rate);
  player::PutLe32(h + 28, rate * kWavFrameBytes);  // bytes per second
  player::PutLe16(h + 32, kWavFrameBytes);          // bytes per frame
  player::PutLe16(h + 34, kBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  player::PutLe32(h + 40, data_bytes);
  return header;
}

}  // namespace xmcue
