// Rendering a module to a WAV file: one song handle's frames, 16-bit or float, to the planned
// length, written to a temporary file that replaces the output only when complete.
#include "program/xmcue/render_command.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "platform/files.h"
#include "platform/raw_terminal.h"
#include "player/fixed_point.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/module_file.h"
#include "program/xmcue/stop_request.h"

namespace xmcue {
namespace {

constexpr std::size_t kWriteBufferBytes = 256 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Where the WAV goes: a file that appears only when complete, or standard output.
class WavOutput {
 public:
  int Open(const std::string& name) {
    to_stdout_ = name == "-";
    buffer_.reserve(kWriteBufferBytes);
    if (to_stdout_) {
      platform::ReportBrokenPipes();
      return 0;
    }
    return file_.Create(name);
  }
  int Write(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return buffer_.size() >= kWriteBufferBytes ? Flush() : 0;
  }
  int Finish() {
    if (const int error = Flush(); error != 0) return error;
    return to_stdout_ ? 0 : file_.Commit();
  }
  void Abandon() { file_.Abandon(); }

 private:
  int Flush() {
    const int error = to_stdout_ ? platform::WriteAll(kStandardOutput, buffer_) : file_.Write(buffer_);
    buffer_.clear();
    return error;
  }

  bool to_stdout_ = false;
  platform::ReplacingFile file_;
  std::vector<std::uint8_t> buffer_;
};

// A progress bar on standard error, redrawn in place.
class Progress {
 public:
  Progress(std::uint64_t total, std::uint32_t rate)
      : total_(total), rate_(rate), shown_(platform::IsTerminal(kStandardError)) {}
  void Update(std::uint64_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kProgressInterval && done < total_) return;
    last_ = now;
    constexpr int kWidth = 30;
    const double part = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
    const int filled = static_cast<int>(part * kWidth);
    std::string line = "\rrendering [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " +
                       std::to_string(static_cast<int>(part * 100)) + "%  " + FormatDuration(done, rate_) + " / " +
                       FormatDuration(total_, rate_) + "\x1b[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
  void Clear() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }

 private:
  std::uint64_t total_;
  std::uint32_t rate_;
  bool shown_;
  std::chrono::steady_clock::time_point last_{};
};

std::string OutputName(const std::string& output) { return output == "-" ? "standard output" : output; }

struct SongCloser {
  void operator()(XmcueSong* song) const { XmcueClose(song); }
};
using SongHandle = std::unique_ptr<XmcueSong, SongCloser>;

struct OpenSong {
  SongHandle Song;
  std::string Error;  // why there is no song
};

// The song of the module file `path`, read once and opened from memory with `options`.
OpenSong OpenSongFile(const std::string& path, const XmcueOptions& options) {
  OpenSong open;
  std::vector<std::uint8_t> bytes;
  open.Error = ReadModuleFile(path, bytes);
  if (!open.Error.empty()) return open;
  XmcueError error{};
  open.Song.reset(XmcueOpenMemory(bytes.data(), bytes.size(), &options, &error));
  if (open.Song == nullptr) open.Error = error.Code == XmcueNoMemory ? NoMemoryText(0) : std::string(error.Text);
  return open;
}

// The song's frames as the WAV's sample bytes, little-endian, a chunk at a time.
class SongFrames {
 public:
  SongFrames(XmcueSong* song, WavSamples samples) : song_(song), samples_(samples) {
    bytes_.resize(std::size_t{kChunkFrames} * WavFrameBytes(samples));
  }
  // Up to `wanted` frames; none once the song has ended.
  std::span<const std::uint8_t> Next(std::uint64_t wanted) {
    const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(wanted, kChunkFrames));
    std::int32_t got = 0;
    std::uint8_t* out = bytes_.data();
    if (samples_ == WavSamples::kFloat32) {
      got = std::max(XmcueRenderFloat(song_, floats_.data(), count), 0);
      for (std::size_t i = 0; i < 2 * static_cast<std::size_t>(got); ++i) {
        player::PutLe32(out + 4 * i, std::bit_cast<std::uint32_t>(floats_[i]));
      }
    } else {
      got = std::max(XmcueRender16(song_, ints_.data(), count), 0);
      for (std::size_t i = 0; i < 2 * static_cast<std::size_t>(got); ++i) {
        player::PutLe16(out + 2 * i, static_cast<std::uint16_t>(ints_[i]));
      }
    }
    return std::span(bytes_).first(static_cast<std::size_t>(got) * WavFrameBytes(samples_));
  }

 private:
  static constexpr std::uint32_t kChunkFrames = 4096;

  XmcueSong* song_;
  WavSamples samples_;
  std::array<std::int16_t, 2 * kChunkFrames> ints_{};
  std::array<float, 2 * kChunkFrames> floats_{};
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

RenderLength PlanRenderLength(std::optional<std::uint32_t> loops, std::optional<std::uint64_t> frames,
                              const std::function<XmcueInfo()>& song_info, std::uint32_t rate, WavSamples samples) {
  RenderLength plan;
  if (frames && !loops) {
    plan.Frames = *frames;
  } else {
    const XmcueInfo info = song_info();
    if (info.PassEnd == XmcueEndless) {
      plan.Error = "the song does not come to an end; give --seconds";
      return plan;
    }
    plan.Frames = info.PassFrames + std::uint64_t{loops.value_or(1) - 1} * info.RepeatFrames;
    if (frames) plan.Frames = std::min(plan.Frames, *frames);
  }
  if (const std::uint64_t most = MaxWavFrames(samples); plan.Frames > most) {
    plan.Error = "too long for a WAV file (at most " + FormatDuration(most, rate) +
                 "); give --seconds or fewer --loops";
  }
  return plan;
}

int RunRender(const CommandLine& line) {
  WatchStopRequests();
  if (line.Files.empty()) {
    ReportError("render", "no file given (see xmcue render --help)");
    return kExitFailure;
  }
  const std::string& input = line.Files.front();
  const std::string& output = *line.Output;
  const std::uint32_t rate = line.Rate.value_or(player::kOutputRate);
  const WavSamples samples = line.Float ? WavSamples::kFloat32 : WavSamples::kInt16;
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = rate;
  options.Volume = line.Volume.value_or(kMaxVolumeLevel);
  const OpenSong song = OpenSongFile(input, options);
  if (song.Song == nullptr) {
    ReportError(input, song.Error);
    return kExitFailure;
  }
  if (output == "-" && platform::IsTerminal(kStandardOutput)) {
    ReportError("standard output", "is a terminal; send the WAV to a file or a program");
    return kExitFailure;
  }
  if (output != "-" && platform::SameFile(input.c_str(), output.c_str())) {
    ReportError(output, "is the module being rendered; choose another output");
    return kExitFailure;
  }
  // The pass is measured only when the length depends on it; the song then stops at the end
  // of its passes, and otherwise loops and is cut at --seconds.
  bool measured = false;
  const RenderLength plan = PlanRenderLength(
      line.Loops, line.Frames,
      [&] {
        measured = true;
        XmcueInfo info{};
        XmcueGetInfo(song.Song.get(), &info);
        return info;
      },
      rate, samples);
  if (!plan.Error.empty()) {
    ReportError(input, plan.Error);
    return kExitFailure;
  }
  if (measured) XmcueSetEnding(song.Song.get(), XmcueStop, line.Loops.value_or(1));

  WavOutput out;
  int error = out.Open(output);
  if (error == 0) error = out.Write(WavHeader(plan.Frames, rate, samples));
  Progress progress(plan.Frames, rate);
  SongFrames frames(song.Song.get(), samples);
  std::uint64_t done = 0;
  while (error == 0 && done < plan.Frames) {
    if (const int code = StopRequestExitCode(); code != 0) {
      out.Abandon();
      progress.Clear();
      return code;
    }
    const std::span<const std::uint8_t> chunk = frames.Next(plan.Frames - done);
    if (chunk.empty()) {
      out.Abandon();
      progress.Clear();
      ReportError(input, "the player stopped before the end of the song");
      return kExitFailure;
    }
    error = out.Write(chunk);
    done += chunk.size() / WavFrameBytes(samples);
    progress.Update(done);
  }
  if (error == 0) error = out.Finish();
  progress.Clear();
  if (error != 0) {
    out.Abandon();
    ReportError(OutputName(output), platform::ErrorText(error));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace xmcue
