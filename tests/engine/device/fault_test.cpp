// Faults the player must survive: a song without loop ending itself while it is being stopped, a
// second MusicPlay while one plays, calls from two threads while songs come, end and go, and
// MusicPlay and MusicStop from two threads at once (these also run under ThreadSanitizer), sound cards whose position
// fails, stalls or runs wild in the middle of a song, and files that are no module or a damaged one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory_resource>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "engine/model/fixed_point.h"
#include "engine/device/music.h"
#include "engine/device/player.h"
#include "engine/playable_module.h"
#include "engine/song_fixture.h"

namespace player {
namespace {

using Clock = std::chrono::steady_clock;

// A sound card whose play position follows a script: the byte count it reports at its n-th
// position query. It counts the open handles, the most open at once, the queries and the blocks
// handed to it.
struct ScriptedCard {
  std::function<std::uint32_t(std::uint32_t query)> position = [](std::uint32_t query) {
    return query * 4 * kBlockBytes;  // four blocks a query: the player renders as fast as it polls
  };
  std::atomic<int> open{0};
  std::atomic<int> most_open{0};
  std::atomic<std::uint32_t> queries{0};
  std::atomic<std::uint32_t> blocks{0};
};

ScriptedCard* card = nullptr;

class ScriptedDevice final : public platform::AudioDevice {
 public:
  ScriptedDevice() {
    const int now = ++card->open;
    for (int most = card->most_open; now > most && !card->most_open.compare_exchange_weak(most, now);) {
    }
  }
  ~ScriptedDevice() override { --card->open; }
  bool Start(std::span<const std::uint8_t>, std::uint32_t) override { return true; }
  std::uint32_t BytesPlayed() override { return card->position(card->queries++); }
  void BlockRendered(std::uint32_t) override { ++card->blocks; }
  void Reset() override {}
};

std::unique_ptr<platform::AudioDevice> OpenScripted() { return std::make_unique<ScriptedDevice>(); }

// Polls `done` until it holds or ten seconds have passed (a safety net, not a measure).
template <typename Condition>
bool Eventually(Condition done) {
  for (const auto give_up = Clock::now() + std::chrono::seconds(10); Clock::now() < give_up;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

std::vector<std::uint8_t> NamedSong(const char* name, std::uint16_t rows, std::vector<std::uint8_t> orders,
                                    std::uint16_t speed) {
  tools::XmModule module = test::PlayableModule(rows, std::move(orders), speed);
  module.Name = name;
  return tools::WriteXm(module).Bytes;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card = &scripted;
    platform::UseAudioDevices(OpenScripted);
  }
  void TearDown() override {
    MusicStop();
    EXPECT_EQ(scripted.open, 0) << "a sound device was left open";
    platform::UseAudioDevices(nullptr);
    card = nullptr;
  }
  // What the player shows when no song plays.
  static void ExpectStopped() {
    EXPECT_FALSE(MusicThreadRunning());
    EXPECT_EQ(MusicGetTime(), 0u);
    EXPECT_EQ(MusicGetLevels(), 0u);
    EXPECT_EQ(MusicGetPosition(), 0u);
    EXPECT_STREQ(MusicGetTitle(), "");
  }

  ScriptedCard scripted;
  // 16 rows twice at speed 3: 45 blocks, of which the player thread renders the 29 after the ring.
  std::vector<std::uint8_t> short_song = NamedSong("short", 8, {0, 1}, 3);
};

// The stop may come before, while or after the player thread meets the song's end and tears the
// song down itself; the stop waits for the thread, and neither releases anything twice.
TEST_F(FaultTest, StopWhileASongWithoutLoopEndsItself) {
  for (std::uint32_t round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NE(MusicPlay(short_song.data(), short_song.size(), MusicFromMemory | MusicNoLoop), nullptr);
    const std::uint32_t stop_at = 2 * round;  // the end comes at about the eighth query
    EXPECT_TRUE(Eventually([&] { return scripted.queries >= stop_at || !MusicThreadRunning(); }));
    MusicStop();
    ExpectStopped();
    EXPECT_EQ(scripted.open, 0);
    scripted.queries = 0;
  }
}

TEST_F(FaultTest, PlayAgainWhilePlayingReplacesTheSong) {
  const std::vector<std::uint8_t> other = NamedSong("other", 16, {0, 1, 0}, 6);
  for (int round = 0; round < 6; ++round) {
    const std::vector<std::uint8_t>& song = round % 2 == 0 ? short_song : other;
    // Without loop the short song may end while it plays; either way the next call starts afresh.
    const std::uint32_t flags = MusicFromMemory | (round % 3 == 0 ? MusicNoLoop : 0);
    ASSERT_NE(MusicPlay(song.data(), song.size(), flags), nullptr) << round;
    EXPECT_TRUE(MusicThreadRunning());
    EXPECT_STREQ(MusicGetTitle(), round % 2 == 0 ? "short" : "other");
    EXPECT_EQ(scripted.open, 1);
    Eventually([&] { return scripted.blocks >= 4u * round; });
  }
  EXPECT_EQ(scripted.most_open, 1) << "the previous song's device must be closed before the next opens";
  MusicStop();
  ExpectStopped();
}

// MusicJumpToOrder checks the order position against the length of the song it finds; when
// MusicPlay on another thread replaces the song meanwhile, the position lands in the new song,
// which may be shorter. The order table names a pattern that does not exist past its end.
TEST_F(FaultTest, AJumpMeantForThePreviousSongPlaysOrderZero) {
  tools::XmModule module = test::PlayableModule(8, {0, 1, 200}, 3);
  module.Patterns.resize(2);
  module.SongLength = 2;
  const std::vector<std::uint8_t> song = tools::WriteXm(module).Bytes;
  ASSERT_NE(MusicPlay(song.data(), song.size(), MusicFromMemory), nullptr);
  MusicRenderer().SetPendingPosition({2, 0});  // as a jump within a song of three order positions leaves it
  const std::uint32_t from = scripted.queries;
  ASSERT_TRUE(Eventually([&] { return scripted.queries >= from + 8; }));
  EXPECT_LT(MusicGetPosition() >> 16, 2u);
}

// Two threads call every other operation without pause while the main thread starts songs that
// loop, songs without loop that end themselves, paused starts and modules that are rejected.
TEST_F(FaultTest, CallsFromTwoThreadsWhileSongsStartEndAndStop) {
  const std::vector<std::uint8_t> looping = NamedSong("looping", 16, {0, 1, 0}, 6);
  const std::vector<std::uint8_t> rejected(400, 0x55);
  std::atomic<bool> done{false};
  std::atomic<std::uint32_t> bad_position{0};
  auto hammer = [&](std::uint32_t seed) {
    for (std::uint32_t i = seed; !done; ++i) {
      MusicSetVolume(i % 30);
      MusicJumpToOrder(i % 5 == 0 ? 0xFFFF0000u + i : i % 4);
      if (i % 7 == 0) MusicPause();
      if (i % 7 == 3) MusicResume();
      (void)MusicGetLevels();
      (void)MusicGetTime();
      (void)MusicGetTitle();
      if ((MusicGetPosition() >> 16) >= 3) ++bad_position;  // no song here is longer than 3 orders
    }
  };
  std::thread first(hammer, 0);
  std::thread second(hammer, 1000);
  for (int round = 0; round < 12; ++round) {
    switch (round % 4) {
      case 0: MusicPlay(looping.data(), looping.size(), MusicFromMemory); break;
      case 1: MusicPlay(short_song.data(), short_song.size(), MusicFromMemory | MusicNoLoop); break;
      case 2: MusicPlay(looping.data(), looping.size(), MusicFromMemory | MusicStartPaused); break;
      case 3: EXPECT_EQ(MusicPlay(rejected.data(), rejected.size(), MusicFromMemory), nullptr); break;
    }
    const std::uint32_t from = scripted.queries;
    Eventually([&] { return scripted.queries >= from + 10 || !MusicThreadRunning(); });
    if (round % 2 == 1) MusicStop();
  }
  done = true;
  first.join();
  second.join();
  MusicStop();
  ExpectStopped();
  EXPECT_EQ(bad_position, 0u);
}

// MusicPlay and MusicStop called from two threads at once take turns: one song's device at a
// time, a title read meanwhile that is always one song's whole title or empty, and a player that
// plays and stops as usual afterwards.
TEST_F(FaultTest, PlayAndStopFromTwoThreadsAtOnce) {
  const std::vector<std::uint8_t> songs[] = {NamedSong("first song", 16, {0, 1, 0}, 6), short_song};
  std::atomic<std::uint32_t> played{0};
  std::atomic<std::uint32_t> torn{0};
  auto hammer = [&](std::uint32_t seed) {
    for (std::uint32_t i = seed; i < seed + 40; ++i) {
      const std::vector<std::uint8_t>& song = songs[i % 2];
      const std::uint32_t flags =
          MusicFromMemory | (i % 3 == 1 ? MusicNoLoop : 0) | (i % 5 == 2 ? MusicStartPaused : 0);
      if (MusicPlay(song.data(), song.size(), flags) != nullptr) ++played;
      const std::string title = MusicGetTitle();
      if (title != "" && title != "first song" && title != "short") ++torn;
      if (i % 4 == 3) MusicStop();
    }
  };
  std::thread first(hammer, 0);
  std::thread second(hammer, 1001);
  first.join();
  second.join();
  EXPECT_GT(played, 0u);
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(scripted.most_open, 1) << "two songs' devices were open at once";

  ASSERT_NE(MusicPlay(songs[0].data(), songs[0].size(), MusicFromMemory), nullptr);
  EXPECT_TRUE(MusicThreadRunning());
  EXPECT_STREQ(MusicGetTitle(), "first song");
  MusicStop();
  ExpectStopped();
  EXPECT_EQ(scripted.open, 0);
}

constexpr std::uint32_t kFault = 8;  // the position query from which a card misbehaves

// Sound cards that fail in the middle of a song. The player keeps asking for the position every
// few milliseconds and renders only what a moving position asks for: a card that stops moving
// gets no more than the ring's blocks and silence, one that moves again is fed again, and wild
// positions are taken as they come. MusicStop returns promptly in every case.
TEST_F(FaultTest, SoundCardsWhosePositionFailsMidSong) {
  struct Case {
    const char* name;
    std::function<std::uint32_t(std::uint32_t)> position;
    bool feeds_on;  // the player renders again after the fault
  };
  const Case cases[] = {
      {"stops moving", [](std::uint32_t q) { return std::min(q, kFault) * kBlockBytes; }, false},
      {"reports zero", [](std::uint32_t q) { return q < kFault ? q * kBlockBytes : 0; }, false},
      {"stalls, then moves again",
       [](std::uint32_t q) {
         return (q < kFault ? q : q < 2 * kFault ? kFault : q - kFault) * kBlockBytes;
       },
       true},
      {"runs backwards", [](std::uint32_t q) { return (q < kFault ? q : 2 * kFault - q) * kBlockBytes; }, true},
      {"jumps about", [](std::uint32_t q) { return q < kFault ? q * kBlockBytes : (q * 2654435761u) ^ 0x9E3779B9u; },
       true},
      {"wraps its byte count", [](std::uint32_t q) { return 0xFFFF0000u + q * kBlockBytes; }, true},
  };
  const std::vector<std::uint8_t> song = NamedSong("long", 32, {0, 1, 0}, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scripted.position = c.position;
    scripted.queries = 0;
    scripted.blocks = 0;
    ASSERT_NE(MusicPlay(song.data(), song.size(), MusicFromMemory), nullptr);
    ASSERT_TRUE(Eventually([&] { return scripted.queries >= 3 * kFault; }));
    const std::uint32_t fed = scripted.blocks;
    ASSERT_TRUE(Eventually([&] { return scripted.queries >= 4 * kFault; }));
    if (c.feeds_on) {
      EXPECT_GT(scripted.blocks, fed);
    } else {
      EXPECT_EQ(scripted.blocks, fed);
      EXPECT_LE(fed, kFault + kRingBlocks);
    }
    EXPECT_TRUE(MusicThreadRunning());
    EXPECT_LT(MusicGetPosition() >> 16, 3u);
    MusicStop();
    ExpectStopped();
  }
}

// Files the player is given by mistake or damaged on the way. Each is rejected with a null
// result, or plays until it is stopped; nothing is left open either way.
TEST_F(FaultTest, FilesThatAreNoModuleOrADamagedOne) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("xmcue-fault-" + std::to_string(::getpid()));
  fs::create_directories(folder / "a folder");
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return folder / name;
  };

  // A module of several patterns and three instruments with samples in every encoding.
  tools::XmModule module = test::PlayableModule(16, {0, 1, 2, 1});
  for (const tools::XmEncoding encoding : {tools::XmEncoding::kDelta16, tools::XmEncoding::kDeltaTable4}) {
    tools::XmInstrument instrument = module.Instruments[0];
    tools::XmSample& sample = instrument.Samples[0];
    sample.Encoding = encoding;
    sample.Nibbles.assign(sample.Frames.size(), 3);
    sample.DeltaTable[3] = 5;
    sample.LoopType = 2;
    module.Instruments.push_back(instrument);
  }
  const std::vector<std::uint8_t> whole = tools::WriteXm(module).Bytes;

  struct Case {
    std::string name;
    fs::path path;
    std::optional<bool> plays;  // none: either outcome is sound
  };
  std::vector<Case> cases = {
      {"a folder", folder / "a folder", false},
      {"an empty file", write("empty.xm", {}), false},
      {"a missing file", folder / "missing.xm", false},
      {"the whole module", write("whole.xm", whole), true},
  };
  // Cut before the pattern count (bytes 70 and 71), the last field that can reject it, the module
  // is rejected; cut later, what is missing reads as zero and the rest plays.
  constexpr std::size_t kCountsEnd = 72;
  for (int tenth = 1; tenth < 10; ++tenth) {
    const std::vector<std::uint8_t> cut(whole.begin(),
                                        whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * tenth / 10));
    const std::string percent = std::to_string(tenth * 10);
    cases.push_back({"cut at " + percent + "%", write("cut" + percent + ".xm", cut), cut.size() >= kCountsEnd});
  }
  // The instruments are then read as pattern headers and cells, and the instruments from beyond
  // the file's end.
  std::vector<std::uint8_t> many_patterns = whole;
  PutLe16(many_patterns.data() + player::kPatternCountAt, 65535);
  cases.push_back({"65535 patterns claimed", write("patterns.xm", many_patterns), std::nullopt});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.path.string();
    scripted.queries = 0;
    void* played = MusicPlay(name.c_str(), 0, MusicFromFile);
    if (c.plays) {
      EXPECT_EQ(played != nullptr, *c.plays);
    }
    if (played != nullptr) {
      EXPECT_TRUE(Eventually([&] { return scripted.queries >= 8; }));
      EXPECT_TRUE(MusicThreadRunning());
    }
    MusicStop();
    ExpectStopped();
  }
  fs::remove_all(folder);
}

// Counts what the song's arena takes from the system.
class CountingResource final : public std::pmr::memory_resource {
 public:
  std::size_t taken = 0;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    taken += bytes;
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

// A few hundred kilobytes of headers that claim 255 instruments of 16 samples of 4194303 frames
// each, 32 GiB in all, with no sample data. The first sample's data read takes the rest of the
// file, so the instruments after the first read as empty. Under a ceiling that the first
// instrument passes the load stops there; either way the song takes no more than the ceiling
// (and its fixed records) from the system.
TEST(HugeClaimsTest, InstrumentsOfHugeSamplesStayUnderTheSongMemoryCeiling) {
  tools::XmModule module = test::PlayableModule(16, {0});
  module.Instruments.clear();
  tools::XmSample huge;
  huge.LengthField = 2 * (kSampleLengthLimit - 1);  // in bytes, of 16-bit frames
  huge.TypeField = 0x10;
  huge.Data = std::vector<std::uint8_t>{};
  tools::XmInstrument instrument;
  instrument.Samples.assign(16, huge);
  module.Instruments.assign(255, instrument);
  const std::vector<std::uint8_t> bytes = tools::WriteXm(module).Bytes;
  ASSERT_LT(bytes.size(), 300000u);

  // Three samples fit under 32 MiB, the fourth does not; all sixteen (128 MiB) under 160 MiB.
  for (const auto& [ceiling, loads] :
       {std::pair{std::uint64_t{32} << 20, false}, std::pair{std::uint64_t{160} << 20, true}}) {
    CountingResource upstream;
    const test::LoadedSong song = test::LoadModule(bytes, ceiling, &upstream);
    EXPECT_EQ(song.ok, loads) << ceiling;
    if (song.ok) {
      EXPECT_EQ(test::BrokenLimit(*song.song), "");
    }
    EXPECT_LE(song.heap->Reserved, ceiling);
    EXPECT_LE(upstream.taken, ceiling + (std::uint64_t{1} << 20)) << ceiling;
  }
}

}  // namespace
}  // namespace player
