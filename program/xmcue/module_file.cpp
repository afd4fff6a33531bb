// Reading a module file, and the texts the commands show for it.
#include "program/xmcue/module_file.h"

#include <cerrno>

#include "platform/files.h"

namespace xmcue {

std::string NoMemoryText(std::uint64_t needed_bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  std::string text = "not enough memory to load it";
  // Rounds up to whole MiB: 1 byte shows as 1 MiB and 1048577 bytes as 2 MiB.
  if (needed_bytes > 0) text += " (needs " + std::to_string((needed_bytes + kMiB - 1) / kMiB) + " MiB)";
  return text;
}

OpenedSong OpenSongBytes(const std::vector<std::uint8_t>& bytes, const XmcueOptions& options) {
  OpenedSong opened;
  XmcueError error{};
  opened.Handle.reset(XmcueOpenMemory(bytes.data(), bytes.size(), &options, &error));
  // An out-of-memory failure gets the program's own wording, with no byte count since none is at
  // hand here; any other failure uses the library's text.
  if (opened.Handle == nullptr) opened.Error = error.Code == XmcueNoMemory ? NoMemoryText(0) : std::string(error.Text);
  return opened;
}

OpenedSong OpenSongFile(const std::string& path, const XmcueOptions& options) {
  std::vector<std::uint8_t> bytes;
  // A read failure returns at once, and nothing is opened.
  if (std::string error = ReadModuleFile(path, bytes); !error.empty()) return {nullptr, std::move(error)};
  return OpenSongBytes(bytes, options);
}

std::string ReadModuleFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::uint64_t size = 0;
  const int error = platform::ReadWholeFile(path.c_str(), bytes, XmcueLargestModuleBytes, &size);
  // ReadWholeFile reports EFBIG for a file over the cap and ENOMEM when the bytes cannot be held.
  // In the ENOMEM case, `size` gives the byte count shown.
  if (error == EFBIG)
    return "too large for an XM module (over " + std::to_string(XmcueLargestModuleBytes >> 20) + " MiB)";
  if (error == ENOMEM) return NoMemoryText(size);
  return error != 0 ? platform::ErrorText(error) : std::string();
}

std::string FormatDuration(std::uint64_t frames, std::uint32_t rate) {
  // `rate` must not be 0. At a rate of 48000, 8976000 frames are 187 s and give "3:07", and 3723 s
  // give "1:02:03"; minutes are padded to two digits only after an hour.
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
