// The RIFF/WAVE header with one fmt chunk (PCM) and the data chunk's size.
#include "program/xmcue/wav_file.h"

#include <cstring>

#include "player/output_format.h"

namespace xmcue {
namespace {

constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 16;

void Put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
  Put16(at, value & 0xFFFF);
  Put16(at + 2, value >> 16);
}

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint64_t frames) {
  const auto data_bytes = static_cast<std::uint32_t>(frames * kWavFrameBytes);
  std::array<std::uint8_t, kWavHeaderBytes> header{};
  std::uint8_t* h = header.data();
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, data_bytes + (kWavHeaderBytes - 8));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);  // fmt chunk size
  Put16(h + 20, 1);   // PCM
  Put16(h + 22, kChannels);
  Put32(h + 24, player::kOutputRate);
  Put32(h + 28, player::kOutputRate * kWavFrameBytes);  // bytes per second
  Put16(h + 32, kWavFrameBytes);          // bytes per frame
  Put16(h + 34, kBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data_bytes);
  return header;
}

}  // namespace xmcue
