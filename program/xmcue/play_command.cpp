// Playing files one after another: loading and measuring each, playing it on the sound card,
// answering keys, following the heard frames of the song to the end of its last notes.
#include "program/xmcue/play_command.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/raw_terminal.h"
#include "platform/terminal_session.h"
#include "platform/files.h"
#include "player/device_player.h"
#include "player/renderer.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/module_file.h"
#include "program/xmcue/play_view.h"
#include "program/xmcue/stop_request.h"

namespace xmcue {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFrameInterval{50};  // the view is redrawn about 20 times a second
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

// A plain view, without colours or box-drawing glyphs: for a terminal that cannot show them
// (TERM unset, empty or "dumb") and for a user who asks for no colours (NO_COLOR, any value).
bool PlainView() {
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term).empty() || std::string_view(term) == "dumb" ||
         std::getenv("NO_COLOR") != nullptr;
}

// The terminal the keys come from, and the one the view is drawn on (-1: none).
struct TerminalUse {
  int Keys = -1;
  int View = -1;
};

// With standard input and output on a terminal: the live view there, keys from standard input.
// With standard output sent to a file or a program: one line per file goes there, as plain
// text, and the keys come from the controlling terminal (/dev/tty) when there is one, without
// the view. With standard input alone redirected: one line per file and no keys.
TerminalUse ChooseTerminal() {
  const bool input = platform::IsTerminal(kStandardInput);
  const bool output = platform::IsTerminal(kStandardOutput);
  if (input && output) return {kStandardInput, kStandardOutput};
  if (!output) return {platform::OpenControllingTerminal(), -1};  // open until the process ends
  return {};
}

std::string SoundDeviceName() {
  const char* name = std::getenv("XMCUE_AUDIO_DEVICE");
  return name != nullptr && *name != '\0' ? name : "default";
}

std::uint64_t FramesToMs(std::uint64_t frames) { return frames * 1000 / player::kOutputRate; }

// Where `frame` is within the pass, 0..1: past the first pass, within the part that repeats.
double PassProgress(std::uint64_t frame, const player::PassLength& pass) {
  if (pass.Frames == 0) return 0;
  if (frame >= pass.Frames && pass.RepeatFrames > 0) {
    frame = pass.Frames - pass.RepeatFrames + (frame - pass.Frames) % pass.RepeatFrames;
  }
  return std::min(1.0, static_cast<double>(frame) / static_cast<double>(pass.Frames));
}

class PlaySession {
 public:
  explicit PlaySession(const CommandLine& line)
      : line_(line), level_(line.Volume.value_or(kMaxVolumeLevel)), terminal_use_(ChooseTerminal()),
        plain_(PlainView()), screen_(plain_) {}

  int Run() {
    player_.SetLevel(level_);
    int code = kExitOk;
    for (std::size_t i = 0; i < line_.Files.size(); ++i) {
      const Outcome outcome = PlayFile(i);
      player_.Stop();
      if (outcome == Outcome::kNextFile) continue;
      if (outcome == Outcome::kStopRequest) code = StopRequestExitCode();
      if (outcome == Outcome::kNoDevice) code = kExitFailure;
      break;
    }
    player_.Stop();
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

  // Reads and loads the file into `renderer`: played once, the song rings out after its pass;
  // with --loop it repeats. False, with the error reported, when it cannot be played.
  bool LoadFile(const std::string& file, player::Renderer& renderer) {
    std::vector<std::uint8_t> bytes;
    if (const std::string error = ReadModuleFile(file, bytes); !error.empty()) {
      Error(file, error);
      return false;
    }
    player::ModuleSource source{};
    player::SelectMemorySource(source, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    player::RenderOptions options;
    options.Ending = line_.Loop ? player::SongEnding::kLoop : player::SongEnding::kRingOut;
    player::LoadRefusal refusal;
    const bool loaded = renderer.Load(source, options, &refusal);
    player::SourceClose(source);
    if (!loaded) Error(file, LoadFailureText(refusal));
    return loaded;
  }

  Outcome PlayFile(std::size_t index) {
    const std::string& file = line_.Files[index];
    player::Renderer renderer;
    if (!LoadFile(file, renderer)) return Outcome::kNextFile;
    const player::Module& module = renderer.module();
    const std::uint32_t song_length = module.SongLength;
    if (line_.Order) {
      if (*line_.Order >= song_length) {
        Error(file, "has no order position " + std::to_string(*line_.Order) + "; its song length is " +
                        std::to_string(song_length));
        return Outcome::kNextFile;
      }
      // From where the pass first reaches the order position, so that the ending and the time
      // count as if the song had played up to there; straight to it when the pass never does.
      if (const std::optional<std::uint64_t> frame = renderer.FrameOfRow(*line_.Order, 0)) {
        renderer.SeekFrame(*frame);
      } else {
        renderer.SeekRow(*line_.Order, 0);
      }
    }
    const player::PassLength pass = renderer.Pass();
    bool paused = line_.Paused;
    player_.OpenDevice();
    if (!player_.Start(renderer, paused)) {
      if (player_.ThreadFailed()) Error(file, "cannot be played: the system cannot start a thread to play it");
      else Error("sound device " + SoundDeviceName(), "cannot be opened (XMCUE_AUDIO_DEVICE=silent plays without one)");
      return Outcome::kNoDevice;
    }
    // The renderer is the device player's until it stops, which must come before the renderer
    // goes: on every way out of this function.
    struct StopFirst {
      player::DevicePlayer& player;
      ~StopFirst() { player.Stop(); }
    } stop_first{player_};

    if (terminal_use_.Keys >= 0 && !keys_) {
      keys_ = terminal_.Start(terminal_use_.Keys, terminal_use_.View);
      view_ = keys_ && terminal_use_.View >= 0;
    }
    const std::string title = player_.Title();
    if (!view_) {
      std::string text = "Playing " + file + (title.empty() ? "" : ": \"" + title + "\"") + " (" +
                         std::to_string(module.ChannelCount) + " channels, " + FormatDuration(pass.Frames) +
                         (line_.Loop ? ", repeating" : "") + ")\n";
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
    }

    PlayViewModel model;
    model.FileName = file;
    model.FileNumber = static_cast<std::uint32_t>(index + 1);
    model.FileCount = static_cast<std::uint32_t>(line_.Files.size());
    model.Title = title;
    model.Channels = module.ChannelCount;
    model.SongLength = song_length;
    model.PassMs = FramesToMs(pass.Frames);
    model.Looping = line_.Loop;
    model.Plain = plain_;

    // An order jump is heard a moment later; until then further jumps count from its target.
    std::optional<std::uint32_t> jumped_to;
    Clock::time_point jumped_at;

    for (;;) {
      if (StopRequestExitCode() != 0) return Outcome::kStopRequest;
      std::vector<platform::InputRecord> keys;
      if (keys_) {
        if (!terminal_.ReadKeys(kFrameInterval, keys)) return Outcome::kQuit;  // the terminal is gone
      } else {
        std::this_thread::sleep_for(kFrameInterval);
      }
      const std::uint32_t position = player_.Position();
      const std::uint32_t order = position >> 16;
      if (jumped_to && (order == *jumped_to || Clock::now() - jumped_at > kJumpHeard)) jumped_to.reset();
      const auto jump = [&](std::uint32_t target) {
        player_.JumpToOrder(target);
        jumped_to = target;
        jumped_at = Clock::now();
      };
      const std::uint32_t from = jumped_to.value_or(order);
      for (const platform::InputRecord& key : keys) {
        switch (ActionForKey(key)) {
          case Action::kPause:
            paused = !paused;
            if (paused) player_.Pause();
            else player_.Resume();
            break;
          case Action::kVolumeUp:
            level_ = std::min(level_ + 1, kMaxVolumeLevel);
            player_.SetLevel(level_);
            break;
          case Action::kVolumeDown:
            level_ = level_ > 0 ? level_ - 1 : 0;
            player_.SetLevel(level_);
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

      // The song's time as heard: what the renderer has made, less what waits in the ring.
      if (player_.Finished()) return Outcome::kNextFile;
      const std::uint64_t heard = player_.HeardFrame();
      const bool ending = !line_.Loop && heard >= pass.Frames;

      if (view_) {
        model.Order = std::min(order, song_length - 1);
        model.Row = position & 0xFFFF;
        model.PatternRows = module.Patterns[module.OrderTable[model.Order]].Rows;
        model.Progress = ending ? 1 : PassProgress(heard, pass);
        model.ElapsedMs = line_.Loop ? FramesToMs(heard) : std::min(FramesToMs(heard), model.PassMs);
        const std::uint32_t levels = player_.Levels();
        model.LevelLeft = levels >> 16;
        model.LevelRight = levels & 0xFFFF;
        model.Volume = level_;
        model.Status = paused ? PlayStatus::kPaused : ending ? PlayStatus::kEnding : PlayStatus::kPlaying;
        int width = 80;
        int height = 24;
        terminal_.Size(width, height);
        if (terminal_.TakeRedraw()) screen_ = PlayScreen(plain_);  // continued after a stop
        terminal_.Write(screen_.Update(DrawPlayView(model, width, height)));
      }
    }
  }

  const CommandLine& line_;
  std::uint32_t level_;
  player::DevicePlayer player_;
  const TerminalUse terminal_use_;
  const bool plain_;
  bool keys_ = false;  // the terminal is taken for its keys
  bool view_ = false;  // and the view is drawn on it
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
