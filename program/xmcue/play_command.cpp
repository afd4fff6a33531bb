// Playing files one after another: loading and measuring each, starting it in the player,
// answering keys, following the heard position to the end of the song and its last notes.
#include "program/xmcue/play_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/raw_terminal.h"
#include "platform/terminal_session.h"
#include "player/player.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/module_file.h"
#include "program/xmcue/play_view.h"
#include "program/xmcue/song_ending.h"
#include "program/xmcue/stop_request.h"

namespace xmcue {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFrameInterval{50};  // the view is redrawn about 20 times a second
// The sound card's ring: what has been rendered is heard this much later (about a third of a
// second).
constexpr milliseconds kRingDelay{std::uint64_t{player::kRingBlocks} * player::kBlockFrames * 1000 / player::kOutputRate};
// After the song's end, its last notes ring out until the output has been silent this long
// (longer than the ring, so that nothing queued is cut), or at most for kLongestRingOut.
constexpr milliseconds kSilenceBeforeStop{400};
constexpr milliseconds kLongestRingOut{3000};
// How long an order jump may take to be heard: the rest of a slow row and the ring.
constexpr milliseconds kJumpHeard{1500};

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

constexpr std::uint32_t kAltPressed = platform::kLeftAltPressed | platform::kRightAltPressed;

enum class Outcome { kNextFile, kQuit, kStopRequest, kNoDevice };

enum class Action { kNone, kPause, kVolumeUp, kVolumeDown, kPreviousOrder, kNextOrder, kNextFile, kQuit };

Action ActionForKey(const platform::InputRecord& key) {
  if (!key.KeyDown || (key.ControlKeyState & kAltPressed) != 0) return Action::kNone;
  switch (key.VirtualKeyCode) {
    case platform::kVkEscape: return Action::kQuit;
    case platform::kVkLeft: return Action::kPreviousOrder;
    case platform::kVkRight: return Action::kNextOrder;
    default: break;
  }
  switch (key.AsciiChar) {
    case ' ': return Action::kPause;
    case '+': case '=': return Action::kVolumeUp;
    case '-': case '_': return Action::kVolumeDown;
    case 'n': case 'N': return Action::kNextFile;
    case 'q': case 'Q': return Action::kQuit;
    default: return Action::kNone;
  }
}

std::string SoundDeviceName() {
  const char* name = std::getenv("XMCUE_AUDIO_DEVICE");
  return name != nullptr && *name != '\0' ? name : "default";
}

std::uint64_t FramesToMs(std::uint64_t frames) { return frames * 1000 / player::kOutputRate; }

class PlaySession {
 public:
  explicit PlaySession(const CommandLine& line)
      : line_(line), level_(line.Volume.value_or(kMaxVolumeLevel)),
        can_show_view_(platform::IsTerminal(kStandardInput) && platform::IsTerminal(kStandardOutput)) {}

  int Run() {
    MusicSetVolume(level_);
    int code = kExitOk;
    for (std::size_t i = 0; i < line_.Files.size(); ++i) {
      const Outcome outcome = PlayFile(i);
      MusicStop();
      if (outcome == Outcome::kNextFile) continue;
      if (outcome == Outcome::kStopRequest) code = StopRequestExitCode();
      if (outcome == Outcome::kNoDevice) code = kExitFailure;
      break;
    }
    MusicStop();
    terminal_.End();
    for (const std::string& line : held_errors_) std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (code == kExitOk && failed_) code = kExitFailure;
    return code;
  }

 private:
  // While the view shows, error lines wait until the terminal is back.
  void Error(const std::string& name, const std::string& reason) {
    failed_ = true;
    if (view_) held_errors_.push_back(ErrorLine(name, reason));
    else ReportError(name, reason);
  }

  Outcome PlayFile(std::size_t index) {
    const std::string& file = line_.Files[index];
    ModuleFile module;
    if (!module.Load(file)) {
      Error(file, module.Error());
      return Outcome::kNextFile;
    }
    const std::uint32_t song_length = module.Module().SongLength;
    if (line_.Order && *line_.Order >= song_length) {
      Error(file, "has no order position " + std::to_string(*line_.Order) + "; its song length is " +
                      std::to_string(song_length));
      return Outcome::kNextFile;
    }
    const player::PassLength& pass = module.Pass();
    // Played once, the song goes on into silence at its end, so its last notes ring out.
    const std::optional<std::vector<std::uint8_t>> ended = line_.Loop ? std::nullopt : SilentEndingFor(module);
    const std::vector<std::uint8_t>& bytes = ended ? *ended : module.Bytes();
    const bool start_paused = line_.Paused || line_.Order.has_value();
    if (MusicPlay(bytes.data(), bytes.size(), MusicFromMemory | (start_paused ? MusicStartPaused : 0)) == nullptr) {
      Error("sound device " + SoundDeviceName(), "cannot be opened (XMCUE_AUDIO_DEVICE=silent plays without one)");
      return Outcome::kNoDevice;
    }
    if (line_.Order) MusicJumpToOrder(*line_.Order);
    bool paused = line_.Paused;
    if (start_paused && !paused) MusicResume();

    if (can_show_view_ && !view_) view_ = terminal_.Start(kStandardInput, kStandardOutput);
    const std::string title = MusicGetTitle();
    if (!view_) {
      std::string text = "Playing " + file + (title.empty() ? "" : ": \"" + title + "\"") + " (" +
                         std::to_string(module.Module().ChannelCount) + " channels, " + FormatDuration(pass.Frames) +
                         (line_.Loop ? ", repeating" : "") + ")\n";
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
    }

    PlayViewModel model;
    model.FileName = file;
    model.FileNumber = static_cast<std::uint32_t>(index + 1);
    model.FileCount = static_cast<std::uint32_t>(line_.Files.size());
    model.Title = title;
    model.Channels = module.Module().ChannelCount;
    model.SongLength = song_length;
    model.PassMs = FramesToMs(pass.Frames);
    model.Looping = line_.Loop;

    // The heard playing time, for songs that do not end at the end of their order list: the
    // clock less the pauses, and less the silent ring of a paused start.
    const Clock::time_point started = Clock::now() + (start_paused ? kRingDelay : milliseconds(0));
    Clock::duration paused_for{};
    Clock::time_point paused_at = started;
    std::optional<Clock::time_point> ring_out_since;
    // An order jump is heard a moment later; until then further jumps count from its target.
    std::optional<std::uint32_t> jumped_to;
    Clock::time_point jumped_at;
    std::optional<Clock::time_point> silent_since;

    for (;;) {
      if (StopRequestExitCode() != 0) return Outcome::kStopRequest;
      std::vector<platform::InputRecord> keys;
      if (view_) {
        if (!terminal_.ReadKeys(kFrameInterval, keys)) return Outcome::kQuit;  // the terminal is gone
      } else {
        std::this_thread::sleep_for(kFrameInterval);
      }
      const std::uint32_t position = MusicGetPosition();
      const std::uint32_t order = position >> 16;
      if (jumped_to && (order == *jumped_to || Clock::now() - jumped_at > kJumpHeard)) jumped_to.reset();
      const auto jump = [&](std::uint32_t target) {
        MusicJumpToOrder(target);
        jumped_to = target;
        jumped_at = Clock::now();
      };
      const std::uint32_t from = jumped_to.value_or(order);
      for (const platform::InputRecord& key : keys) {
        switch (ActionForKey(key)) {
          case Action::kPause:
            paused = !paused;
            if (paused) {
              MusicPause();
              paused_at = Clock::now();
            } else {
              MusicResume();
              paused_for += Clock::now() - paused_at;
            }
            break;
          case Action::kVolumeUp:
            level_ = std::min(level_ + 1, kMaxVolumeLevel);
            MusicSetVolume(level_);
            break;
          case Action::kVolumeDown:
            level_ = level_ > 0 ? level_ - 1 : 0;
            MusicSetVolume(level_);
            break;
          case Action::kPreviousOrder:
            if (from < song_length) jump(from > 0 ? from - 1 : 0);
            break;
          case Action::kNextOrder:
            if (from + 1 < song_length) jump(from + 1);
            break;
          case Action::kNextFile: return Outcome::kNextFile;
          case Action::kQuit: return Outcome::kQuit;
          case Action::kNone: break;
        }
      }

      const Clock::time_point now = Clock::now();
      bool ending = false;
      if (!line_.Loop && ended && order >= song_length) {
        // In the silence after the song: stop once the last notes have died away.
        ending = true;
        if (!ring_out_since) ring_out_since = now;
        if (MusicGetLevels() != 0 || paused) silent_since.reset();
        else if (!silent_since) silent_since = now;
        if (!paused && ((silent_since && now - *silent_since >= kSilenceBeforeStop) ||
                        now - *ring_out_since >= kLongestRingOut)) {
          return Outcome::kNextFile;
        }
      } else if (!line_.Loop && !ended) {
        const Clock::duration heard = (paused ? paused_at : now) - started - paused_for;
        if (!paused && heard >= std::chrono::milliseconds(model.PassMs)) return Outcome::kNextFile;
      }

      if (view_) {
        model.Order = std::min(order, song_length - 1);
        model.Row = position & 0xFFFF;
        const player::Module& song = module.Module();
        model.PatternRows = song.Patterns[song.OrderTable[model.Order]].Rows;
        if (ending) {
          model.Progress = 1;
        } else if (const std::int64_t at = module.PassIndex(order, model.Row); at >= 0 && pass.Rows > 0) {
          model.Progress = static_cast<double>(at) / pass.Rows;
        }
        const std::uint64_t rendered = MusicGetTime();
        const std::uint64_t heard = rendered > static_cast<std::uint64_t>(kRingDelay.count()) ? rendered - kRingDelay.count() : 0;
        model.ElapsedMs = line_.Loop ? heard : std::min(heard, model.PassMs);
        const std::uint32_t levels = MusicGetLevels();
        model.LevelLeft = levels >> 16;
        model.LevelRight = levels & 0xFFFF;
        model.Volume = level_;
        model.Status = paused ? PlayStatus::kPaused : ending ? PlayStatus::kEnding : PlayStatus::kPlaying;
        int width = 80;
        int height = 24;
        terminal_.Size(width, height);
        terminal_.Write(screen_.Update(DrawPlayView(model, width, height)));
      }
    }
  }

  const CommandLine& line_;
  std::uint32_t level_;
  const bool can_show_view_;
  bool view_ = false;
  bool failed_ = false;
  platform::TerminalSession terminal_;
  PlayScreen screen_;
  std::vector<std::string> held_errors_;
};

}  // namespace

int RunPlay(const CommandLine& line) {
  if (line.Files.empty()) {
    ReportError("play", "no file given (see xmcue play --help)");
    return kExitFailure;
  }
  if (line.Paused && !(platform::IsTerminal(kStandardInput) && platform::IsTerminal(kStandardOutput))) {
    ReportError("--paused", "needs the live view on a terminal, whose space key resumes");
    return kExitUsage;
  }
  WatchStopRequests();
  return PlaySession(line).Run();
}

}  // namespace xmcue
