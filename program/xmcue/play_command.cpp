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
#include "engine/device/player.h"
#include "engine/song_api/xmcue.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/module_file.h"
#include "program/xmcue/play_keys.h"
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
constexpr std::uint64_t kSeekHeard = XmcueDefaultRate / 2;

// An order jump or a seek asked for and not yet heard: until it is, further ones count from its
// target.
template <typename T>
struct Requested {
  T Target{};
  bool Pending = false;
  Clock::time_point At{};

  void Set(T target) {
    Target = target;
    Pending = true;
    At = Clock::now();
  }
  T Or(T heard) const { return Pending ? Target : heard; }
  bool TooLong() const { return Clock::now() - At > kJumpHeard; }
};

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

enum class Outcome { kNextFile, kPreviousFile, kQuit, kStopRequest, kNoDevice };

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

std::uint64_t FramesToMs(std::uint64_t frames) { return frames * 1000 / XmcueDefaultRate; }

// Where `frame` is within the pass, 0..1: past the first pass, within the part that repeats.
double PassProgress(std::uint64_t frame, const XmcueInfo& song) {
  if (song.PassFrames == 0) return 0;
  if (frame >= song.PassFrames && song.RepeatFrames > 0) {
    frame = song.PassFrames - song.RepeatFrames + (frame - song.PassFrames) % song.RepeatFrames;
  }
  return std::min(1.0, static_cast<double>(frame) / static_cast<double>(song.PassFrames));
}

// The passes that have begun by `frame`, at least 1.
std::uint32_t PassesBegun(std::uint64_t frame, const XmcueInfo& song) {
  if (frame < song.PassFrames || song.RepeatFrames == 0) return 1;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(2 + (frame - song.PassFrames) / song.RepeatFrames, kMaxLoops));
}

// Frames of `passes` passes.
std::uint64_t PassesFrames(std::uint32_t passes, const XmcueInfo& song) {
  return song.PassFrames + std::uint64_t{passes - 1} * song.RepeatFrames;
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

struct PlayerDestroyer {
  void operator()(XmcuePlayer* player) const { XmcuePlayerDestroy(player); }
};

class PlaySession {
 public:
  PlaySession(const CommandLine& line, std::vector<std::string> files)
      : line_(line),
        files_(std::move(files)),
        volume_(line.Volume.value_or(std::uint32_t{XmcueFullVolume})),
        looping_(line.Loop),
        terminal_use_(ChooseTerminal()),
        plain_(PlainView()),
        player_(XmcuePlayerCreate(line.Device ? line.Device->c_str() : nullptr)),
        screen_(plain_) {}

  int Run() {
    XmcuePlayerSetVolume(player_.get(), volume_);
    int code = kExitOk;
    for (std::size_t i = 0; i < files_.size();) {
      const Outcome outcome = PlayFile(i);
      XmcuePlayerStop(player_.get());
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
    XmcuePlayerStop(player_.get());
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

  // The file opened as a song that rings out after its passes, or repeats. Null, with the error
  // reported, when it cannot be played.
  Song OpenFile(std::size_t index) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(index, bytes)) return nullptr;
    XmcueOptions options = XmcueDefaultOptions();
    options.Ending = looping_ ? XmcueLoop : XmcueRingOut;
    options.Passes = line_.Loops.value_or(1);
    OpenedSong opened = OpenSongBytes(bytes, options);
    if (opened.Handle == nullptr) Error(ShownName(files_[index]), opened.Error);
    return std::move(opened.Handle);
  }

  // Takes the song to order position --order, from where its pass first reaches it, so that the
  // ending and the time count as if it had played up to there; straight there when the pass
  // never does. False, with the error reported, when the song has no such position.
  bool GoToFirstOrder(XmcueSong* song, const XmcueInfo& info, const std::string& file) {
    if (!line_.Order) return true;
    if (*line_.Order >= info.SongLength) {
      Error(file, "has no order position " + std::to_string(*line_.Order) + "; its song length is " +
                      std::to_string(info.SongLength));
      return false;
    }
    if (const std::int64_t frame = XmcueRowFrame(song, *line_.Order, 0); frame >= 0) {
      XmcueSeekFrame(song, static_cast<std::uint64_t>(frame));
    } else {
      XmcueSeekRow(song, *line_.Order, 0);
    }
    return true;
  }

  // Plays the song on the sound card, no channel muted. False, with the error reported, when
  // the device or the player's thread cannot be had.
  bool StartPlayer(XmcueSong* song, bool paused, const std::string& file) {
    XmcuePlayerMuteChannels(player_.get(), 0);
    const std::int32_t result = XmcuePlayerStart(player_.get(), song, paused ? 1 : 0);
    if (result == XmcueOk) return true;
    if (result == XmcueNoThread) {
      Error(file, "cannot be played: the system cannot start a thread to play it");
    } else {
      Error("sound device " + DeviceName(), "cannot be opened (XMCUE_AUDIO_DEVICE=silent plays without one)");
    }
    return false;
  }

  // Takes the terminal for its keys and the view, once, when there is one to take.
  void TakeTerminal() {
    if (terminal_use_.Keys < 0 || keys_) return;
    keys_ = terminal_.Start(terminal_use_.Keys, terminal_use_.View);
    view_ = keys_ && terminal_use_.View >= 0;
  }

  // Without the view: one line for the file.
  static void Announce(const std::string& file, const std::string& title, const XmcueInfo& info, bool looping) {
    const std::string text = "Playing " + file + (title.empty() ? "" : ": \"" + title + "\"") + " (" +
                             std::to_string(info.Channels) + " channels, " + FormatDuration(info.PassFrames) +
                             (looping ? ", repeating" : "") + ")\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }

  // A file as it plays: its song and its facts, what the keys have changed, and the order jump
  // and the seek not yet heard.
  struct FilePlay {
    XmcueSong* Song = nullptr;
    XmcueInfo Info{};
    bool Paused = false;
    std::uint64_t Muted = 0;
    Requested<std::uint32_t> JumpedTo;
    Requested<std::uint64_t> Sought;
  };

  Outcome PlayFile(std::size_t index) {
    const std::string file = ShownName(files_[index]);
    const Song song = OpenFile(index);
    if (song == nullptr) return Outcome::kNextFile;
    FilePlay play;
    play.Song = song.get();
    play.Paused = line_.Paused;
    XmcueGetInfo(play.Song, &play.Info);
    if (!GoToFirstOrder(play.Song, play.Info, file)) return Outcome::kNextFile;
    if (!StartPlayer(play.Song, play.Paused, file)) return Outcome::kNoDevice;
    // The song is the player's until it stops, which must come before the song goes: on every
    // way out of this function.
    struct StopFirst {
      XmcuePlayer* player;
      ~StopFirst() { XmcuePlayerStop(player); }
    } stop_first{player_.get()};

    TakeTerminal();
    if (!view_) Announce(file, Cp437Text(XmcueTitle(play.Song)), play.Info, looping_);
    PlayViewModel model = ViewModel(index, play);
    for (;;) {
      if (StopRequestExitCode() != 0) return Outcome::kStopRequest;
      std::vector<platform::InputRecord> keys;
      if (keys_) {
        if (!terminal_.ReadKeys(kFrameInterval, keys)) return Outcome::kQuit;  // the terminal is gone
      } else {
        std::this_thread::sleep_for(kFrameInterval);
      }
      XmcuePlayerState state{};
      state.Size = sizeof state;
      XmcuePlayerGetState(player_.get(), &state);
      if (play.JumpedTo.Pending && (state.Order == play.JumpedTo.Target || play.JumpedTo.TooLong())) {
        play.JumpedTo.Pending = false;
      }
      if (play.Sought.Pending &&
          ((state.Frame >= play.Sought.Target && state.Frame - play.Sought.Target < kSeekHeard) ||
           play.Sought.TooLong())) {
        play.Sought.Pending = false;
      }
      for (const platform::InputRecord& key : keys) {
        if (const std::optional<Outcome> outcome = Answer(ActionForKey(key), play, state)) return *outcome;
      }

      // The song's time as heard: what the player has rendered, less what waits in the ring.
      XmcuePlayerGetState(player_.get(), &state);
      if (state.Playing == 0) return Outcome::kNextFile;
      const std::uint64_t heard = play.Sought.Or(state.Frame);
      if (line_.Frames && heard >= *line_.Frames) return Outcome::kNextFile;
      if (view_) Draw(model, play, state, heard);
    }
  }

  // Answers a key of the live view; the outcome when it ends the file's play.
  std::optional<Outcome> Answer(const Action& action, FilePlay& play, const XmcuePlayerState& state) {
    XmcuePlayer* player = player_.get();
    const std::uint64_t heard = play.Sought.Or(state.Frame);
    const std::uint32_t from = play.JumpedTo.Or(state.Order);
    switch (action.Do) {
      case Command::kPause:
        play.Paused = !play.Paused;
        XmcuePlayerPause(player, play.Paused ? 1 : 0);
        break;
      case Command::kVolumeUp:
        volume_ = std::min<std::uint32_t>(volume_ + 1, XmcueFullVolume);
        XmcuePlayerSetVolume(player, volume_);
        break;
      case Command::kVolumeDown:
        volume_ = volume_ > 0 ? volume_ - 1 : 0;
        XmcuePlayerSetVolume(player, volume_);
        break;
      case Command::kSeek: {
        const std::uint64_t step = std::uint64_t{XmcueDefaultRate} * static_cast<std::uint64_t>(std::abs(action.Value));
        play.Sought.Set(action.Value < 0 ? heard - std::min(heard, step) : heard + step);
        XmcuePlayerSeekFrame(player, play.Sought.Target);
        break;
      }
      case Command::kPreviousOrder:
        if (from < play.Info.SongLength) Jump(from > 0 ? from - 1 : 0, play);
        break;
      case Command::kNextOrder:
        if (from + 1 < play.Info.SongLength) Jump(from + 1, play);
        break;
      case Command::kLoop:
        looping_ = !looping_;
        // Played on, the song ends after the pass it is in, or its --loops passes.
        XmcuePlayerSetEnding(player, looping_ ? 0 : std::max(line_.Loops.value_or(1), PassesBegun(heard, play.Info)));
        break;
      case Command::kMute:
        if (static_cast<std::uint32_t>(action.Value) < play.Info.Channels) {
          play.Muted ^= std::uint64_t{1} << action.Value;
          XmcuePlayerMuteChannels(player, play.Muted);
        }
        break;
      case Command::kNames: panel_ = panel_ == PlayPanel::kNames ? PlayPanel::kPattern : PlayPanel::kNames; break;
      case Command::kHelp: panel_ = panel_ == PlayPanel::kHelp ? PlayPanel::kPattern : PlayPanel::kHelp; break;
      case Command::kPreviousFile: return Outcome::kPreviousFile;
      case Command::kNextFile: return Outcome::kNextFile;
      case Command::kQuit: return Outcome::kQuit;
      case Command::kNone: break;
    }
    return std::nullopt;
  }

  void Jump(std::uint32_t target, FilePlay& play) {
    XmcuePlayerJumpToOrder(player_.get(), target);
    play.JumpedTo.Set(target);
  }

  // What the view shows of the file that does not change while it plays.
  PlayViewModel ViewModel(std::size_t index, const FilePlay& play) const {
    PlayViewModel model;
    model.FileName = ShownName(files_[index]);
    model.FileNumber = static_cast<std::uint32_t>(index + 1);
    model.FileCount = static_cast<std::uint32_t>(files_.size());
    model.Title = XmcueTitle(play.Song);
    model.Format = play.Info.Format;
    model.TrackerName = play.Info.Tracker;
    model.Channels = play.Info.Channels;
    model.SongLength = play.Info.SongLength;
    model.PassMs = FramesToMs(play.Info.PassFrames);
    model.Song = play.Song;
    model.ChannelLevels.resize(play.Info.Channels);
    return model;
  }

  // Draws the view of what is heard now.
  void Draw(PlayViewModel& model, const FilePlay& play, const XmcuePlayerState& state, std::uint64_t heard) {
    const bool ending = !looping_ && heard >= PassesFrames(line_.Loops.value_or(1), play.Info);
    model.Order = std::min(state.Order, play.Info.SongLength - 1);
    const std::int32_t pattern = XmcueOrderPattern(play.Song, model.Order);
    model.Pattern = static_cast<std::uint32_t>(std::max(pattern, 0));
    model.Row = state.Row;
    model.PatternRows = static_cast<std::uint32_t>(std::max(XmcuePatternRows(play.Song, model.Pattern), 0));
    model.Speed = state.Speed;
    model.Tempo = state.Tempo;
    model.Progress = ending ? 1 : PassProgress(heard, play.Info);
    model.Looping = looping_;
    model.ElapsedMs = looping_ || line_.Loops ? FramesToMs(heard) : std::min(FramesToMs(heard), model.PassMs);
    model.LevelLeft = state.LevelLeft;
    model.LevelRight = state.LevelRight;
    for (std::size_t channel = 0; channel < model.ChannelLevels.size(); ++channel) {
      model.ChannelLevels[channel] = state.ChannelLevels[channel];
    }
    model.MutedChannels = play.Muted;
    model.Volume = volume_;
    model.Status = play.Paused ? PlayStatus::kPaused : ending ? PlayStatus::kEnding : PlayStatus::kPlaying;
    model.Panel = panel_;
    model.Plain = plain_;
    int width = 80;
    int height = 24;
    terminal_.Size(width, height);
    if (terminal_.TakeRedraw()) screen_ = PlayScreen(plain_);  // continued after a stop
    terminal_.Write(screen_.Update(DrawPlayView(model, width, height)));
  }

  const CommandLine& line_;
  const std::vector<std::string> files_;
  std::map<std::size_t, std::vector<std::uint8_t>> read_once_;
  std::uint32_t volume_;
  bool looping_;  // the songs repeat without end; l turns it on and off
  PlayPanel panel_ = PlayPanel::kPattern;
  const TerminalUse terminal_use_;
  const bool plain_;
  // The sound card's player; null when its memory could not be had, which fails each start.
  std::unique_ptr<XmcuePlayer, PlayerDestroyer> player_;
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
