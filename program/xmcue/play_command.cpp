// Playing files one after another: gathering them (playlist, shuffle), loading and measuring
// each, playing it on the sound card, answering keys (pause, volume, seek, order, file, loop,
// mutes, panels), following the heard frames of the song to the end of its last notes.
#include "program/xmcue/play_command.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/raw_terminal.h"
#include "platform/terminal_session.h"
#include "platform/files.h"
#include "engine/device/device_player.h"
#include "engine/song_api/renderer.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/module_file.h"
#include "program/xmcue/play_view.h"
#include "program/xmcue/playlist.h"
#include "program/xmcue/stop_request.h"

namespace xmcue {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFrameInterval{50};  // the view is redrawn about 20 times a second
// How long an order jump or a seek may take to be heard: the rest of a slow row and the ring.
constexpr milliseconds kJumpHeard{1500};
// A seek counts as heard once the heard frame is this close past its target.
constexpr std::uint64_t kSeekHeard = player::kOutputRate / 2;

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

constexpr std::uint32_t kAltPressed = platform::kLeftAltPressed | platform::kRightAltPressed;

enum class Outcome { kNextFile, kPreviousFile, kQuit, kStopRequest, kNoDevice };

enum class Command {
  kNone,
  kPause,
  kVolumeUp,
  kVolumeDown,
  kSeek,
  kPreviousOrder,
  kNextOrder,
  kPreviousFile,
  kNextFile,
  kLoop,
  kMute,
  kNames,
  kHelp,
  kQuit
};

struct Action {
  Command Do = Command::kNone;
  int Value = 0;  // kSeek: seconds, back when below 0; kMute: the channel from 0
};

// The keys of the live view; PlayKeys() describes them.
Action ActionForKey(const platform::InputRecord& key) {
  if (!key.KeyDown || (key.ControlKeyState & kAltPressed) != 0) return {};
  switch (key.VirtualKeyCode) {
    case platform::kVkEscape: return {Command::kQuit};
    case platform::kVkLeft: return {Command::kSeek, -5};
    case platform::kVkRight: return {Command::kSeek, 5};
    case platform::kVkDown:
    case platform::kVkNext: return {Command::kSeek, -30};
    case platform::kVkUp:
    case platform::kVkPrior: return {Command::kSeek, 30};
    default: break;
  }
  const char c = static_cast<char>(key.AsciiChar);
  if (c >= '1' && c <= '9') return {Command::kMute, c - '1'};
  switch (c) {
    case '0': return {Command::kMute, 9};
    case ' ': return {Command::kPause};
    case '+':
    case '=': return {Command::kVolumeUp};
    case '-':
    case '_': return {Command::kVolumeDown};
    case '[':
    case ',': return {Command::kPreviousOrder};
    case ']':
    case '.': return {Command::kNextOrder};
    case 'p':
    case 'P': return {Command::kPreviousFile};
    case 'n':
    case 'N': return {Command::kNextFile};
    case 'l':
    case 'L': return {Command::kLoop};
    case 'i':
    case 'I': return {Command::kNames};
    case '?':
    case 'h':
    case 'H': return {Command::kHelp};
    case 'q':
    case 'Q': return {Command::kQuit};
    default: return {};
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

std::uint64_t FramesToMs(std::uint64_t frames) { return frames * 1000 / player::kOutputRate; }

// Where `frame` is within the pass, 0..1: past the first pass, within the part that repeats.
double PassProgress(std::uint64_t frame, const player::PassLength& pass) {
  if (pass.Frames == 0) return 0;
  if (frame >= pass.Frames && pass.RepeatFrames > 0) {
    frame = pass.Frames - pass.RepeatFrames + (frame - pass.Frames) % pass.RepeatFrames;
  }
  return std::min(1.0, static_cast<double>(frame) / static_cast<double>(pass.Frames));
}

// The passes that have begun by `frame`, at least 1.
std::uint32_t PassesBegun(std::uint64_t frame, const player::PassLength& pass) {
  if (frame < pass.Frames || pass.RepeatFrames == 0) return 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(2 + (frame - pass.Frames) / pass.RepeatFrames, kMaxLoops));
}

// Frames of `passes` passes.
std::uint64_t PassesFrames(std::uint32_t passes, const player::PassLength& pass) {
  return pass.Frames + std::uint64_t{passes - 1} * pass.RepeatFrames;
}

// The files of the command line, then those of its playlist, shuffled when asked. False, with
// the error reported, when the playlist cannot be read.
bool FilesToPlay(const CommandLine& line, std::vector<std::string>& files) {
  files = line.Files;
  if (line.Playlist) {
    if (const std::string error = ReadPlaylist(*line.Playlist, files); !error.empty()) {
      ReportError(*line.Playlist, error);
      return false;
    }
  }
  if (line.Shuffle) ShuffleFiles(files, std::random_device{}());
  return true;
}

class PlaySession {
 public:
  PlaySession(const CommandLine& line, std::vector<std::string> files)
      : line_(line),
        files_(std::move(files)),
        level_(line.Volume.value_or(kMaxVolumeLevel)),
        looping_(line.Loop),
        terminal_use_(ChooseTerminal()),
        plain_(PlainView()),
        screen_(plain_) {}

  int Run() {
    player_.SetLevel(level_);
    int code = kExitOk;
    for (std::size_t i = 0; i < files_.size();) {
      const Outcome outcome = PlayFile(i);
      player_.Stop();
      if (outcome == Outcome::kNextFile) {
        ++i;
        continue;
      }
      if (outcome == Outcome::kPreviousFile) {
        i = i > 0 ? i - 1 : 0;
        continue;
      }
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
    if (view_)
      held_errors_.push_back(ErrorLine(name, reason));
    else
      ReportError(name, reason);
  }

  std::string DeviceName() const {
    if (line_.Device) return *line_.Device;
    const char* name = std::getenv("XMCUE_AUDIO_DEVICE");
    return name != nullptr && *name != '\0' ? name : "default";
  }

  static std::string ShownName(const std::string& file) { return file == "-" ? "standard input" : file; }

  // The file's bytes: standard input ("-") and pipes are read once and kept for a second play.
  bool ReadFile(std::size_t index, std::vector<std::uint8_t>& bytes) {
    const std::string& file = files_[index];
    if (const auto kept = read_once_.find(index); kept != read_once_.end()) {
      bytes = kept->second;
      return true;
    }
    if (const std::string error = ReadModuleFile(file == "-" ? "/dev/stdin" : file, bytes); !error.empty()) {
      Error(ShownName(file), error);
      return false;
    }
    std::error_code error;
    if (file == "-" || !std::filesystem::is_regular_file(file, error)) read_once_[index] = bytes;
    return true;
  }

  // Reads and loads the file into `renderer`: the song rings out after its passes, or repeats.
  // False, with the error reported, when it cannot be played.
  bool LoadFile(std::size_t index, player::Renderer& renderer) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(index, bytes)) return false;
    player::RenderOptions options;
    options.Ending = looping_ ? player::SongEnding::kLoop : player::SongEnding::kRingOut;
    options.Passes = line_.Loops.value_or(1);
    player::LoadRefusal refusal;
    const bool loaded = renderer.Load(bytes.data(), bytes.size(), player::kFromMemory, options, &refusal);
    if (!loaded) Error(ShownName(files_[index]), LoadFailureText(refusal));
    return loaded;
  }

  Outcome PlayFile(std::size_t index) {
    const std::string file = ShownName(files_[index]);
    player::Renderer renderer;
    if (!LoadFile(index, renderer)) return Outcome::kNextFile;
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
    std::uint64_t muted = 0;
    player_.SetMutedChannels(muted);
    player_.OpenDevice(DeviceName().c_str());
    if (!player_.Start(renderer, paused)) {
      if (player_.ThreadFailed())
        Error(file, "cannot be played: the system cannot start a thread to play it");
      else
        Error("sound device " + DeviceName(), "cannot be opened (XMCUE_AUDIO_DEVICE=silent plays without one)");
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
    const std::string title = Cp437Text(module.Title);
    if (!view_) {
      std::string text = "Playing " + file + (title.empty() ? "" : ": \"" + title + "\"") + " (" +
                         std::to_string(module.ChannelCount) + " channels, " + FormatDuration(pass.Frames) +
                         (looping_ ? ", repeating" : "") + ")\n";
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
    }

    PlayViewModel model;
    model.FileName = file;
    model.FileNumber = static_cast<std::uint32_t>(index + 1);
    model.FileCount = static_cast<std::uint32_t>(files_.size());
    model.Title = module.Title;
    model.TrackerName = module.TrackerName;
    model.Channels = module.ChannelCount;
    model.SongLength = song_length;
    model.PassMs = FramesToMs(pass.Frames);
    model.Module = &module;
    model.ChannelLevels.resize(module.ChannelCount);
    model.Panel = panel_;
    model.Plain = plain_;

    // An order jump or a seek is heard a moment later; until then further ones count from its
    // target.
    std::optional<std::uint32_t> jumped_to;
    Clock::time_point jumped_at;
    std::optional<std::uint64_t> sought;
    Clock::time_point sought_at;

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
      std::uint64_t heard = player_.HeardFrame();
      if (jumped_to && (order == *jumped_to || Clock::now() - jumped_at > kJumpHeard)) jumped_to.reset();
      if (sought && ((heard >= *sought && heard - *sought < kSeekHeard) || Clock::now() - sought_at > kJumpHeard))
        sought.reset();
      const std::uint32_t from = jumped_to.value_or(order);
      for (const platform::InputRecord& key : keys) {
        const Action action = ActionForKey(key);
        switch (action.Do) {
          case Command::kPause:
            paused = !paused;
            if (paused)
              player_.Pause();
            else
              player_.Resume();
            break;
          case Command::kVolumeUp:
            level_ = std::min(level_ + 1, kMaxVolumeLevel);
            player_.SetLevel(level_);
            break;
          case Command::kVolumeDown:
            level_ = level_ > 0 ? level_ - 1 : 0;
            player_.SetLevel(level_);
            break;
          case Command::kSeek: {
            const std::uint64_t at = sought.value_or(heard);
            const std::uint64_t step =
                std::uint64_t{player::kOutputRate} * static_cast<std::uint64_t>(std::abs(action.Value));
            sought = action.Value < 0 ? at - std::min(at, step) : at + step;
            sought_at = Clock::now();
            player_.SeekFrame(*sought);
            break;
          }
          case Command::kPreviousOrder:
            if (from < song_length) Jump(from > 0 ? from - 1 : 0, jumped_to, jumped_at);
            break;
          case Command::kNextOrder:
            if (from + 1 < song_length) Jump(from + 1, jumped_to, jumped_at);
            break;
          case Command::kLoop:
            looping_ = !looping_;
            // Played on, the song ends after the pass it is in, or its --loops passes.
            player_.SetEnding(looping_ ? 0
                                       : std::max(line_.Loops.value_or(1), PassesBegun(sought.value_or(heard), pass)));
            break;
          case Command::kMute:
            if (static_cast<std::uint32_t>(action.Value) < module.ChannelCount) {
              muted ^= std::uint64_t{1} << action.Value;
              player_.SetMutedChannels(muted);
            }
            break;
          case Command::kNames: panel_ = panel_ == PlayPanel::kNames ? PlayPanel::kPattern : PlayPanel::kNames; break;
          case Command::kHelp: panel_ = panel_ == PlayPanel::kHelp ? PlayPanel::kPattern : PlayPanel::kHelp; break;
          case Command::kPreviousFile: return Outcome::kPreviousFile;
          case Command::kNextFile: return Outcome::kNextFile;
          case Command::kQuit: return Outcome::kQuit;
          case Command::kNone: break;
        }
      }

      // The song's time as heard: what the renderer has made, less what waits in the ring.
      if (player_.Finished() || !player_.ThreadRunning()) return Outcome::kNextFile;
      heard = sought.value_or(player_.HeardFrame());
      if (line_.Frames && heard >= *line_.Frames) return Outcome::kNextFile;
      const std::uint64_t passes_end = PassesFrames(line_.Loops.value_or(1), pass);
      const bool ending = !looping_ && heard >= passes_end;

      if (view_) {
        const std::uint32_t timing = player_.Timing();
        model.Order = std::min(order, song_length - 1);
        model.Pattern = module.OrderTable[model.Order];
        model.Row = position & 0xFFFF;
        model.PatternRows = module.Patterns[model.Pattern].Rows;
        model.Speed = timing >> 16;
        model.Tempo = timing & 0xFFFF;
        model.Progress = ending ? 1 : PassProgress(heard, pass);
        model.Looping = looping_;
        model.ElapsedMs = looping_ || line_.Loops ? FramesToMs(heard) : std::min(FramesToMs(heard), model.PassMs);
        const std::uint32_t levels = player_.Levels();
        model.LevelLeft = levels >> 16;
        model.LevelRight = levels & 0xFFFF;
        for (std::uint32_t channel = 0; channel < module.ChannelCount; ++channel) {
          model.ChannelLevels[channel] = static_cast<std::uint8_t>(player_.ChannelLevel(channel));
        }
        model.MutedChannels = muted;
        model.Volume = level_;
        model.Status = paused ? PlayStatus::kPaused : ending ? PlayStatus::kEnding : PlayStatus::kPlaying;
        model.Panel = panel_;
        model.Plain = plain_;
        int width = 80;
        int height = 24;
        terminal_.Size(width, height);
        if (terminal_.TakeRedraw()) screen_ = PlayScreen(plain_);  // continued after a stop
        terminal_.Write(screen_.Update(DrawPlayView(model, width, height)));
      }
    }
  }

  void Jump(std::uint32_t target, std::optional<std::uint32_t>& jumped_to, Clock::time_point& jumped_at) {
    player_.JumpToOrder(target);
    jumped_to = target;
    jumped_at = Clock::now();
  }

  const CommandLine& line_;
  const std::vector<std::string> files_;
  std::map<std::size_t, std::vector<std::uint8_t>> read_once_;
  std::uint32_t level_;
  bool looping_;  // the songs repeat without end; l turns it on and off
  PlayPanel panel_ = PlayPanel::kPattern;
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
  std::vector<std::string> files;
  if (!FilesToPlay(line, files)) return kExitFailure;
  if (files.empty()) {
    ReportError("play", line.Playlist ? "the playlist names no file" : "no file given (see xmcue play --help)");
    return kExitFailure;
  }
  if (line.Paused && !(platform::IsTerminal(kStandardInput) && platform::IsTerminal(kStandardOutput))) {
    ReportError("--paused", "needs the live view on a terminal, whose space key resumes");
    return kExitUsage;
  }
  WatchStopRequests();
  return PlaySession(line, std::move(files)).Run();
}

}  // namespace xmcue
