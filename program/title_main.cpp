// xmcue-title: the title screen. Sizes the terminal to 120x25, prints the banner in light blue,
// yellow and light red, reads one line with echo and exits with code 0.
#include "console/console.h"
#include "program/banner.h"

namespace {

// The program's modules in start-up order; the runtime runs their finish steps in reverse.
constexpr console::RuntimeModule kModules[] = {
    {"console device", console::ConsoleDeviceStart, nullptr},
    {"title screen", nullptr, nullptr},
};

constexpr std::uint8_t kLightBlue = 9;
constexpr std::uint8_t kYellow = 14;
constexpr std::uint8_t kLightRed = 12;

void PrintBlock(std::uint8_t colour, std::string_view block) {
  console::SetTextColor(colour);
  console::StreamWrite(console::Output, block);
  console::StreamWriteLineEnd(console::Output);
  console::IoCheck();
}

}  // namespace

int main() {
  console::ConsoleProgram = true;
  console::RuntimeStart(kModules);

  console::SetScreenSize(120, 25);  // a terminal that keeps its size gets the banner at its size
  PrintBlock(kLightBlue, program::BannerBlock1);
  PrintBlock(kYellow, program::BannerBlock2);
  PrintBlock(kLightRed, program::BannerBlock3);

  console::StreamReadLine(console::Input);  // waits for Enter; typed text is echoed
  console::IoCheck();
  console::RuntimeExit(0);
}
