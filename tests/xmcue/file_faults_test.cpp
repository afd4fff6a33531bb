// Files that are no module or a damaged one, given to `xmcue info` and `xmcue render`: a folder,
// an empty file, a module cut at every tenth of its length and inside its header, a header
// claiming 65535 patterns, one claiming 255 instruments of 16 samples of 4194303 frames, and one
// claiming an instrument of 40 such samples.
// Each is refused with its one line naming the reason and exit code 1, leaving no WAV file, or
// is described and rendered with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "engine/model/fixed_point.h"

namespace xmcue {
namespace {

namespace fs = std::filesystem;

TEST(FileFaultsTest, EachFileIsRejectedWithItsLineOrRendered) {
  test::TempFolder folder;
  fs::create_directory(folder.Path() / "folder");
  const std::vector<std::uint8_t> whole = test::TuneBytes(8, {0, 1, 0});

  struct Case {
    std::string name;
    std::string reason;  // empty: the file loads
  };
  std::vector<Case> cases = {{"folder", "Is a directory"}, {"empty.xm", test::kUnknownFormat}};
  folder.Write("empty.xm", {});
  // What is missing reads as zero: cut before the low byte of the song length (byte 64), of the
  // channel count (68) or of the pattern count (70), the module is refused for that field; cut
  // later, the rest plays.
  const auto cut_reason = [](std::size_t size) -> std::string {
    if (size < 17) return test::kUnknownFormat;  // the signature is cut too
    if (size <= 64) return "the song length is 0 (1 to 256)";
    if (size <= 68) return "the channel count is 0 (1 to 64)";
    if (size <= 70) return "the pattern count is 0 (at least 1)";
    return "";
  };
  std::vector<std::size_t> cuts = {10, 40, 66, 70};
  for (int tenth = 1; tenth < 10; ++tenth) cuts.push_back(whole.size() * tenth / 10);
  for (const std::size_t size : cuts) {
    const std::string name = "cut" + std::to_string(size) + ".xm";
    folder.Write(name, std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    cases.push_back({name, cut_reason(size)});
  }
  std::vector<std::uint8_t> many_patterns = whole;
  player::PutLe16(many_patterns.data() + player::kPatternCountAt, 65535);
  folder.Write("patterns.xm", many_patterns);
  cases.push_back({"patterns.xm", "?"});  // its instruments are read as patterns: either outcome

  // The first sample's data read takes the rest of the file, so the song holds 16 samples of
  // 8 MiB (half the song memory ceiling) and 254 empty instruments.
  tools::XmModule huge_claims = test::TuneModule(8, {0});
  tools::XmSample huge;
  huge.LengthField = 2 * 4194303;
  huge.TypeField = 0x10;
  huge.Data = std::vector<std::uint8_t>{};
  tools::XmInstrument instrument;
  instrument.Samples.assign(16, huge);
  huge_claims.Instruments.assign(255, instrument);
  folder.Write("huge.xm", tools::WriteXm(huge_claims).Bytes);
  cases.push_back({"huge.xm", ""});
  // One instrument of 40 such samples: the 32nd takes the song past the memory ceiling, with
  // 32 x 4194306 frame slots of 2 bytes and the pattern's 16 cells of 5 bytes.
  huge_claims.Instruments.assign(1, instrument);
  huge_claims.Instruments[0].Samples.assign(40, huge);
  folder.Write("ceiling.xm", tools::WriteXm(huge_claims).Bytes);
  cases.push_back({"ceiling.xm", "pattern cells and sample frames need at least 268435664 bytes (at most 268435456)"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder.Path() / c.name).string();
    const std::string wav = (folder.Path() / (c.name + ".wav")).string();
    const test::ProgramRun info = test::RunXmcue({"info", path});
    const test::ProgramRun render = test::RunXmcue({"render", path, "-o", wav, "--seconds", "1"});
    std::optional<std::string> expected;
    if (c.reason != "?") expected = c.reason;
    const bool loads = expected ? expected->empty() : info.ExitCode == 0;
    if (loads) {
      EXPECT_EQ(info.ExitCode, 0) << info.Err;
      EXPECT_EQ(render.ExitCode, 0) << render.Err;
      EXPECT_TRUE(fs::exists(wav));
      EXPECT_EQ(render.Err, "");
    } else {
      if (expected) {
        const std::string line = "xmcue: " + path + ": " + *expected + "\n";
        EXPECT_EQ(info.Err, line);
        EXPECT_EQ(render.Err, line);
      } else {
        EXPECT_TRUE(info.Err.starts_with("xmcue: " + path + ": ")) << info.Err;
        EXPECT_EQ(render.Err, info.Err);
      }
      EXPECT_EQ(info.ExitCode, 1);
      EXPECT_EQ(render.ExitCode, 1);
      EXPECT_FALSE(fs::exists(wav));
    }
  }
}

}  // namespace
}  // namespace xmcue
