// Reading a module file, and the texts the commands show for it.
#include "program/xmcue/module_file.h"

#include <array>
#include <cerrno>

#include "platform/files.h"

namespace xmcue {

std::string RefusalText(const player::LoadRefusal& refusal) {
  std::array<char, player::kRefusalTextSize> text{};
  player::RefusalText(refusal, text);
  return text.data();
}

std::string ReadModuleFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const int error = platform::ReadWholeFile(path.c_str(), bytes, player::kLargestModuleBytes);
  if (error == EFBIG) return "too large for an XM module (over " + std::to_string(player::kLargestModuleBytes >> 20) + " MiB)";
  return error != 0 ? platform::ErrorText(error) : std::string();
}

std::string FormatDuration(std::uint64_t frames, std::uint32_t rate) {
  const std::uint64_t seconds = frames / rate;
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = seconds / 60 % 60;
  const std::uint64_t rest = seconds % 60;
  std::string text;
  if (hours > 0) text = std::to_string(hours) + ":" + (minutes < 10 ? "0" : "");
  text += std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
  return text;
}

}  // namespace xmcue
