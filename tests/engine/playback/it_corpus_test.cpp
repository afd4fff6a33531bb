// OpenMPT's IT test cases (../shared/corpus/it), each played and measured against what its
// description in README.txt says Impulse Tracker does. In most of them the left channel plays the
// test and the right one the right result, so the two must sound alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/playback/corpus_measures.h"

namespace player::test {
namespace {

// The cases sit in the "it" folder of the corpus directory that the build passes in as
// XMCUE_CORPUS_DIR.
const std::filesystem::path kCases = std::filesystem::path(XMCUE_CORPUS_DIR) / "it";

// Most cases use this check, which compares the levels of channels 1 and 2 with a bound of 0.99.
// The string it returns is only printed; any failure comes from the EXPECT inside the helper.
std::string ChannelsAlike(const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.99); }

// Each entry gives a file, the expectation that the scoped trace shows, and a check that runs on
// the played file and returns a line of results.
const CorpusCase kCorpus[] = {
    {"DoubleSlide.it", "tone portamentos in both columns slide as Impulse Tracker's: channels 1 and 2 sound alike",
     ChannelsAlike},
    {"DoubleSlideCompatGxx.it", "the same with Gxx's memory kept apart: channels 1 and 2 sound alike", ChannelsAlike},
    {"FineVolColSlide.it", "the volume column's fine slides run once a row, not on its repeats: channels 1 and 2 alike",
     ChannelsAlike},
    {"PatternDelays.it",
     "a row's tick delays add up and only its first row delay counts, SE0 too: channels 1 and 2 sound alike",
     [](const Played& played) {
       // This is the length of one pass in seconds. For example, a pass of 96000 frames would
       // print 2.000 s if kOutputRate were 48000.
       const double seconds = static_cast<double>(played.pass.Frames) / kOutputRate;
       return ChannelsAlike(played) + Show("; a pass of %.3f s", seconds);
     }},
    {"PatternDelay-NoteDelay.it", "a delayed note starts again on each repeat of its row: channels 1 and 2 alike",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.95); }},
    {"PortaCutCompat.it", "a tone portamento after a note cut: channels 1 and 2 sound alike", ChannelsAlike},
    {"empty_sample_offset.it", "an offset beside a note without a sample is ignored: channels 1 and 2 sound alike",
     ChannelsAlike},
    {"freqreset-noins.it", "a note without an instrument number plays from its own pitch: channels 1 and 2 alike",
     ChannelsAlike},
    {"porta-offset.it", "an offset beside a tone portamento moves the sounding note: channels 1 and 2 sound alike",
     ChannelsAlike},
    {"s7xinsnum.it", "S7x's new-note action stays through an instrument number: channels 1 and 2 sound alike",
     ChannelsAlike},
    {"SampleNumberChange.it", "in sample mode a missing sample number cuts the note: channels 1 and 2 sound alike",
     [](const Played& played) { return ExpectLevelsAgree(played.bytes, 1, 2, 0.95); }},
};

// All cases run inside one test. The trace of each case tells which file a failure belongs to.
TEST(ItCorpus, TestCasesPlayAsTheirDescriptionsSay) {
  // Without the corpus, the whole test is skipped instead of failing.
  if (!std::filesystem::is_directory(kCases)) GTEST_SKIP() << "no IT test cases in " << kCases;
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.expectation);
    const Played played = Read(kCases, c.file);
    // A case whose file gives no rows is passed over with no check and no output.
    if (played.rows.empty()) continue;
    // Every file here must load under Impulse Tracker's rules.
    EXPECT_NE(played.rules & kImpulseTrackerRules, 0);
    // The file name is padded to 38 columns so that the printed results line up as a table.
    std::printf("%-38s %s\n", c.file, c.check(played).c_str());
  }
}

}  // namespace
}  // namespace player::test
