// Which container a render writes: --format over the name, then the name's extension in any
// case; standard output, devices, pipes and names without an extension get WAV.
#include "program/xmcue/render_format.h"

#include <gtest/gtest.h>

namespace xmcue {
namespace {

TEST(RenderFormatTest, ChoosesByFormatOptionThenByExtension) {
  constexpr auto kWav = RenderFormat::kWav;
  constexpr auto kFlac = RenderFormat::kFlac;
  struct Case {
    const char* output;
    std::optional<RenderFormat> asked;
    bool special;  // a device or a pipe
    RenderFormat format;
    const char* error_name;  // "" when the output is accepted
  };
  const Case cases[] = {
      {"song.flac", std::nullopt, false, kFlac, ""},
      {"dir/SONG.FLAC", std::nullopt, false, kFlac, ""},
      {"song.wav", std::nullopt, false, kWav, ""},
      {"song.WaV", std::nullopt, false, kWav, ""},
      {"song", std::nullopt, false, kWav, ""},
      {"dir.d/song", std::nullopt, false, kWav, ""},  // a dot in a folder is no extension
      {".hidden", std::nullopt, false, kWav, ""},     // nor is a leading dot
      {"-", std::nullopt, false, kWav, ""},
      {"/dev/null", std::nullopt, true, kWav, ""},
      {"out.fifo", std::nullopt, true, kWav, ""},  // a pipe with any name
      {"-", kFlac, false, kFlac, ""},
      {"song.wav", kFlac, false, kFlac, ""},  // --format wins over the name
      {"song.flac", kWav, false, kWav, ""},
      {"song.mp3", kWav, false, kWav, ""},
      {"song.mp3", std::nullopt, false, kWav, "song.mp3"},
      {"song.flac.bak", std::nullopt, false, kWav, "song.flac.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const ChosenFormat chosen = ChooseRenderFormat(c.output, c.asked, c.special, false);
    EXPECT_EQ(chosen.ErrorName, c.error_name);
    if (chosen.ErrorName.empty()) {
      EXPECT_EQ(chosen.Format, c.format);
    }
  }
  EXPECT_EQ(ChooseRenderFormat("song.mp3", std::nullopt, false, false).Error,
            "unknown output format '.mp3'; the formats are .wav and .flac (or give --format wav or --format flac)");
}

TEST(RenderFormatTest, RefusesFloatSamplesInFlac) {
  EXPECT_EQ(ChooseRenderFormat("song.flac", std::nullopt, false, true).ErrorName, "--float");
  EXPECT_EQ(ChooseRenderFormat("-", RenderFormat::kFlac, false, true).ErrorName, "--float");
  EXPECT_EQ(ChooseRenderFormat("song.wav", std::nullopt, false, true).ErrorName, "");
  EXPECT_EQ(ChooseRenderFormat("song.flac", RenderFormat::kWav, false, true).ErrorName, "");
}

}  // namespace
}  // namespace xmcue
