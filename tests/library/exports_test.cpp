// libxmcue.so exports the ten Music operations, the song players, the song operations and the
// resource functions and nothing else, so a program that embeds it never meets the library's
// own names;
// libxmcue-core.so exports the song operations alone and needs only the C and math libraries.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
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

// The song operations of xmcue.h.
const std::set<std::string> kSongOperations = {
    "XmcueClose",       "XmcueDefaultOptions", "XmcueFormatName",     "XmcueGetCell",     "XmcueGetChannel",
    "XmcueGetInfo",     "XmcueGetState",       "XmcueInstrumentName", "XmcueMessage",     "XmcueMuteChannel",
    "XmcueOpenFile",    "XmcueOpenMemory",     "XmcueOrderPattern",   "XmcuePatternRows", "XmcueRender16",
    "XmcueRenderFloat", "XmcueRowFrame",       "XmcueSampleCount",    "XmcueSampleName",  "XmcueSeekFrame",
    "XmcueSeekRow",     "XmcueSetEnding",      "XmcueSetVolume",      "XmcueTitle",
};

// The libraries a shared library names as needed ("NEEDED" entries of its dynamic section).
std::set<std::string> NeededLibraries(const std::string& library) {
  std::set<std::string> needed;
  FILE* readelf = popen(("readelf -d " + library).c_str(), "r");
  if (readelf == nullptr) return needed;
  const std::regex entry(R"(\(NEEDED\).*\[(.*)\])");
  char line[1024];
  while (std::fgets(line, sizeof line, readelf) != nullptr) {
    std::cmatch match;
    if (std::regex_search(line, match, entry)) needed.insert(match[1]);
  }
  pclose(readelf);
  return needed;
}

TEST(SharedLibrary, ExportsOnlyThePublicNames) {
  std::set<std::string> expected = kSongOperations;
  expected.insert({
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
      "XmcuePlayerCreate",
      "XmcuePlayerDestroy",
      "XmcuePlayerGetState",
      "XmcuePlayerJumpToOrder",
      "XmcuePlayerMuteChannels",
      "XmcuePlayerPause",
      "XmcuePlayerSeekFrame",
      "XmcuePlayerSetEnding",
      "XmcuePlayerSetVolume",
      "XmcuePlayerStart",
      "XmcuePlayerStop",
      "platform::FindResource(platform::ResourceTable const*, char const*)",
      "platform::RegisterProgramResources(platform::ResourceTable const*)",
  });
  EXPECT_EQ(ExportedNames(XMCUE_SHARED_LIBRARY), expected);
}

TEST(CoreLibrary, ExportsOnlyTheSongOperations) { EXPECT_EQ(ExportedNames(XMCUE_CORE_LIBRARY), kSongOperations); }

// The C++ runtime is linked into the library, and nothing of ALSA or threads is used: a C
// program that loads it brings in the C library, the math library and the dynamic loader alone
// (and the sanitizers' run-time libraries in a sanitizer build).
TEST(CoreLibrary, NeedsOnlyTheCAndMathLibraries) {
  std::set<std::string> needed = NeededLibraries(XMCUE_CORE_LIBRARY);
  std::erase_if(needed, [](const std::string& name) {
    return name.starts_with("libasan.") || name.starts_with("libubsan.") || name.starts_with("libtsan.");
  });
  const std::set<std::string> allowed = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"};
  for (const std::string& name : needed) EXPECT_TRUE(allowed.contains(name)) << name;
  EXPECT_TRUE(needed.contains("libc.so.6"));
}

}  // namespace
