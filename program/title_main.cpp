// xmcue-title: the title screen. Starts its song, sizes the terminal to 120x25, prints the banner
// in light blue, yellow and light red, reads one line with echo and exits with code 0; the song
// plays on until the process ends.
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/process.h"
#include "platform/resource_table.h"
#include "engine/device/player.h"
#include "program/banner.h"
#include "program/title_song.h"

namespace {

// The program's modules in start-up order; the runtime runs their finish steps in reverse.
constexpr console::RuntimeModule kModules[] = {
    {"console device", console::ConsoleDeviceStart, nullptr},
    {"module player", nullptr, nullptr},  // its finish step does not stop the music
    {"Sfx", nullptr, nullptr},            // the song data
    {"title screen", nullptr, nullptr},
};

// The song plays at full volume: every level from 25 up is unity gain.
constexpr std::uint32_t kSongVolume = 128;

constexpr std::uint8_t kLightBlue = 9;
constexpr std::uint8_t kYellow = 14;
constexpr std::uint8_t kLightRed = 12;

void PrintBlock(std::uint8_t colour, std::string_view block) {
  console::SetTextColor(colour);
  console::StreamWrite(console::Output, block);
  console::StreamWriteLineEnd(console::Output);
  console::IoCheck();
}

void ShowTitle() {
  platform::RegisterProgramResources(&program::SfxResources);
  console::ConsoleProgram = true;
  console::RuntimeStart(kModules);

  // Without a sound card the song does not start and the title goes on silently.
  MusicSetVolume(kSongVolume);
  MusicPlay(program::TitleSong, program::kTitleSongBytes, MusicFromMemory);

  console::SetScreenSize(120, 25);  // a terminal that keeps its size gets the banner at its size
  PrintBlock(kLightBlue, program::BannerBlock1);
  PrintBlock(kYellow, program::BannerBlock2);
  PrintBlock(kLightRed, program::BannerBlock3);

  console::StreamReadLine(console::Input);  // waits for Enter; typed text is echoed
  console::IoCheck();
  console::RuntimeExit(0);
}

// One line on standard error, then the exit with code 1 and the terminal put back.
[[noreturn]] void Fail(std::string_view reason) {
  std::string line = "xmcue-title: ";
  line += reason;
  line += '\n';
  platform::WriteHandle(platform::StandardHandle(2), line.data(), line.size());
  platform::ExitProcess(1);
}

}  // namespace

// A failure nothing else answered ends the program with one line rather than an abort.
int main() {
  try {
    ShowTitle();
  } catch (const std::bad_alloc&) {
    Fail("not enough memory");
  } catch (const std::exception& failure) {
    Fail(failure.what());
  }
}
