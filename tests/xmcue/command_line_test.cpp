// The command line: commands, files and options in every accepted form, and the one word that
// is named when something is not understood.
#include "program/xmcue/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace xmcue {
namespace {

// The words are copied into a static vector so the string_views handed to the parser stay valid
// after Parse returns; each call overwrites the words from the call before.
ParsedCommandLine Parse(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  static std::vector<std::string> kept;
  kept = words;
  std::vector<std::string_view> views(kept.begin(), kept.end());
  return ParseCommandLine(views);
}

TEST(CommandLineTest, ReadsCommandsFilesAndOptionsInAnyOrder) {
  // Files and options may be mixed in any order, and after "--" every word is a file, even one
  // that starts with dashes.
  const ParsedCommandLine play = Parse("play a.xm --loop --volume 12 b.xm --order=3 --paused -- --odd.xm");
  ASSERT_TRUE(play.Ok) << play.ErrorName << ": " << play.ErrorReason;
  EXPECT_EQ(play.Line.Command, CommandKind::kPlay);
  EXPECT_EQ(play.Line.Files, (std::vector<std::string>{"a.xm", "b.xm", "--odd.xm"}));
  EXPECT_TRUE(play.Line.Loop);
  EXPECT_TRUE(play.Line.Paused);
  EXPECT_EQ(play.Line.Volume, 12u);
  EXPECT_EQ(play.Line.Order, 3u);

  const ParsedCommandLine render = Parse("render -o out.wav song.xm --loops 3 --seconds=2.5 --volume=0");
  ASSERT_TRUE(render.Ok) << render.ErrorName << ": " << render.ErrorReason;
  EXPECT_EQ(render.Line.Command, CommandKind::kRender);
  EXPECT_EQ(render.Line.Output, "out.wav");
  EXPECT_EQ(render.Line.Files, std::vector<std::string>{"song.xm"});
  EXPECT_EQ(render.Line.Loops, 3u);
  // 2.5 seconds at the default rate of 48000 is 120000 frames.
  EXPECT_EQ(render.Line.Frames, 120000u);
  EXPECT_EQ(render.Line.Volume, 0u);
  EXPECT_FALSE(render.Line.Float);
  EXPECT_TRUE(Parse("render --float -o x.wav a.xm").Line.Float);
  EXPECT_EQ(Parse("render -o x.wav a.xm").Line.Format, std::nullopt);  // the output's name decides
  EXPECT_EQ(Parse("render -o x a.xm --format flac").Line.Format, RenderFormat::kFlac);
  EXPECT_EQ(Parse("render -o x a.xm --format=FLAC").Line.Format, RenderFormat::kFlac);
  EXPECT_EQ(Parse("render -o x a.xm --format Wav").Line.Format, RenderFormat::kWav);
  // Seconds count in frames at the output rate, whichever option comes first.
  EXPECT_EQ(Parse("render -o x.wav a.xm --seconds 2.5 --rate 44100").Line.Frames, 110250u);
  // Here --rate comes before --seconds, while the case above gives it after; both are converted at
  // the rate that was given.
  EXPECT_EQ(Parse("render -o x.wav a.xm --rate=8000 --seconds 0.5").Line.Rate, 8000u);
  // 0.5 seconds at 8000 frames a second is 4000 frames.
  EXPECT_EQ(Parse("render -o x.wav a.xm --rate=8000 --seconds 0.5").Line.Frames, 4000u);

  EXPECT_EQ(Parse("render a.xm b.xm -o out/ -j 3").Line.Files, (std::vector<std::string>{"a.xm", "b.xm"}));
  EXPECT_EQ(Parse("render a.xm b.xm -o out/ -j 3").Line.Jobs, 3u);
  // The value of -j may also be attached to the option, as in -j3.
  EXPECT_EQ(Parse("render a.xm b.xm -o out -j3").Line.Jobs, 3u);     // a folder may be named without the '/'
  EXPECT_EQ(Parse("render a.xm -o x.wav").Line.Jobs, std::nullopt);  // the machine's cores
  // "-o-" and "-o -" both name standard output, so "-" is taken as the value and not as an option.
  EXPECT_EQ(Parse("render song.xm -o-").Line.Output, "-");
  EXPECT_EQ(Parse("render song.xm -o -").Line.Output, "-");
  EXPECT_TRUE(Parse("info --json a.xm").Line.Json);
  EXPECT_TRUE(Parse("--help").Line.Help);
  EXPECT_TRUE(Parse("render --help").Line.Help);  // no output needed to ask for help
  EXPECT_EQ(Parse("render --help").Line.Command, CommandKind::kRender);
  // Help on a command, asked for in each of the usual ways.
  for (const char* words : {"play --help", "--help play", "help play", "-h play"}) {
    // Each of the four forms must parse as a help request for the play command.
    const ParsedCommandLine help = Parse(words);
    EXPECT_TRUE(help.Ok && help.Line.Help && help.Line.Command == CommandKind::kPlay) << words;
  }
  EXPECT_TRUE(Parse("help").Line.Help);
  // Asking for help without naming a command leaves the command as kNone.
  EXPECT_EQ(Parse("help").Line.Command, CommandKind::kNone);
  EXPECT_TRUE(Parse("--version").Line.Version);
  const ParsedCommandLine more = Parse("play --shuffle --playlist l.m3u --time 1:30 --device silent --loops 3 a.xm");
  ASSERT_TRUE(more.Ok) << more.ErrorName << ": " << more.ErrorReason;
  EXPECT_TRUE(more.Line.Shuffle);
  EXPECT_EQ(more.Line.Playlist, "l.m3u");
  // 1:30 reads as minutes:seconds, which is 90 s, and 90 × 48000 = 4320000 frames.
  EXPECT_EQ(more.Line.Frames, 90u * 48000u);
  EXPECT_EQ(more.Line.Device, "silent");
  EXPECT_EQ(more.Line.Loops, 3u);
  EXPECT_EQ(Parse("play --time 2.5 a.xm").Line.Frames, 120000u);
  // The seconds part may have a fraction: 0:01.5 is 1.5 s, which is 72000 frames at 48000.
  EXPECT_EQ(Parse("play --time=0:01.5 a.xm").Line.Frames, 72000u);
  // Minutes above 59 are accepted in the leading field, so 90:00 is 5400 s, while 1441:00 in the
  // cases below is refused.
  EXPECT_EQ(Parse("play --time 90:00 a.xm").Line.Frames, 5400u * 48000u);
  // Play without files is the command's own error, not the parser's.
  EXPECT_TRUE(Parse("play").Ok);
}

TEST(CommandLineTest, NamesWhatItDoesNotUnderstand) {
  struct Case {
    const char* line;
    const char* name;
    const char* reason_start;
  };
  // Each case gives the command line, the word expected in ErrorName, and only the start of
  // ErrorReason. A reason may go on past that start, as the full "from 0 to 25" volume message and
  // its shorter "-1" case show.
  const Case cases[] = {
      {"", "no command", "give play, render or info"},
      {"dance a.xm", "dance", "unknown command"},
      {"--frob", "--frob", "unknown option"},
      {"play --frob a.xm", "--frob", "not an option of play"},
      {"info --loops 2 a.xm", "--loops", "not an option of info"},
      {"play --loop --loops 2 a.xm", "--loops", "cannot be given with --loop"},
      {"play --time 0 a.xm", "--time", "'0' is not a duration"},
      {"play --time 1:60 a.xm", "--time", "'1:60' is not a duration"},
      {"play --time 1:5 a.xm", "--time", "'1:5' is not a duration"},
      {"play --time :30 a.xm", "--time", "':30' is not a duration"},
      {"play --time 1:-5 a.xm", "--time", "'1:-5' is not a duration"},
      {"play --time 1441:00 a.xm", "--time", "'1441:00' is not a duration"},
      {"render a.xm -o x.wav --time 3", "--time", "not an option of render"},
      {"render a.xm -o x.wav --shuffle", "--shuffle", "not an option of render"},
      {"play --device= a.xm", "--device", "needs a sound device name"},
      {"play --playlist= a.xm", "--playlist", "needs a file name"},
      {"info -o x a.xm", "-o", "not an option of info"},
      {"play --volume 26 a.xm", "--volume", "'26' is not a volume level from 0 to 25"},
      {"play --volume=-1 a.xm", "--volume", "'-1' is not a volume level"},
      {"play --volume", "--volume", "needs a value"},
      {"play --order x a.xm", "--order", "'x' is not an order position"},
      {"play --loop=yes a.xm", "--loop", "takes no value"},
      {"render a.xm -o x.wav --loops 0", "--loops", "'0' is not a number of passes"},
      {"render a.xm -o x.wav --loops 1001", "--loops", "'1001' is not a number of passes"},
      {"render a.xm -o x.wav --seconds 0", "--seconds", "'0' is not a number of seconds"},
      {"render a.xm -o x.wav --seconds 1e3", "--seconds", "'1e3' is not a number of seconds"},
      {"render a.xm -o x.wav --rate 7999", "--rate", "'7999' is not a rate from 8000 to 192000"},
      {"render a.xm -o x.wav --rate 192001", "--rate", "'192001' is not a rate"},
      {"play --rate 44100 a.xm", "--rate", "not an option of play"},
      {"play --float a.xm", "--float", "not an option of play"},
      {"render a.xm -o x.wav --float=yes", "--float", "takes no value"},
      {"render a.xm", "render", "no output given"},
      {"render a.xm b.xm -o -", "render", "standard output holds one file"},
      {"render a.xm -o x.wav -j 0", "-j", "'0' is not a number of songs at once from 1 to 1024"},
      {"render a.xm -o x.wav --jobs=1025", "--jobs", "'1025' is not a number of songs at once"},
      {"play a.xm -j 2", "-j", "not an option of play"},
      {"render a.xm --output=", "--output", "needs a file name"},
      {"render a.xm -o x --format mp3", "--format", "'mp3' is not an output format (wav or flac)"},
      {"render a.xm -o x --format", "--format", "needs a value"},
      {"play --format wav a.xm", "--format", "not an option of play"},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = Parse(c.line);
    // Every one of these lines must fail to parse.
    EXPECT_FALSE(parsed.Ok) << c.line;
    EXPECT_EQ(parsed.ErrorName, c.name) << c.line;
    // rfind with a position of 0 only looks for a match at the very start, so this checks that the
    // reason begins with `reason_start`.
    EXPECT_EQ(parsed.ErrorReason.rfind(c.reason_start, 0), 0u) << c.line << " -> " << parsed.ErrorReason;
  }
}

}  // namespace
}  // namespace xmcue
