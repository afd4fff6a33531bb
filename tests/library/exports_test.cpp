// libxmcue.so exports the ten Music operations, the song operations and the resource functions
// and nothing else, so a program that embeds it never meets the library's own names.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// The names of the symbols a shared library defines for others, demangled.
std::set<std::string> ExportedNames(const std::string& library) {
  std::set<std::string> names;
  FILE* nm = popen(("nm -D --defined-only --demangle " + library).c_str(), "r");
  if (nm == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, nm) != nullptr) {
    // "<value> <type> <name>"; a demangled name may hold spaces itself.
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t type = text.find(' ');
    if (type != std::string::npos && type + 3 <= text.size()) names.insert(text.substr(type + 3));
  }
  pclose(nm);
  return names;
}

TEST(SharedLibrary, ExportsOnlyThePublicNames) {
  const std::set<std::string> expected = {
      "MusicGetLevels",
      "MusicGetPosition",
      "MusicGetTime",
      "MusicGetTitle",
      "MusicJumpToOrder",
      "MusicPause",
      "MusicPlay",
      "MusicResume",
      "MusicSetVolume",
      "MusicStop",
      "XmcueClose",
      "XmcueDefaultOptions",
      "XmcueGetCell",
      "XmcueGetChannel",
      "XmcueGetInfo",
      "XmcueGetState",
      "XmcueInstrumentName",
      "XmcueMuteChannel",
      "XmcueOpenFile",
      "XmcueOpenMemory",
      "XmcueOrderPattern",
      "XmcuePatternRows",
      "XmcueRender16",
      "XmcueRenderFloat",
      "XmcueSampleCount",
      "XmcueSampleName",
      "XmcueSeekFrame",
      "XmcueSeekRow",
      "XmcueSetEnding",
      "XmcueSetVolume",
      "platform::FindResource(platform::ResourceTable const*, char const*)",
      "platform::RegisterProgramResources(platform::ResourceTable const*)",
  };
  EXPECT_EQ(ExportedNames(XMCUE_SHARED_LIBRARY), expected);
}

}  // namespace
