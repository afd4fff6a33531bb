// Songs opened through the C operations: the same sound as the player's blocks whatever the
// buffer sizes, songs side by side on threads, exact seeking, the endings, muting, what a song
// tells about itself, and every bad argument refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/formats/module_loader.h"
#include "engine/device/player.h"
#include "engine/model/xm_format.h"
#include "engine/song_api/xmcue.h"
#include "engine/playable_module.h"
#include "support/block_render.h"
#include "tools/it_writer.h"
#include "tools/s3m_writer.h"
#include "tools/xm_writer.h"

namespace player {
namespace {

// The corpus songs the player opens, with their bytes: XM, MOD, S3M and IT files, but for one the
// player refuses (a packed MOD).
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> CorpusSongs() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> songs;
  const std::filesystem::path folder = std::filesystem::path(XMCUE_CORPUS_DIR) / "songs";
  if (!std::filesystem::is_directory(folder)) return songs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    XmcueSong* song = XmcueOpenMemory(bytes.data(), bytes.size(), nullptr, nullptr);
    if (song == nullptr) continue;
    XmcueClose(song);
    songs.emplace_back(entry.path().filename().string(), std::move(bytes));
  }
  std::sort(songs.begin(), songs.end());
  return songs;
}

struct SongCloser {
  void operator()(XmcueSong* song) const { XmcueClose(song); }
};
using SongPtr = std::unique_ptr<XmcueSong, SongCloser>;

SongPtr OpenBytes(const std::vector<std::uint8_t>& bytes, const XmcueOptions* options = nullptr) {
  XmcueError error{};
  SongPtr song(XmcueOpenMemory(bytes.data(), bytes.size(), options, &error));
  EXPECT_NE(song, nullptr) << error.Text;
  return song;
}

// Renders `frames` frames in calls of `chunk` frames; fewer when the song ends.
std::vector<std::int16_t> Render16(XmcueSong* song, std::uint64_t frames, std::int32_t chunk = 1024) {
  std::vector<std::int16_t> out(2 * frames);
  std::uint64_t done = 0;
  while (done < frames) {
    const auto want = static_cast<std::int32_t>(std::min<std::uint64_t>(chunk, frames - done));
    const std::int32_t got = XmcueRender16(song, out.data() + 2 * done, want);
    EXPECT_GE(got, 0);
    if (got <= 0) break;
    done += static_cast<std::uint64_t>(got);
  }
  out.resize(2 * done);
  return out;
}

std::vector<std::int16_t> OfflineFrames(const std::vector<std::uint8_t>& bytes, std::uint32_t blocks,
                                        std::uint32_t flags = 0) {
  ::test::BlockRender render;
  EXPECT_TRUE(render.Load(bytes.data(), bytes.size(), MusicFromMemory | flags));
  std::vector<std::int16_t> out;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    const std::span<const std::uint8_t> block = render.NextBlock();
    for (std::size_t at = 0; at < block.size(); at += 2) {
      out.push_back(static_cast<std::int16_t>(block[at] | block[at + 1] << 8));
    }
  }
  return out;
}

TEST(SongApi, DefaultOptionsGiveThePlayersBlocksInAnyCallSizes) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes(16, {0, 1, 0}, 3, 200);
  const std::vector<std::int16_t> expected = OfflineFrames(bytes, 40);
  for (const std::int32_t chunk : {1024, 1, 333, 4096}) {
    SongPtr song = OpenBytes(bytes);
    EXPECT_EQ(Render16(song.get(), 40 * 1024, chunk), expected) << "calls of " << chunk << " frames";
  }
}

TEST(SongApi, CorpusSongsSoundAsThePlayersBlocks) {
  const auto songs = CorpusSongs();
  if (songs.empty()) GTEST_SKIP() << "no corpus songs in " << XMCUE_CORPUS_DIR;
  for (const auto& [name, bytes] : songs) {
    const std::vector<std::int16_t> expected = OfflineFrames(bytes, 600);
    SongPtr song = OpenBytes(bytes);
    EXPECT_EQ(Render16(song.get(), 600 * 1024, 441), expected) << name;
    // Back to a time from the start again: the song as it played there.
    constexpr std::uint64_t kFrame = 5 * 48000 + 17;
    ASSERT_EQ(XmcueSeekFrame(song.get(), kFrame), XmcueOk);
    const std::vector<std::int16_t> again = Render16(song.get(), 48000, 1000);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), expected.begin() + 2 * kFrame)) << name;
  }
}

TEST(SongApi, FloatIsTheSixteenBitSoundBeforeRounding) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes();
  SongPtr whole = OpenBytes(bytes);
  SongPtr floats = OpenBytes(bytes);
  const std::vector<std::int16_t> ints = Render16(whole.get(), 20000);
  std::vector<float> out(2 * 20000);
  ASSERT_EQ(XmcueRenderFloat(floats.get(), out.data(), 20000), 20000);
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_LE(std::abs(out[i]), 1.0f);
    ASSERT_NEAR(out[i] * 32768.0f, ints[i], 1.0f) << "value " << i;
  }
}

TEST(SongApi, SongsOnTwoThreadsSoundAsEachAlone) {
  const std::vector<std::uint8_t> first = test::PlayableBytes(16, {0, 1}, 6, 125);
  const std::vector<std::uint8_t> second = test::PlayableBytes(8, {1, 0, 1}, 2, 90);
  const std::vector<std::int16_t> first_alone = Render16(OpenBytes(first).get(), 200000);
  const std::vector<std::int16_t> second_alone = Render16(OpenBytes(second).get(), 200000);
  std::vector<std::int16_t> first_side;
  std::vector<std::int16_t> second_side;
  SongPtr a = OpenBytes(first);
  SongPtr b = OpenBytes(second);
  std::thread one([&] { first_side = Render16(a.get(), 200000, 700); });
  std::thread two([&] { second_side = Render16(b.get(), 200000, 511); });
  one.join();
  two.join();
  EXPECT_EQ(first_side, first_alone);
  EXPECT_EQ(second_side, second_alone);
}

TEST(SongApi, SeekingToAFrameEqualsRenderingThatFar) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes(16, {0, 1, 0}, 4, 150);
  const std::vector<std::int16_t> all = Render16(OpenBytes(bytes).get(), 150000);
  SongPtr song = OpenBytes(bytes);
  // Forward from the start, forward from a point, and back again.
  for (const std::uint64_t frame : {0ull, 12345ull, 99999ull, 1ull, 70000ull}) {
    ASSERT_EQ(XmcueSeekFrame(song.get(), frame), XmcueOk);
    const std::vector<std::int16_t> after = Render16(song.get(), 20000, 777);
    const std::vector<std::int16_t> expected(all.begin() + static_cast<std::ptrdiff_t>(2 * frame),
                                             all.begin() + static_cast<std::ptrdiff_t>(2 * (frame + 20000)));
    EXPECT_EQ(after, expected) << "seek to " << frame;
    XmcueState state{};
    ASSERT_EQ(XmcueGetState(song.get(), &state), XmcueOk);
    EXPECT_EQ(state.Frame, frame + 20000);
  }
}

// A delayed row of an S3M lasts as its tick delays make each of its plays: a seek that lands in
// one, from a checkpoint kept inside it, goes on as straight playing does.
TEST(SongApi, FrameSeeksLandExactlyInsideDelayedRows) {
  tools::S3mModule module;
  tools::S3mSample sample;
  for (int i = 0; i < 64; ++i) sample.Frames.push_back(static_cast<std::int16_t>(i < 32 ? 8000 : -8000));
  sample.Loop = true;
  sample.LoopEnd = 64;
  module.Instruments.push_back(sample);
  module.Tempo = 250;
  for (int row = 0; row < 64; ++row) {
    // Every row an arpeggio, whose note follows the tick; tick delays of 1 and 4 by turns on one
    // channel, and a row delay on another.
    tools::CellAt(module, 0, row, 0) = {.Note = tools::S3mNote(4, 0), .Instrument = 1, .Effect = 10, .Parameter = 0x47};
    tools::CellAt(module, 0, row, 1) = {.Effect = 19,
                                        .Parameter = static_cast<std::uint8_t>(row % 2 == 0 ? 0x61 : 0x64)};
    tools::CellAt(module, 0, row, 2) = {.Effect = 19, .Parameter = 0xE1};
  }
  const std::vector<std::uint8_t> bytes = tools::WriteS3m(module).Bytes;
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = 8000;
  constexpr std::uint64_t kFrames = 30 * 8000;
  const std::vector<std::int16_t> all = Render16(OpenBytes(bytes, &options).get(), kFrames + 2000);
  SongPtr song = OpenBytes(bytes, &options);
  Render16(song.get(), kFrames, 777);
  for (const std::uint64_t frame :
       {std::uint64_t{4 * 8000 + 7}, std::uint64_t{8 * 8000 + 100}, std::uint64_t{12 * 8000 + 33},
        std::uint64_t{17 * 8000 + 1}, std::uint64_t{21 * 8000 + 501}}) {
    ASSERT_EQ(XmcueSeekFrame(song.get(), frame), XmcueOk);
    const std::vector<std::int16_t> after = Render16(song.get(), 2000, 500);
    EXPECT_EQ(after, std::vector<std::int16_t>(all.begin() + static_cast<std::ptrdiff_t>(2 * frame),
                                               all.begin() + static_cast<std::ptrdiff_t>(2 * (frame + 2000))))
        << "seek to " << frame;
  }
}

// Frame seeks go on from checkpoints the song kept where it played straight from its start;
// they land exactly, also once the checkpoints have been thinned out, and after a mute, whose
// song differs from the one the checkpoints hold.
TEST(SongApi, FrameSeeksFromCheckpointsAreExact) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes(64, {0, 1, 0, 1}, 5, 97);
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = 8000;
  constexpr std::uint64_t kInterval = 4 * 8000;      // a checkpoint every four seconds, at first
  constexpr std::uint64_t kFrames = 70 * kInterval;  // past the 64th, which thins them out
  const std::vector<std::int16_t> all = Render16(OpenBytes(bytes, &options).get(), kFrames + 4000);
  SongPtr song = OpenBytes(bytes, &options);
  Render16(song.get(), kFrames, 777);
  const auto expect_at = [&](std::uint64_t frame, const char* what) {
    ASSERT_EQ(XmcueSeekFrame(song.get(), frame), XmcueOk);
    const std::vector<std::int16_t> after = Render16(song.get(), 3000, 1000);
    ASSERT_EQ(after, std::vector<std::int16_t>(all.begin() + static_cast<std::ptrdiff_t>(2 * frame),
                                               all.begin() + static_cast<std::ptrdiff_t>(2 * (frame + 3000))))
        << what << " " << frame;
  };
  for (const std::uint64_t frame : {3 * kInterval, 8 * kInterval + 5, 2 * kInterval - 1, 67 * kInterval + 999,
                                    41 * kInterval, std::uint64_t{12345}}) {
    expect_at(frame, "seek to");
  }
  XmcueMuteChannel(song.get(), 0, 1);
  XmcueMuteChannel(song.get(), 0, 0);
  expect_at(50 * kInterval + 1, "after a mute, seek to");
}

TEST(SongApi, EndingsStopAfterTheirPasses) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes(16, {0, 1}, 3, 125);
  SongPtr probe = OpenBytes(bytes);
  XmcueInfo info{};
  ASSERT_EQ(XmcueGetInfo(probe.get(), &info), XmcueOk);
  ASSERT_EQ(info.PassEnd, std::uint32_t{XmcueEndsAtOrderListEnd});
  const std::vector<std::int16_t> looping = Render16(probe.get(), 3 * info.PassFrames);

  for (const std::uint32_t passes : {1u, 2u}) {
    XmcueOptions options = XmcueDefaultOptions();
    options.Ending = XmcueStop;
    options.Passes = passes;
    SongPtr song = OpenBytes(bytes, &options);
    const std::vector<std::int16_t> out = Render16(song.get(), 10 * info.PassFrames, 1000);
    const std::uint64_t frames = info.PassFrames + (passes - 1) * info.RepeatFrames;
    ASSERT_EQ(out.size(), 2 * frames) << passes << " passes";
    EXPECT_TRUE(std::equal(out.begin(), out.end(), looping.begin()));
    std::int16_t frame[2];
    EXPECT_EQ(XmcueRender16(song.get(), frame, 1), 0);
    XmcueState state{};
    XmcueGetState(song.get(), &state);
    EXPECT_EQ(state.Ended, 1u);
  }

  XmcueOptions ring = XmcueDefaultOptions();
  ring.Ending = XmcueRingOut;
  SongPtr song = OpenBytes(bytes, &ring);
  const std::vector<std::int16_t> out = Render16(song.get(), 10 * info.PassFrames);
  // The pass as it plays, then the last notes for at most three seconds.
  ASSERT_GT(out.size(), 2 * info.PassFrames);
  EXPECT_LE(out.size(), 2 * (info.PassFrames + 3 * 48000));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * info.PassFrames), looping.begin()));
}

// Nothing is mixed ahead: what a call changes is heard from the very next frame.
TEST(SongApi, ChangesAreHeardFromTheNextFrame) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes(16, {0, 1}, 3, 125);
  SongPtr song = OpenBytes(bytes);
  Render16(song.get(), 5000, 700);
  ASSERT_EQ(XmcueSetVolume(song.get(), 0), XmcueOk);
  const std::vector<std::int16_t> silent = Render16(song.get(), 3000, 1000);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t v) { return v == 0; }));
  std::vector<float> floats(2 * 500);
  ASSERT_EQ(XmcueRenderFloat(song.get(), floats.data(), 500), 500);
  EXPECT_TRUE(std::all_of(floats.begin(), floats.end(), [](float v) { return v == 0.0f; }));
}

// A pass ends where the music does, however the song got there; the passes keep their count
// across row seeks, and an ending set late says at once what happens.
TEST(SongApi, EndingsFollowTheMusic) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes(16, {0, 1, 0}, 3, 125);
  SongPtr probe = OpenBytes(bytes);
  XmcueInfo info{};
  ASSERT_EQ(XmcueGetInfo(probe.get(), &info), XmcueOk);
  const std::uint64_t row_frames = 3 * 960;
  ASSERT_EQ(XmcueRowFrame(probe.get(), 2, 0), static_cast<std::int64_t>(32 * row_frames));
  ASSERT_EQ(info.PassFrames, 48 * row_frames);
  XmcueOptions stop = XmcueDefaultOptions();
  stop.Ending = XmcueStop;
  {
    // A seek to the last order position ends at the end of its pattern.
    SongPtr song = OpenBytes(bytes, &stop);
    Render16(song.get(), 1000);
    ASSERT_EQ(XmcueSeekRow(song.get(), 2, 4), XmcueOk);
    EXPECT_EQ(Render16(song.get(), info.PassFrames).size(), 2 * 12 * row_frames);
    // An ended song plays again from a row seek, to the next end.
    ASSERT_EQ(XmcueSeekRow(song.get(), 1, 0), XmcueOk);
    EXPECT_EQ(Render16(song.get(), info.PassFrames).size(), 2 * 32 * row_frames);
  }
  {
    // Loop set just before the end: the song plays on.
    SongPtr song = OpenBytes(bytes, &stop);
    Render16(song.get(), info.PassFrames - 10);
    ASSERT_EQ(XmcueSetEnding(song.get(), XmcueLoop, 1), XmcueOk);
    EXPECT_EQ(Render16(song.get(), 5000).size(), 2u * 5000);
  }
  {
    // Stop after one pass, set once the song has played it: the song ends at once.
    SongPtr song = OpenBytes(bytes);
    Render16(song.get(), info.PassFrames + 700);
    ASSERT_EQ(XmcueSetEnding(song.get(), XmcueStop, 1), XmcueOk);
    std::int16_t frame[2];
    EXPECT_EQ(XmcueRender16(song.get(), frame, 1), 0);
    XmcueState state{};
    ASSERT_EQ(XmcueGetState(song.get(), &state), XmcueOk);
    EXPECT_EQ(state.Passes, 1u);
  }
  {
    // Loop during the ring-out: the song plays on with its notes.
    XmcueOptions ring = XmcueDefaultOptions();
    ring.Ending = XmcueRingOut;
    SongPtr song = OpenBytes(bytes, &ring);
    Render16(song.get(), info.PassFrames + 100);
    XmcueState state{};
    ASSERT_EQ(XmcueGetState(song.get(), &state), XmcueOk);
    ASSERT_EQ(state.RingingOut, 1u);
    ASSERT_EQ(XmcueSetEnding(song.get(), XmcueLoop, 1), XmcueOk);
    EXPECT_EQ(Render16(song.get(), 4 * 48000).size(), 2u * 4 * 48000);
  }
}

// A row that the first pass never plays has no frame: the break on order 1's first row skips
// the rest of its pattern.
TEST(SongApi, ARowTheFirstPassNeverPlaysHasNoFrame) {
  tools::XmModule module = test::PlayableModule(16, {0, 1});
  tools::CellAt(module, 1, 0, 1) = {0, 0, 0, kPatternBreak, 0x08};
  SongPtr song = OpenBytes(tools::WriteXm(module).Bytes);
  EXPECT_GE(XmcueRowFrame(song.get(), 1, 0), 0);
  EXPECT_EQ(XmcueRowFrame(song.get(), 1, 5), XmcueNotPlayed);
  EXPECT_EQ(XmcueRowFrame(song.get(), 1, 16), XmcueBadArgument);
}

// Where the sound has not died away, the ring-out ends at its bound, faded to silence.
TEST(SongApi, ARingOutEndsAtItsBoundFadedOut) {
  // One long looping note that never dies away.
  tools::XmModule module = test::PlayableModule(16, {0}, 3, 125);
  XmcueOptions ring = XmcueDefaultOptions();
  ring.Ending = XmcueRingOut;
  SongPtr song = OpenBytes(tools::WriteXm(module).Bytes, &ring);
  XmcueInfo info{};
  ASSERT_EQ(XmcueGetInfo(song.get(), &info), XmcueOk);
  const std::vector<std::int16_t> out = Render16(song.get(), 10 * 48000, 999);
  if (out.size() == 2 * (info.PassFrames + 3 * 48000)) {
    EXPECT_EQ(out[out.size() - 2], 0);
    EXPECT_EQ(out[out.size() - 1], 0);
  } else {
    EXPECT_LT(out.size(), 2 * (info.PassFrames + 3 * 48000));
  }
}

// A row seek where the song is about to start that row anyway changes nothing: the frames after
// it are those of the song played straight on, for every row of the first order position.
TEST(SongApi, ARowSeekIsExactWhereTheSongWouldBe) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> songs = CorpusSongs();
  songs.emplace_back("playable", test::PlayableBytes(16, {0, 1, 0}, 3, 133));
  constexpr std::uint64_t kAfter = 6000;
  for (const auto& [name, bytes] : songs) {
    SongPtr straight = OpenBytes(bytes);
    SongPtr seeking = OpenBytes(bytes);
    const std::int32_t rows =
        XmcuePatternRows(straight.get(), static_cast<std::uint32_t>(XmcueOrderPattern(straight.get(), 0)));
    std::uint64_t done = 0;
    for (std::int32_t row = 0; row < rows; ++row) {
      const std::int64_t at = XmcueRowFrame(straight.get(), 0, static_cast<std::uint32_t>(row));
      if (at < 0 || static_cast<std::uint64_t>(at) < done) continue;
      // Both reach the row's start in calls of 1024 frames, as a player would.
      Render16(straight.get(), static_cast<std::uint64_t>(at) - done);
      Render16(seeking.get(), static_cast<std::uint64_t>(at) - done);
      ASSERT_EQ(XmcueSeekRow(seeking.get(), 0, static_cast<std::uint32_t>(row)), XmcueOk);
      const std::vector<std::int16_t> expected = Render16(straight.get(), kAfter);
      ASSERT_EQ(Render16(seeking.get(), kAfter), expected) << name << ": row " << row;
      done = static_cast<std::uint64_t>(at) + kAfter;
    }
  }
}

// A frame seek counts from the song's start whatever came before; far past the end of a song
// that loops for ever it returns at once.
TEST(SongApi, AFrameSeekCountsFromTheStartWhateverCameBefore) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes(16, {0, 1, 0}, 4, 150);
  const std::vector<std::int16_t> all = Render16(OpenBytes(bytes).get(), 60000);
  SongPtr song = OpenBytes(bytes);
  ASSERT_EQ(XmcueSeekRow(song.get(), 2, 3), XmcueOk);
  Render16(song.get(), 100);
  ASSERT_EQ(XmcueSeekFrame(song.get(), 30000), XmcueOk);
  EXPECT_EQ(Render16(song.get(), 30000), std::vector<std::int16_t>(all.begin() + 2 * 30000, all.end()));
  ASSERT_EQ(XmcueSeekFrame(song.get(), UINT64_MAX), XmcueOk);
  EXPECT_EQ(Render16(song.get(), 1000).size(), 2u * 1000);
  XmcueState state{};
  ASSERT_EQ(XmcueGetState(song.get(), &state), XmcueOk);
  EXPECT_EQ(state.Frame, UINT64_MAX + 1000ull);
}

// Tempos up to 65535 at the lowest rate: ticks shorter than a frame, and rendering goes on.
TEST(SongApi, RenderingAdvancesAtAnyTempoAndRate) {
  tools::XmModule module = test::PlayableModule(16, {0, 1});
  module.Tempo = 65535;
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = 8000;
  options.Ending = XmcueStop;
  SongPtr song = OpenBytes(tools::WriteXm(module).Bytes, &options);
  XmcueInfo info{};
  ASSERT_EQ(XmcueGetInfo(song.get(), &info), XmcueOk);
  EXPECT_GT(info.PassFrames, 0u);
  EXPECT_EQ(Render16(song.get(), 100000).size(), 2 * info.PassFrames);
}

TEST(SongApi, AMutedChannelFallsSilentAndComesBack) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes();
  SongPtr song = OpenBytes(bytes);
  Render16(song.get(), 4096);
  for (std::uint32_t c = 0; c < 2; ++c) ASSERT_EQ(XmcueMuteChannel(song.get(), c, 1), XmcueOk);
  Render16(song.get(), 4096);  // a tick for the mute, and the glide to silence
  const std::vector<std::int16_t> muted = Render16(song.get(), 8192);
  EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](std::int16_t v) { return v == 0; }));
  XmcueChannelState channel{};
  ASSERT_EQ(XmcueGetChannel(song.get(), 0, &channel), XmcueOk);
  EXPECT_EQ(channel.Muted, 1u);
  for (std::uint32_t c = 0; c < 2; ++c) ASSERT_EQ(XmcueMuteChannel(song.get(), c, 0), XmcueOk);
  Render16(song.get(), 4096);
  const std::vector<std::int16_t> back = Render16(song.get(), 8192);
  EXPECT_TRUE(std::any_of(back.begin(), back.end(), [](std::int16_t v) { return v != 0; }));
}

TEST(SongApi, TellsWhatItHoldsAndWhereItIs) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes(16, {0, 1}, 6, 125);
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = 44100;
  SongPtr song = OpenBytes(bytes, &options);
  XmcueInfo info{};
  ASSERT_EQ(XmcueGetInfo(song.get(), &info), XmcueOk);
  EXPECT_EQ(info.Channels, 2u);
  EXPECT_EQ(info.SongLength, 2u);
  EXPECT_EQ(info.Rate, 44100u);
  EXPECT_EQ(info.Speed, 6u);
  EXPECT_EQ(info.Tempo, 125u);
  // 32 rows of 6 ticks of 44100 x 5 / 2 / 125 frames.
  EXPECT_EQ(info.PassFrames, 32u * 6u * 882u);
  EXPECT_EQ(XmcueOrderPattern(song.get(), 1), 1);
  EXPECT_EQ(XmcuePatternRows(song.get(), 0), 16);
  XmcueCell cell{};
  ASSERT_EQ(XmcueGetCell(song.get(), 0, 0, 0, &cell), XmcueOk);
  EXPECT_NE(cell.Note, 0);

  Render16(song.get(), 16 * 6 * 882 + 10);
  XmcueState state{};
  ASSERT_EQ(XmcueGetState(song.get(), &state), XmcueOk);
  EXPECT_EQ(state.Order, 1u);
  EXPECT_LE(state.Row, 1u);
  EXPECT_EQ(state.Speed, 6u);
  EXPECT_EQ(state.Tempo, 125u);
  EXPECT_EQ(state.Milliseconds, (16u * 6u * 882u + 10u) * 1000u / 44100u);

  ASSERT_EQ(XmcueSeekRow(song.get(), 0, 8), XmcueOk);
  Render16(song.get(), 10);
  ASSERT_EQ(XmcueGetState(song.get(), &state), XmcueOk);
  EXPECT_EQ(state.Order, 0u);
  EXPECT_EQ(state.Row, 8u);
}

TEST(SongApi, GivesTheNamesAsStored) {
  tools::XmModule module = test::PlayableModule();
  module.Name = "caf\x82 title  ";
  module.Tracker = "Some Tracker";
  module.Instruments[0].Name = "lead \x01";
  module.Instruments[0].Samples[0].Name = "sample one";
  const std::vector<std::uint8_t> bytes = tools::WriteXm(module).Bytes;
  SongPtr song = OpenBytes(bytes);
  XmcueInfo info{};
  ASSERT_EQ(XmcueGetInfo(song.get(), &info), XmcueOk);
  EXPECT_STREQ(info.Title, "caf\x82 title  ");
  EXPECT_STREQ(info.Tracker, "Some Tracker");
  EXPECT_STREQ(XmcueInstrumentName(song.get(), 1), "lead \x01");
  EXPECT_EQ(XmcueSampleCount(song.get(), 1), 1u);
  EXPECT_STREQ(XmcueSampleName(song.get(), 1, 1), "sample one");
  EXPECT_STREQ(XmcueTitle(song.get()), "caf\x82 title  ");
  EXPECT_EQ(XmcueTitle(nullptr), nullptr);
  EXPECT_STREQ(XmcueMessage(song.get()), "");
  EXPECT_EQ(XmcueMessage(nullptr), nullptr);
}

// An S3M keeps names of 28 bytes: the title whole through XmcueTitle and cut to 20 in the info,
// an instrument's name whole; and it says it is an S3M, with how many AdLib instruments.
TEST(SongApi, GivesAnS3msLongNamesWholeAndItsFormat) {
  tools::S3mModule module;
  module.Title = "a title of twenty-eight byte";
  tools::S3mSample sample;
  sample.Name = "an instrument name of 28 byt";
  sample.Frames.assign(64, 1000);
  module.Instruments.push_back(sample);
  module.Instruments.push_back(tools::S3mAdlib{});
  tools::CellAt(module, 0, 0, 0) = {.Note = tools::S3mNote(4, 0), .Instrument = 1};
  const std::vector<std::uint8_t> bytes = tools::WriteS3m(module).Bytes;
  SongPtr song = OpenBytes(bytes);
  XmcueInfo info{};
  ASSERT_EQ(XmcueGetInfo(song.get(), &info), XmcueOk);
  EXPECT_STREQ(XmcueTitle(song.get()), "a title of twenty-eight byte");
  EXPECT_STREQ(info.Title, "a title of twenty-ei");
  EXPECT_STREQ(XmcueInstrumentName(song.get(), 1), "an instrument name of 28 byt");
  EXPECT_EQ(info.Format, XmcueFormatS3m);
  EXPECT_STREQ(XmcueFormatName(info.Format), "S3M");
  EXPECT_EQ(info.SynthInstruments, 1u);
}

// An IT says it is one and which tracker saved it, gives its song message with the file's
// carriage returns as line ends, and keeps its own numbers in its cells: notes up to 120, its
// note cut, and an empty volume column as XmcueItNoVolume, also in a pattern the file leaves out.
TEST(SongApi, GivesAnItsMessageFormatAndCells) {
  tools::ItModule module;
  module.Message = "first line\r\rthird \x82\r";
  module.Orders = {0, 1, tools::kItOrderEnd};
  tools::ItSample sample;
  sample.Frames.assign(64, 1000);
  module.Samples.push_back(sample);
  tools::ItCell& note = tools::CellAt(module, 0, 0, 0);
  note.Note = tools::ItNote(9, 11);
  note.Instrument = 1;
  note.VolumePan = 160;
  tools::ItCell& cut = tools::CellAt(module, 0, 1, 0);
  cut.Note = tools::kItNoteCut;
  cut.Command = 19;  // SD1
  cut.Parameter = 0xD1;
  module.Patterns.resize(2);
  module.Patterns[1].ZeroPointer = true;
  SongPtr song = OpenBytes(tools::WriteIt(module).Bytes);
  ASSERT_NE(song, nullptr);
  XmcueInfo info{};
  ASSERT_EQ(XmcueGetInfo(song.get(), &info), XmcueOk);
  EXPECT_EQ(info.Format, XmcueFormatIt);
  EXPECT_STREQ(XmcueFormatName(info.Format), "IT");
  EXPECT_STREQ(info.Tracker, "Impulse Tracker 2.14");
  EXPECT_STREQ(XmcueMessage(song.get()), "first line\n\nthird \x82\n");

  struct Case {
    std::uint32_t pattern, row;
    XmcueCell cell;
  };
  const Case cases[] = {
      {0, 0, {120, 1, 160, 0, 0}},
      {0, 1, {XmcueItNoteCut, 0, XmcueItNoVolume, 19, 0xD1}},
      {0, 2, {0, 0, XmcueItNoVolume, 0, 0}},
      {1, 0, {0, 0, XmcueItNoVolume, 0, 0}},
  };
  for (const Case& c : cases) {
    XmcueCell cell{};
    ASSERT_EQ(XmcueGetCell(song.get(), c.pattern, c.row, 0, &cell), XmcueOk);
    EXPECT_EQ(std::vector<int>({cell.Note, cell.Instrument, cell.Volume, cell.Effect, cell.Parameter}),
              std::vector<int>({c.cell.Note, c.cell.Instrument, c.cell.Volume, c.cell.Effect, c.cell.Parameter}))
        << "pattern " << c.pattern << ", row " << c.row;
  }
}

TEST(SongApi, BadArgumentsAreRefused) {
  const std::vector<std::uint8_t> bytes = test::PlayableBytes();
  SongPtr song = OpenBytes(bytes);
  std::int16_t frames[4];
  float floats[4];
  XmcueState state;
  XmcueInfo info;
  XmcueChannelState channel;
  XmcueCell cell;
  EXPECT_EQ(XmcueRender16(nullptr, frames, 1), XmcueBadArgument);
  EXPECT_EQ(XmcueRender16(song.get(), nullptr, 1), XmcueBadArgument);
  EXPECT_EQ(XmcueRender16(song.get(), frames, -1), XmcueBadArgument);
  EXPECT_EQ(XmcueRenderFloat(nullptr, floats, 1), XmcueBadArgument);
  EXPECT_EQ(XmcueRenderFloat(song.get(), nullptr, 1), XmcueBadArgument);
  EXPECT_EQ(XmcueSeekFrame(nullptr, 0), XmcueBadArgument);
  EXPECT_EQ(XmcueSeekRow(song.get(), 2, 0), XmcueBadArgument);
  EXPECT_EQ(XmcueSeekRow(song.get(), 0, 16), XmcueBadArgument);
  EXPECT_EQ(XmcueRowFrame(song.get(), 0, 16), XmcueBadArgument);
  EXPECT_EQ(XmcueRowFrame(nullptr, 0, 0), XmcueBadArgument);
  EXPECT_EQ(XmcueSetVolume(song.get(), 26), XmcueBadArgument);
  EXPECT_EQ(XmcueSetEnding(song.get(), 3, 1), XmcueBadArgument);
  EXPECT_EQ(XmcueSetEnding(song.get(), XmcueStop, 0), XmcueBadArgument);
  EXPECT_EQ(XmcueMuteChannel(song.get(), 2, 1), XmcueBadArgument);
  EXPECT_EQ(XmcueMuteChannel(song.get(), 0, 2), XmcueBadArgument);
  EXPECT_EQ(XmcueGetInfo(song.get(), nullptr), XmcueBadArgument);
  EXPECT_EQ(XmcueGetInfo(nullptr, &info), XmcueBadArgument);
  EXPECT_EQ(XmcueGetState(nullptr, &state), XmcueBadArgument);
  EXPECT_EQ(XmcueGetChannel(song.get(), 2, &channel), XmcueBadArgument);
  EXPECT_EQ(XmcueGetCell(song.get(), 99, 0, 0, &cell), XmcueBadArgument);
  EXPECT_EQ(XmcueGetCell(song.get(), 0, 16, 0, &cell), XmcueBadArgument);
  EXPECT_EQ(XmcueGetCell(song.get(), 0, 0, 0, nullptr), XmcueBadArgument);
  EXPECT_EQ(XmcueOrderPattern(song.get(), 2), XmcueBadArgument);
  EXPECT_EQ(XmcuePatternRows(nullptr, 0), XmcueBadArgument);
  EXPECT_EQ(XmcueInstrumentName(song.get(), 0), nullptr);
  EXPECT_EQ(XmcueSampleName(song.get(), 1, 99), nullptr);
  EXPECT_EQ(XmcueSampleCount(nullptr, 1), 0u);
  XmcueClose(nullptr);

  struct OpenCase {
    const char* what;
    XmcueOptions options;
  };
  const XmcueOptions base = XmcueDefaultOptions();
  for (const OpenCase& c :
       {OpenCase{"rate too low", {7999, 25, XmcueLoop, 1}}, OpenCase{"rate too high", {192001, 25, XmcueLoop, 1}},
        OpenCase{"volume", {base.Rate, 26, XmcueLoop, 1}}, OpenCase{"ending", {base.Rate, 25, 7, 1}},
        OpenCase{"no passes", {base.Rate, 25, XmcueStop, 0}}}) {
    XmcueError error{};
    EXPECT_EQ(XmcueOpenMemory(bytes.data(), bytes.size(), &c.options, &error), nullptr) << c.what;
    EXPECT_EQ(error.Code, XmcueBadArgument) << c.what;
  }
  XmcueError error{};
  EXPECT_EQ(XmcueOpenMemory(nullptr, 10, nullptr, &error), nullptr);
  EXPECT_EQ(error.Code, XmcueBadArgument);
  EXPECT_EQ(XmcueOpenFile(nullptr, nullptr, nullptr), nullptr);
}

TEST(SongApi, RefusalsAndFileErrorsSayWhy) {
  std::vector<std::uint8_t> bytes = test::PlayableBytes();
  bytes[64] = 0;  // song length 0
  bytes[65] = 0;
  XmcueError error{};
  EXPECT_EQ(XmcueOpenMemory(bytes.data(), bytes.size(), nullptr, &error), nullptr);
  EXPECT_EQ(error.Code, XmcueRefused);
  EXPECT_NE(std::string(error.Text).find("song length"), std::string::npos) << error.Text;
  // Refused on its size alone, before a byte is read.
  EXPECT_EQ(XmcueOpenMemory(bytes.data(), kLargestModuleBytes + 1, nullptr, &error), nullptr);
  EXPECT_EQ(error.Code, XmcueRefused);
  EXPECT_EQ(std::string(error.Text).rfind("too large for an XM module (over ", 0), 0u) << error.Text;
  EXPECT_EQ(XmcueOpenMemory(nullptr, 0, nullptr, &error), nullptr);
  EXPECT_EQ(error.Code, XmcueRefused) << "no bytes are no module";
  EXPECT_EQ(XmcueOpenFile("/nonexistent/song.xm", nullptr, &error), nullptr);
  EXPECT_EQ(error.Code, XmcueFileError);
  EXPECT_STREQ(error.Text, "No such file or directory");
}

}  // namespace
}  // namespace player
