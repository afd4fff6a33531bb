// The song players of player.h on a virtual sound card: the card hears the song handle's own
// frames, the state follows what is heard and grows only as far as the caller's size, the song
// is the caller's again after a stop, and the starts that cannot play say why.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/device/player.h"
#include "engine/model/output_format.h"
#include "engine/playable_module.h"
#include "engine/song_api/xmcue.h"
#include "platform/audio_device.h"
#include "support/virtual_audio_device.h"

namespace {

using player::kBlockFrames;
using player::kRingBlocks;

test_support::VirtualAudioDevice* virtual_device = nullptr;
std::unique_ptr<platform::AudioDevice> OpenVirtual() { return virtual_device->Open(); }

class SongPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    virtual_device = &device;
    platform::UseAudioDevices(OpenVirtual);
    song = Open(XmcueDefaultRate);
    ASSERT_NE(song, nullptr);
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    XmcuePlayerDestroy(player);
    XmcueClose(song);
    platform::UseAudioDevices(nullptr);
  }
  // The playable song at `rate`, ringing out after one pass: 30 blocks, then its last notes.
  XmcueSong* Open(std::uint32_t rate) const {
    XmcueOptions options = XmcueDefaultOptions();
    options.Rate = rate;
    options.Ending = XmcueRingOut;
    return XmcueOpenMemory(bytes.data(), bytes.size(), &options, nullptr);
  }
  XmcuePlayerState State() const {
    XmcuePlayerState state{};
    state.Size = sizeof state;
    EXPECT_EQ(XmcuePlayerGetState(player, &state), XmcueOk);
    return state;
  }
  void PlayBlocks(int blocks) {
    for (int i = 0; i < blocks; ++i) device.Advance(kBlockFrames);
  }

  std::vector<std::uint8_t> bytes = player::test::PlayableBytes(32, {0}, 1, 125);
  test_support::VirtualAudioDevice device;
  XmcueSong* song = nullptr;
  XmcuePlayer* player = XmcuePlayerCreate(nullptr);
};

TEST_F(SongPlayerTest, TheCardHearsTheSongsFramesAndTheStateFollowsThem) {
  XmcueSong* reference = Open(XmcueDefaultRate);
  ASSERT_NE(reference, nullptr);
  std::vector<std::int16_t> expected(2 * std::size_t{kBlockFrames} * 8);
  ASSERT_EQ(XmcueRender16(reference, expected.data(), 8 * kBlockFrames), static_cast<std::int32_t>(8 * kBlockFrames));
  XmcueClose(reference);

  ASSERT_EQ(XmcuePlayerStart(player, song, 0), XmcueOk);
  XmcuePlayerState state = State();
  EXPECT_EQ(state.Playing, 1u);
  EXPECT_EQ(state.Channels, 2u);
  EXPECT_EQ(state.Frame, 0u);
  PlayBlocks(8);
  state = State();
  EXPECT_EQ(state.Frame, 8u * kBlockFrames);
  EXPECT_EQ(state.Speed, 1u);
  EXPECT_EQ(state.Tempo, 125u);
  EXPECT_GT(state.LevelLeft + state.LevelRight, 0u);
  const std::vector<std::uint8_t> heard = device.Heard();
  ASSERT_GE(heard.size(), expected.size() * 2);
  EXPECT_EQ(std::memcmp(heard.data(), expected.data(), expected.size() * 2), 0);

  // Paused, the song stands still once the queued blocks have played.
  XmcuePlayerPause(player, 1);
  PlayBlocks(kRingBlocks + 1);
  const std::uint64_t paused_at = State().Frame;
  PlayBlocks(2);
  EXPECT_EQ(State().Frame, paused_at);
  EXPECT_EQ(State().Paused, 1u);

  // Stopped, the song is the caller's again, where the player left it.
  XmcuePlayerStop(player);
  EXPECT_EQ(State().Playing, 0u);
  XmcueState song_state{};
  ASSERT_EQ(XmcueGetState(song, &song_state), XmcueOk);
  EXPECT_GE(song_state.Frame, paused_at);
  std::int16_t frame[2];
  EXPECT_EQ(XmcueRender16(song, frame, 1), 1);
}

TEST_F(SongPlayerTest, ASongPlaysOutAndThePlayerSaysSo) {
  ASSERT_EQ(XmcuePlayerStart(player, song, 0), XmcueOk);
  int blocks = 0;
  while (blocks < 400 && State().Playing == 1) {
    PlayBlocks(1);
    ++blocks;
  }
  EXPECT_GT(blocks, 30);
  EXPECT_LT(blocks, 400);
  EXPECT_EQ(State().Channels, 0u);
}

TEST_F(SongPlayerTest, TheStateFillsNoMoreThanTheCallersSize) {
  ASSERT_EQ(XmcuePlayerStart(player, song, 0), XmcueOk);
  PlayBlocks(2);
  // A caller built against a header whose state ended after Order.
  struct OlderState {
    std::uint32_t Size, Playing, Paused, Order;
    std::uint32_t After;
  } older{offsetof(XmcuePlayerState, Row), 0, 0, 7, 0xDEADBEEF};
  ASSERT_EQ(XmcuePlayerGetState(player, reinterpret_cast<XmcuePlayerState*>(&older)), XmcueOk);
  EXPECT_EQ(older.Playing, 1u);
  EXPECT_EQ(older.Order, 0u);
  EXPECT_EQ(older.After, 0xDEADBEEF);
  XmcuePlayerState too_small{};
  too_small.Size = 4;
  EXPECT_EQ(XmcuePlayerGetState(player, &too_small), XmcueBadArgument);
}

TEST_F(SongPlayerTest, StartsThatCannotPlaySayWhy) {
  EXPECT_EQ(XmcuePlayerStart(nullptr, song, 0), XmcueBadArgument);
  EXPECT_EQ(XmcuePlayerStart(player, nullptr, 0), XmcueBadArgument);
  EXPECT_EQ(XmcuePlayerStart(player, song, 2), XmcueBadArgument);
  XmcueSong* other_rate = Open(44100);
  ASSERT_NE(other_rate, nullptr);
  EXPECT_EQ(XmcuePlayerStart(player, other_rate, 0), XmcueBadArgument);
  XmcueClose(other_rate);
  device.refuse_start = true;
  EXPECT_EQ(XmcuePlayerStart(player, song, 0), XmcueNoDevice);
  EXPECT_EQ(State().Playing, 0u);
  // The player's operations take a null player as no player.
  XmcuePlayerStop(nullptr);
  XmcuePlayerPause(nullptr, 1);
  XmcuePlayerSeekFrame(nullptr, 0);
  XmcuePlayerState state{};
  state.Size = sizeof state;
  EXPECT_EQ(XmcuePlayerGetState(nullptr, &state), XmcueBadArgument);
}

}  // namespace
