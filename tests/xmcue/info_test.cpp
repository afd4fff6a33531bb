// `xmcue info` end to end: every field as text and as one JSON object, names read as code page
// 437 without their padding, and JSON strings that stay valid whatever bytes a file name holds.
#include "program/xmcue/info_command.h"

#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "tools/it_writer.h"

namespace xmcue {
namespace {

TEST(InfoTest, ShowsEveryFieldAsTextAndAsJson) {
  test::TempFolder folder;
  // Orders 0 1 0 with restart at 1 give "Song length 3 (restart at 1)". Three patterns of 8 rows
  // make the 24 rows of one pass.
  tools::XmModule module = test::TuneModule(8, {0, 1, 0}, 1);
  // The quotes appear unchanged in the text output and as \" in the JSON output.
  module.Name = "Info \"test\" song";
  module.Flags = 0;  // Amiga frequencies
  // The padding is dropped, so both outputs show "Bass".
  module.Instruments[0].Name = "Bass   ";
  module.Instruments[0].Samples[0].Name = "saw";
  module.Speed = 3;
  module.Tempo = 120;
  const std::string song = folder.Write("info.xm", tools::WriteXm(module).Bytes).string();

  const test::ProgramRun text = test::RunXmcue({"info", song});
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  EXPECT_EQ(text.Err, "");
  // Each label is padded to 14 columns ("File" plus 10 spaces). A sample is indented two spaces
  // under its instrument. At speed 3 and tempo 120 a row lasts 3 × 2.5 / 120 = 0.0625 s, so 24
  // rows take 1.500 s.
  EXPECT_EQ(text.Out, "File          " + song +
                          "\n"
                          "Title         Info \"test\" song\n"
                          "Format        XM (xmcue test writer)\n"
                          "Channels      2\n"
                          "Patterns      2\n"
                          "Instruments   1\n"
                          "Samples       1\n"
                          "Song length   3 (restart at 1)\n"
                          "Speed         3\n"
                          "Tempo         120\n"
                          "Frequencies   Amiga\n"
                          "One pass      0:01 (1.500 s, 24 rows; ends at the end of the order list)\n"
                          "Instrument 1  Bass\n"
                          "  Sample 1    saw\n");

  const test::ProgramRun json = test::RunXmcue({"info", "--json", song});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  // JSON splits the Format line into format and tracker. The pass gives seconds to three decimals,
  // and 1.5 s at 48000 frames per second is 72000 frames.
  EXPECT_EQ(json.Out, "{\"file\":\"" + song +
                          "\",\"title\":\"Info \\\"test\\\" song\",\"format\":\"XM\",\"tracker\":\"xmcue test "
                          "writer\",\"channels\":2,\"patterns\":2,\"instruments\":1,"
                          "\"samples\":1,\"adlib_instruments\":0,\"song_length\":3,\"restart_position\":1,\"speed\":3,\"tempo\":120,"
                          "\"frequency_table\":\"amiga\",\"names\":[{\"instrument\":\"Bass\",\"samples\":[\"saw\"]}],"
                          "\"pass\":{\"seconds\":1.500,\"frames\":72000,\"rows\":24,"
                          "\"end\":\"order_list_end\"}}\n");
}

// An IT names the tracker that saved it beside its format, its samples once after its
// instruments, which share them, and its song message after the names: its lines as code page
// 437 text without their padding, under one another, the empty lines that end it left out; in
// JSON one string of lines.
TEST(InfoTest, ShowsAnItsTrackerSamplesAndMessage) {
  test::TempFolder folder;
  tools::ItModule module;
  // \r separates the lines. The trailing spaces of "Greetings" and the empty lines at the end are
  // dropped; the empty line in the middle stays.
  module.Message = "Greetings   \r\rcaf\x82 \x01\r\r";
  module.Samples.emplace_back().Frames.assign(64, 1000);
  module.Samples.back().Name = "kick";
  // The second sample is a copy of the first under a new name.
  module.Samples.push_back(module.Samples.back());
  module.Samples.back().Name = "snare";
  tools::CellAt(module, 0, 0, 0).Note = tools::ItNote(5, 0);
  tools::CellAt(module, 0, 0, 0).Instrument = 1;
  const std::string song = folder.Write("message.it", tools::WriteIt(module).Bytes).string();

  const test::ProgramRun text = test::RunXmcue({"info", song});
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  EXPECT_NE(text.Out.find("\nFormat        IT (Impulse Tracker 2.14)\n"), std::string::npos) << text.Out;
  // Each instrument takes its sample's name. The message's later lines are indented to column 14,
  // under its first line.
  const std::string names =
      "Instrument 1  kick\n"
      "Instrument 2  snare\n"
      "Sample 1      kick\n"
      "Sample 2      snare\n"
      "Message       Greetings\n"
      "\n"
      "              caf\u00e9 \u263a\n";
  ASSERT_GE(text.Out.size(), names.size());
  // Only the tail is compared, because the lines before it are not what this test is about.
  EXPECT_EQ(text.Out.substr(text.Out.size() - names.size()), names) << text.Out;

  const test::ProgramRun json = test::RunXmcue({"info", "--json", song});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_NE(json.Out.find(",\"format\":\"IT\",\"tracker\":\"Impulse Tracker 2.14\","), std::string::npos) << json.Out;
  EXPECT_NE(
      json.Out.find("\"names\":[{\"instrument\":\"kick\",\"samples\":[]},{\"instrument\":\"snare\",\"samples\":[]}],"
                    "\"sample_names\":[\"kick\",\"snare\"],"
                    "\"message\":\"Greetings\\u000a\\u000acaf\u00e9 \u263a\",\"pass\":"),
      std::string::npos)
      << json.Out;
}

// Trackers wrote names in code page 437 (box drawing, accents, the glyphs of control bytes)
// and padded them with spaces; info shows them as that text, in UTF-8, without the padding.
TEST(InfoTest, ShowsNamesAsCodePage437TextWithoutTrailingSpaces) {
  test::TempFolder folder;
  tools::XmModule module = test::TuneModule();
  // The expected lines below give each byte's code page 437 glyph. The padding goes, but spaces
  // inside a name stay.
  module.Name = "\xc9\xcd\xbb caf\x82 \x01\x1b   ";
  module.Instruments[0].Name = "\x84\x94\x81  \x7f  ";
  // Quote, backslash, a tab and a space: the tab becomes a glyph, so JSON needs escapes only for
  // the quote and the backslash.
  module.Instruments[0].Samples[0].Name = "\"\\\t ";
  const std::string song = folder.Write("cp437.xm", tools::WriteXm(module).Bytes).string();

  const test::ProgramRun text = test::RunXmcue({"info", song});
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  EXPECT_NE(text.Out.find("Title         \u2554\u2550\u2557 caf\u00e9 \u263a\u2190\n"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("Instrument 1  \u00e4\u00f6\u00fc  \u2302\n  Sample 1    \"\\\u25cb\n"), std::string::npos)
      << text.Out;

  const test::ProgramRun json = test::RunXmcue({"info", "--json", song});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_NE(json.Out.find("\"title\":\"\u2554\u2550\u2557 caf\u00e9 \u263a\u2190\","), std::string::npos) << json.Out;
  EXPECT_NE(
      json.Out.find("\"names\":[{\"instrument\":\"\u00e4\u00f6\u00fc  \u2302\",\"samples\":[\"\\\"\\\\\u25cb\"]}]"),
      std::string::npos)
      << json.Out;
}

TEST(InfoTest, TellsWhereASongJumpsBack) {
  test::TempFolder folder;
  tools::XmModule module = test::TuneModule(8, {0, 1});
  // Pattern 1, row 7 (its last row), channel 1: XM effect B with parameter 1 jumps to order 1. The
  // pass stops after 16 rows, where play would repeat, and names the order and row it returns to.
  tools::CellAt(module, 1, 7, 1) = tools::XmCell{0, 0, 0, 0x0B, 1};  // back to order 1
  const std::string song = folder.Write("loop.xm", tools::WriteXm(module).Bytes).string();
  const test::ProgramRun json = test::RunXmcue({"info", "--json", song});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_NE(json.Out.find("\"pass\":{\"seconds\":1.000,\"frames\":48000,\"rows\":16,\"end\":\"repeat\","
                          "\"repeat_order\":1,\"repeat_row\":0}}\n"),
            std::string::npos)
      << json.Out;
  const test::ProgramRun text = test::RunXmcue({"info", song});
  EXPECT_NE(text.Out.find("then jumps back to order 1, row 0"), std::string::npos) << text.Out;
}

TEST(InfoTest, JsonStringsEscapeQuotesControlsAndBrokenUtf8) {
  // JsonString is called directly, without running the program.
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString("tab\tnew\nline\x7f"), "\"tab\\u0009new\\u000aline\\u007f\"");
  // Valid multi-byte UTF-8 is copied as it is, without escapes.
  EXPECT_EQ(JsonString("caf\xc3\xa9 \xe2\x99\xab"), "\"caf\xc3\xa9 \xe2\x99\xab\"");
  EXPECT_EQ(JsonString("bad \xff\xc3 end"), "\"bad \\ufffd\\ufffd end\"");
  EXPECT_EQ(JsonString("overlong \xc0\xaf"), "\"overlong \\ufffd\\ufffd\"");
}

}  // namespace
}  // namespace xmcue
