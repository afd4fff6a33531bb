// Rendering a module to a WAV file: the engine's offline blocks, cut to the planned length,
// written to a temporary file that replaces the output only when complete.
#include "program/xmcue/render_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/raw_terminal.h"
#include "player/offline_render.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/module_file.h"
#include "program/xmcue/stop_request.h"
#include "program/xmcue/wav_file.h"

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

}  // namespace

RenderLength PlanRenderLength(const player::PassLength& pass, std::uint64_t repeat_frames,
                              std::optional<std::uint32_t> loops, std::optional<std::uint64_t> frames,
                              std::uint32_t rate) {
  RenderLength plan;
  if (frames && !loops) {
    plan.Frames = *frames;
  } else if (pass.End == player::PassEnd::kLimit) {
    plan.Error = "the song does not come to an end; give --seconds";
    return plan;
  } else {
    plan.Frames = pass.Frames + std::uint64_t{loops.value_or(1) - 1} * repeat_frames;
    if (frames) plan.Frames = std::min(plan.Frames, *frames);
  }
  if (plan.Frames > kMaxWavFrames) {
    plan.Error = "too long for a WAV file (at most " + FormatDuration(kMaxWavFrames, rate) +
                 "); give --seconds or fewer --loops";
  }
  return plan;
}

std::uint32_t GainForLevel(std::uint32_t level) { return player::VolumeGain(level); }

int RunRender(const CommandLine& line) {
  WatchStopRequests();
  if (line.Files.empty()) {
    ReportError("render", "no file given (see xmcue render --help)");
    return kExitFailure;
  }
  const std::string& input = line.Files.front();
  const std::string& output = *line.Output;
  ModuleFile module;
  if (!module.Load(input)) {
    ReportError(input, module.Error());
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
  // The pass is measured, and the song rendered, at the output rate.
  const std::uint32_t rate = line.Rate.value_or(player::kOutputRate);
  module.SetOutputRate(rate);
  const player::PassLength& pass = module.Pass();
  const std::uint64_t repeat = line.Loops.value_or(1) > 1 ? module.RepeatFrames() : pass.Frames;
  const RenderLength plan = PlanRenderLength(pass, repeat, line.Loops, line.Frames, rate);
  if (!plan.Error.empty()) {
    ReportError(input, plan.Error);
    return kExitFailure;
  }

  player::OfflineRender render;
  const std::vector<std::uint8_t>& bytes = module.Bytes();
  if (!render.Load(bytes.data(), bytes.size(), MusicFromMemory, GainForLevel(line.Volume.value_or(kMaxVolumeLevel)))) {
    ReportError(input, RefusalText(render.Refusal()));
    return kExitFailure;
  }
  render.SetOutputRate(rate);

  WavOutput out;
  int error = out.Open(output);
  if (error == 0) error = out.Write(WavHeader(plan.Frames, rate));
  Progress progress(plan.Frames, rate);
  std::uint64_t done = 0;
  while (error == 0 && done < plan.Frames) {
    if (const int code = StopRequestExitCode(); code != 0) {
      out.Abandon();
      progress.Clear();
      return code;
    }
    // The song is rendered with looping, so a block always comes; its frames past the planned
    // length are the song starting over, and are left out.
    const std::span<const std::uint8_t> block = render.NextBlock();
    if (block.empty()) {
      out.Abandon();
      progress.Clear();
      ReportError(input, "the player stopped before the end of the song");
      return kExitFailure;
    }
    const std::uint64_t frames = std::min<std::uint64_t>(block.size() / kWavFrameBytes, plan.Frames - done);
    error = out.Write(block.first(static_cast<std::size_t>(frames * kWavFrameBytes)));
    done += frames;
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
