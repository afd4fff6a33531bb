// Rendering a module to a WAV or FLAC file: one song handle's frames, 16-bit or float, to the
// planned length, written to a temporary file that replaces the output only when complete.
#include "program/xmcue/render_command.h"

#include <algorithm>
#include <cerrno>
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
#include "program/xmcue/flac_encoder.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/module_file.h"
#include "program/xmcue/stop_request.h"

namespace xmcue {
namespace {

constexpr std::size_t kWriteBufferBytes = 256 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Where the rendered file goes: a file that appears only when complete, or standard output.
// A FLAC encoder moves back in it to complete its header, which standard output cannot.
class RenderOutput final : public FlacOutput {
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
  int Write(std::span<const std::uint8_t> bytes) override {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    position_ += bytes.size();
    return buffer_.size() >= kWriteBufferBytes ? Flush() : 0;
  }
  int Seek(std::uint64_t offset) override {
    if (to_stdout_) return ESPIPE;
    if (const int error = Flush(); error != 0) return error;
    const int error = file_.Seek(offset);
    if (error == 0) position_ = offset;
    return error;
  }
  std::uint64_t Position() const override { return position_; }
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
  std::uint64_t position_ = 0;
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

// The song's frames, 16-bit or float, a chunk at a time.
class SongFrames {
 public:
  SongFrames(XmcueSong* song, WavSamples samples) : song_(song), samples_(samples) {}
  // Renders up to `wanted` frames; returns how many, none once the song has ended.
  std::size_t Next(std::uint64_t wanted) {
    const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(wanted, kChunkFrames));
    const std::int32_t got = samples_ == WavSamples::kFloat32 ? XmcueRenderFloat(song_, floats_.data(), count)
                                                              : XmcueRender16(song_, ints_.data(), count);
    frames_ = static_cast<std::size_t>(std::max(got, 0));
    return frames_;
  }
  // The last frames' 16-bit samples, left and right.
  std::span<const std::int16_t> Ints() const { return std::span(ints_).first(2 * frames_); }
  // The last frames as a WAV's sample bytes, little-endian.
  std::span<const std::uint8_t> WavBytes() {
    std::uint8_t* out = bytes_.data();
    for (std::size_t i = 0; i < 2 * frames_; ++i) {
      if (samples_ == WavSamples::kFloat32) {
        player::PutLe32(out + 4 * i, std::bit_cast<std::uint32_t>(floats_[i]));
      } else {
        player::PutLe16(out + 2 * i, static_cast<std::uint16_t>(ints_[i]));
      }
    }
    return std::span(bytes_).first(frames_ * WavFrameBytes(samples_));
  }

 private:
  static constexpr std::uint32_t kChunkFrames = 4096;

  XmcueSong* song_;
  WavSamples samples_;
  std::size_t frames_ = 0;
  std::array<std::int16_t, 2 * kChunkFrames> ints_{};
  std::array<float, 2 * kChunkFrames> floats_{};
  std::array<std::uint8_t, kChunkFrames * kFloatWavFrameBytes> bytes_{};
};

// The rendered frames in the chosen container: a WAV header and the samples as they are, or a
// FLAC stream of the 16-bit samples.
class RenderedFile {
 public:
  RenderedFile(RenderOutput& out, RenderFormat format, WavSamples samples)
      : out_(out), format_(format), samples_(samples), flac_(out) {}
  int Start(std::uint64_t frames, std::uint32_t rate) {
    return format_ == RenderFormat::kFlac ? flac_.Start(rate, frames) : out_.Write(WavHeader(frames, rate, samples_));
  }
  int Write(SongFrames& frames) {
    return format_ == RenderFormat::kFlac ? flac_.Encode(frames.Ints()) : out_.Write(frames.WavBytes());
  }
  int Finish() {
    if (format_ == RenderFormat::kFlac) {
      if (const int error = flac_.Finish(); error != 0) return error;
    }
    return out_.Finish();
  }

 private:
  RenderOutput& out_;
  RenderFormat format_;
  WavSamples samples_;
  FlacEncoder flac_;
};

}  // namespace

RenderLength PlanRenderLength(std::optional<std::uint32_t> loops, std::optional<std::uint64_t> frames,
                              const std::function<XmcueInfo()>& song_info, std::uint32_t rate, WavSamples samples,
                              RenderFormat format) {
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
  const std::uint64_t most = format == RenderFormat::kFlac ? FlacEncoder::kMaxFrames : MaxWavFrames(samples);
  if (plan.Frames > most) {
    plan.Error = "too long for a " + std::string(RenderFormatName(format)) + " file (at most " +
                 FormatDuration(most, rate) + "); give --seconds or fewer --loops";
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
  if (output != "-" && platform::SameFile(input.c_str(), output.c_str())) {
    ReportError(output, "is the module being rendered; choose another output");
    return kExitFailure;
  }
  const ChosenFormat chosen =
      ChooseRenderFormat(output, line.Format, output != "-" && platform::IsDeviceOrPipe(output.c_str()), line.Float);
  if (!chosen.Error.empty()) {
    ReportError(chosen.ErrorName, chosen.Error);
    return kExitUsage;
  }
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
    ReportError("standard output", "is a terminal; send the " + std::string(RenderFormatName(chosen.Format)) +
                                       " to a file or a program");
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
      rate, samples, chosen.Format);
  if (!plan.Error.empty()) {
    ReportError(input, plan.Error);
    return kExitFailure;
  }
  if (measured) XmcueSetEnding(song.Song.get(), XmcueStop, line.Loops.value_or(1));

  RenderOutput out;
  RenderedFile file(out, chosen.Format, samples);
  int error = out.Open(output);
  if (error == 0) error = file.Start(plan.Frames, rate);
  Progress progress(plan.Frames, rate);
  SongFrames frames(song.Song.get(), samples);
  std::uint64_t done = 0;
  while (error == 0 && done < plan.Frames) {
    if (const int code = StopRequestExitCode(); code != 0) {
      out.Abandon();
      progress.Clear();
      return code;
    }
    const std::size_t count = frames.Next(plan.Frames - done);
    if (count == 0) {
      out.Abandon();
      progress.Clear();
      ReportError(input, "the player stopped before the end of the song");
      return kExitFailure;
    }
    error = file.Write(frames);
    done += count;
    progress.Update(done);
  }
  if (error == 0) error = file.Finish();
  progress.Clear();
  if (error != 0) {
    out.Abandon();
    ReportError(OutputName(output), platform::ErrorText(error));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace xmcue
