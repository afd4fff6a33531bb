// `xmcue info` end to end: every field as text and as one JSON object, and JSON strings that
// stay valid whatever bytes a file name holds.
#include "program/xmcue/info_command.h"

#include <gtest/gtest.h>

#include "cli_fixture.h"

namespace xmcue {
namespace {

TEST(InfoTest, ShowsEveryFieldAsTextAndAsJson) {
  test::TempFolder folder;
  tools::XmModule module = test::TuneModule(8, {0, 1, 0}, 1);
  module.Name = "Info \"test\" song";
  module.Flags = 0;  // Amiga frequencies
  module.Speed = 3;
  module.Tempo = 120;
  const std::string song = folder.Write("info.xm", tools::WriteXm(module).Bytes).string();

  const test::ProgramRun text = test::RunXmcue({"info", song});
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  EXPECT_EQ(text.Err, "");
  EXPECT_EQ(text.Out,
            "File          " + song + "\n"
            "Title         Info \"test\" song\n"
            "Channels      2\n"
            "Patterns      2\n"
            "Instruments   1\n"
            "Samples       1\n"
            "Song length   3 (restart at 1)\n"
            "Speed         3\n"
            "Tempo         120\n"
            "Frequencies   Amiga\n"
            "One pass      0:01 (1.500 s, 24 rows; ends at the end of the order list)\n");

  const test::ProgramRun json = test::RunXmcue({"info", "--json", song});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_EQ(json.Out, "{\"file\":\"" + song +
                          "\",\"title\":\"Info \\\"test\\\" song\",\"channels\":2,\"patterns\":2,\"instruments\":1,"
                          "\"samples\":1,\"song_length\":3,\"restart_position\":1,\"speed\":3,\"tempo\":120,"
                          "\"frequency_table\":\"amiga\",\"pass\":{\"seconds\":1.500,\"frames\":72000,\"rows\":24,"
                          "\"end\":\"order_list_end\"}}\n");
}

TEST(InfoTest, TellsWhereASongJumpsBack) {
  test::TempFolder folder;
  tools::XmModule module = test::TuneModule(8, {0, 1});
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
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString("tab\tnew\nline\x7f"), "\"tab\\u0009new\\u000aline\\u007f\"");
  EXPECT_EQ(JsonString("caf\xc3\xa9 \xe2\x99\xab"), "\"caf\xc3\xa9 \xe2\x99\xab\"");
  EXPECT_EQ(JsonString("bad \xff\xc3 end"), "\"bad \\ufffd\\ufffd end\"");
  EXPECT_EQ(JsonString("overlong \xc0\xaf"), "\"overlong \\ufffd\\ufffd\"");
}

}  // namespace
}  // namespace xmcue
