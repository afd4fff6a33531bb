// Rendering a module to a WAV or FLAC file: one song handle's frames, 16-bit or float, to the
// planned length, written to a temporary file that replaces the output only when complete; and
// many modules into a folder, a song to a thread.
#include "program/xmcue/render_command.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/byte_order.h"
#include "platform/raw_terminal.h"
#include "program/xmcue/flac_encoder.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/module_file.h"
#include "program/xmcue/stop_request.h"
#include "program/xmcue/wav_file.h"

namespace xmcue {
namespace {

constexpr std::size_t kWriteBufferBytes = 64 * 1024;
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

// A line on standard error redrawn in place, shown only on a terminal.
class StatusLine {
 public:
  explicit StatusLine(bool shown) : shown_(shown && platform::IsTerminal(kStandardError)) {}
  bool Shown() const { return shown_; }
  void Show(const std::string& text) const {
    if (!shown_) return;
    const std::string line = "\r" + text + "\x1b[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
  void Clear() const {
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }

 private:
  bool shown_;
};

// A progress bar on standard error, redrawn in place.
class Progress {
 public:
  Progress(std::uint64_t total, std::uint32_t rate, bool shown) : total_(total), rate_(rate), line_(shown) {}
  void Update(std::uint64_t done) {
    if (!line_.Shown()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kProgressInterval && done < total_) return;
    last_ = now;
    constexpr int kWidth = 30;
    const double part = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
    const int filled = static_cast<int>(part * kWidth);
    line_.Show("rendering [" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " +
               std::to_string(static_cast<int>(part * 100)) + "%  " + FormatDuration(done, rate_) + " / " +
               FormatDuration(total_, rate_));
  }
  void Clear() const { line_.Clear(); }

 private:
  std::uint64_t total_;
  std::uint32_t rate_;
  StatusLine line_;
  std::chrono::steady_clock::time_point last_{};
};

std::string OutputName(const std::string& output) { return output == "-" ? "standard output" : output; }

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
  // Fades the last frames, the song's frames from `first` on, to silence at frame `end`: the
  // `fade` frames before it each a step quieter, the last one silent.
  void FadeOut(std::uint64_t first, std::uint64_t end, std::uint64_t fade) {
    for (std::size_t i = 0; i < frames_; ++i) {
      const std::uint64_t left = end - 1 - (first + i);  // frames after this one
      if (left >= fade) continue;
      for (std::size_t side = 2 * i; side < 2 * i + 2; ++side) {
        if (samples_ == WavSamples::kFloat32) {
          floats_[side] = floats_[side] * static_cast<float>(left) / static_cast<float>(fade);
        } else {
          ints_[side] = static_cast<std::int16_t>(ints_[side] * static_cast<std::int64_t>(left) /
                                                  static_cast<std::int64_t>(fade));
        }
      }
    }
  }
  // The last frames as a WAV's sample bytes, little-endian: on a little-endian processor the
  // samples as they lie in memory.
  std::span<const std::uint8_t> WavBytes() {
    const std::size_t count = frames_ * WavFrameBytes(samples_);
    const bool floats = samples_ == WavSamples::kFloat32;
    if constexpr (std::endian::native == std::endian::little) {
      const void* samples = floats ? static_cast<const void*>(floats_.data()) : ints_.data();
      return {static_cast<const std::uint8_t*>(samples), count};
    }
    std::uint8_t* out = bytes_.data();
    for (std::size_t i = 0; i < 2 * frames_; ++i) {
      if (floats) {
        platform::PutLe32(out + 4 * i, std::bit_cast<std::uint32_t>(floats_[i]));
      } else {
        platform::PutLe16(out + 2 * i, static_cast<std::uint16_t>(ints_[i]));
      }
    }
    return std::span(bytes_).first(count);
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

namespace {

// How one song's render ended: Code is 0, or the exit code with ErrorName and Error saying why;
// a stop request gives its exit code and no error.
struct SongOutcome {
  int Code = kExitOk;
  std::string ErrorName;
  std::string Error;
};

SongOutcome Failure(int code, std::string name, std::string error) {
  return SongOutcome{code, std::move(name), std::move(error)};
}

// Renders `input` into `output` as the command line asks; the progress bar is drawn when
// `progress_shown` and standard error is a terminal.
SongOutcome RenderSong(const CommandLine& line, const std::string& input, const std::string& output,
                       bool progress_shown) {
  if (output != "-" && platform::SameFile(input.c_str(), output.c_str())) {
    return Failure(kExitFailure, output, "is the module being rendered; choose another output");
  }
  const ChosenFormat chosen =
      ChooseRenderFormat(output, line.Format, output != "-" && platform::IsDeviceOrPipe(output.c_str()), line.Float);
  if (!chosen.Error.empty()) return Failure(kExitUsage, chosen.ErrorName, chosen.Error);
  const std::uint32_t rate = line.Rate.value_or(XmcueDefaultRate);
  const WavSamples samples = line.Float ? WavSamples::kFloat32 : WavSamples::kInt16;
  // The length depends on the song's end unless --seconds alone is given: the song then stops
  // at the end of its passes, rings out after them unless --exact, and otherwise loops and is
  // cut at --seconds. Opened with that ending, the song's silent play at its opening serves the
  // search for its end too.
  const bool ends = line.Loops.has_value() || !line.Frames.has_value();
  XmcueOptions options = XmcueDefaultOptions();
  options.Rate = rate;
  options.Volume = line.Volume.value_or(std::uint32_t{XmcueFullVolume});
  if (ends) {
    options.Ending = line.Exact ? XmcueStop : XmcueRingOut;
    options.Passes = line.Loops.value_or(1);
  }
  const OpenedSong song = OpenSongFile(input, options);
  if (song.Handle == nullptr) return Failure(kExitFailure, input, song.Error);
  if (output == "-" && platform::IsTerminal(kStandardOutput)) {
    return Failure(
        kExitFailure, "standard output",
        "is a terminal; send the " + std::string(RenderFormatName(chosen.Format)) + " to a file or a program");
  }
  RenderLength plan = PlanRenderLength(
      line.Loops, line.Frames,
      [&] {
        XmcueInfo info{};
        XmcueGetInfo(song.Handle.get(), &info);
        return info;
      },
      rate, samples, chosen.Format);
  if (!plan.Error.empty()) return Failure(kExitFailure, input, plan.Error);
  // A ring-out's length: a silent run to the song's end tells it, and the song starts again.
  std::uint64_t song_end = ends ? plan.Frames : UINT64_MAX;
  if (ends && !line.Exact) {
    XmcueSeekFrame(song.Handle.get(), UINT64_MAX);
    XmcueState state{};
    XmcueGetState(song.Handle.get(), &state);
    XmcueSeekFrame(song.Handle.get(), 0);
    song_end = state.Frame;
    plan.Frames = line.Frames ? std::min(song_end, *line.Frames) : song_end;
    // The ring-out's seconds still fit the file, or are cut as --seconds would cut them.
    const std::uint64_t most = chosen.Format == RenderFormat::kFlac ? FlacEncoder::kMaxFrames : MaxWavFrames(samples);
    plan.Frames = std::min(plan.Frames, most);
  }
  // A song cut short fades out over its last 10 ms.
  const std::uint64_t fade = plan.Frames < song_end ? std::min<std::uint64_t>(rate / 100, plan.Frames) : 0;

  RenderOutput out;
  RenderedFile file(out, chosen.Format, samples);
  int error = out.Open(output);
  if (error == 0) error = file.Start(plan.Frames, rate);
  Progress progress(plan.Frames, rate, progress_shown);
  SongFrames frames(song.Handle.get(), samples);
  std::uint64_t done = 0;
  while (error == 0 && done < plan.Frames) {
    if (const int code = StopRequestExitCode(); code != 0) {
      out.Abandon();
      progress.Clear();
      return Failure(code, "", "");
    }
    const std::size_t count = frames.Next(plan.Frames - done);
    if (count == 0) {
      out.Abandon();
      progress.Clear();
      return Failure(kExitFailure, input, "the player stopped before the end of the song");
    }
    if (fade != 0 && done + count > plan.Frames - fade) frames.FadeOut(done, plan.Frames, fade);
    error = file.Write(frames);
    done += count;
    progress.Update(done);
  }
  if (error == 0) error = file.Finish();
  progress.Clear();
  if (error != 0) {
    out.Abandon();
    return Failure(kExitFailure, OutputName(output), platform::ErrorText(error));
  }
  return {};
}

// Whether `output` names a folder to render into: it ends in '/' or is an existing folder.
bool IsOutputFolder(const std::string& output) {
  std::error_code ignored;
  return output != "-" && (output.ends_with('/') || std::filesystem::is_directory(output, ignored));
}

// The files of a batch render: each module and the file it renders to, or why it does not.
struct BatchSong {
  std::string Input;
  std::string Output;
  std::string Refusal;  // not empty when another module already renders to Output
};

// Each module's output in `folder`: its base name with .wav, or .flac for --format flac. A
// module whose output another one before it already takes is refused, so none overwrites another.
std::vector<BatchSong> PlanBatch(const CommandLine& line, const std::string& folder) {
  const std::string extension = line.Format == RenderFormat::kFlac ? ".flac" : ".wav";
  std::vector<BatchSong> songs;
  std::map<std::string, std::string> taken;  // output, the module that renders to it
  for (const std::string& input : line.Files) {
    BatchSong song{input, (std::filesystem::path(folder) / std::filesystem::path(input).stem()).string() + extension,
                   ""};
    const auto [first, added] = taken.emplace(song.Output, input);
    if (!added) song.Refusal = "would render to " + song.Output + " as " + first->second + " does; rename one of them";
    songs.push_back(std::move(song));
  }
  return songs;
}

// One line on standard error for the whole batch, redrawn in place while it renders.
class BatchProgress {
 public:
  explicit BatchProgress(std::size_t total) : total_(total), line_(true) {}
  void Show(std::size_t done) const {
    line_.Show("rendering: " + std::to_string(done) + " of " + std::to_string(total_) + " files done");
  }
  void Clear() const { line_.Clear(); }

 private:
  std::size_t total_;
  StatusLine line_;
};

// Renders every module into `folder` over line.Jobs threads (the machine's cores when not
// given), each song its own handle. A file that fails is reported and the others go on.
int RunBatchRender(const CommandLine& line, const std::string& folder) {
  {
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error) {
      ReportError(folder, error.message());
      return kExitFailure;
    }
  }
  const std::vector<BatchSong> songs = PlanBatch(line, folder);
  // Refused here as a whole, before anything is written: float samples in FLAC.
  const ChosenFormat chosen = ChooseRenderFormat(songs.front().Output, line.Format, false, line.Float);
  if (!chosen.Error.empty()) {
    ReportError(chosen.ErrorName, chosen.Error);
    return kExitUsage;
  }
  bool failed = false;
  for (const BatchSong& song : songs) {
    if (song.Refusal.empty()) continue;
    ReportError(song.Input, song.Refusal);
    failed = true;
  }

  std::mutex report_mutex;  // guards the progress line, error lines, failed and done
  std::size_t done = 0;
  BatchProgress progress(songs.size());
  progress.Show(0);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < songs.size() && StopRequestExitCode() == 0; i = next++) {
      const SongOutcome outcome =
          songs[i].Refusal.empty() ? RenderSong(line, songs[i].Input, songs[i].Output, false) : SongOutcome{};
      const std::lock_guard lock(report_mutex);
      if (outcome.Code != kExitOk && !outcome.ErrorName.empty()) {
        progress.Clear();
        ReportError(outcome.ErrorName, outcome.Error);
        failed = true;
      }
      progress.Show(++done);
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t jobs = std::min<std::size_t>(line.Jobs.value_or(cores), songs.size());
  std::vector<std::thread> threads;
  // A thread the system cannot start leaves its songs to the others.
  try {
    for (std::size_t t = 1; t < jobs; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& thread : threads) thread.join();
  progress.Clear();
  if (const int code = StopRequestExitCode(); code != 0) return code;
  return failed ? kExitFailure : kExitOk;
}

}  // namespace

int RunRender(const CommandLine& line) {
  WatchStopRequests();
  if (line.Files.empty()) {
    ReportError("render", "no file given (see xmcue render --help)");
    return kExitFailure;
  }
  const std::string& output = *line.Output;
  if (IsOutputFolder(output)) return RunBatchRender(line, output);
  if (line.Files.size() > 1) {
    ReportError(output, "is not a folder; several modules render into a folder, named as -o DIR/");
    return kExitUsage;
  }
  const std::string& input = line.Files.front();
  const SongOutcome outcome = RenderSong(line, input, output, true);
  if (!outcome.ErrorName.empty()) ReportError(outcome.ErrorName, outcome.Error);
  return outcome.Code;
}

}  // namespace xmcue
