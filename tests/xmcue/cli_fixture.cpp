// Test songs, temporary folders and runs of the xmcue program.
#include "cli_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace xmcue::test {
namespace {

namespace fs = std::filesystem;

// Appends until read reports end of file or an error; a bad descriptor simply gives an empty
// string.
std::string ReadAll(int fd) {
  std::string text;
  char chunk[65536];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

tools::XmModule TuneModule(std::uint16_t rows, std::vector<std::uint8_t> orders, std::uint16_t restart) {
  using namespace tools;
  XmModule module;
  module.Name = "cli test tune";
  module.Speed = 3;
  module.Tempo = 120;
  module.Restart = restart;
  module.Orders = orders;
  XmSample square;
  square.Encoding = XmEncoding::kDelta16;
  // Builds one 32-frame period, half at +12000 and half at -12000; the loop from 0 over all 32
  // frames repeats it for as long as a note sounds.
  for (int i = 0; i < 32; ++i) square.Frames.push_back(i < 16 ? 12000 : -12000);
  square.LoopStart = 0;
  square.LoopLength = 32;
  square.LoopType = 1;
  XmInstrument instrument;
  instrument.Samples.push_back(square);
  module.Instruments.push_back(instrument);
  // The highest order entry sets the pattern count, and `orders` must hold at least one entry. For
  // example, orders {0, 3} make four patterns, and patterns 1 and 2 are filled even though no
  // order plays them.
  const std::size_t patterns = *std::max_element(orders.begin(), orders.end()) + 1u;
  module.Patterns.resize(patterns);
  for (std::size_t p = 0; p < patterns; ++p) {
    module.Patterns[p].Rows = rows;
    for (std::uint16_t row = 0; row < rows; ++row) {
      // The note steps through 12 values, starting 3 further on in each pattern so that patterns
      // differ. For example, pattern 1, row 2 gives 49 + (2 + 3) % 12 = 54.
      CellAt(module, p, row, 0) = XmCell{static_cast<std::uint8_t>(49 + (row + 3 * p) % 12), 1, 0, 0, 0};
      if (row % 4 == 0) CellAt(module, p, row, 1) = XmCell{37, 1, 0x30, 0, 0};
    }
  }
  return module;
}

std::vector<std::uint8_t> TuneBytes(std::uint16_t rows, std::vector<std::uint8_t> orders, std::uint16_t restart) {
  return tools::WriteXm(TuneModule(rows, std::move(orders), restart)).Bytes;
}

ProgramRun RunXmcue(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  ProgramRun run;
  // Standard output and error go to files, so that neither can fill up while the other is read.
  TempFolder folder;
  const fs::path out = folder.Path() / "out";
  const fs::path err = folder.Path() / "err";
  const pid_t child = fork();
  // If fork fails, the run keeps ExitCode -1 with empty output and error text.
  if (child < 0) return run;
  if (child == 0) {
    // A new session has no controlling terminal, so the program runs as it would without one.
    setsid();
    const int null = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // putenv keeps pointers into these strings rather than copies; they stay valid because execv
    // replaces the process before they go away.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv{const_cast<char*>(XMCUE_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(XMCUE_PROGRAM, argv.data());
    // Reached only when execv fails; 127 is the usual shell code for a command that could not be
    // run.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A run ended by a signal reports 128 plus the signal number, so SIGTERM (15) gives 143, the
  // value the batch tests expect.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const int out_fd = open(out.c_str(), O_RDONLY);
  const int err_fd = open(err.c_str(), O_RDONLY);
  run.Out = ReadAll(out_fd);
  run.Err = ReadAll(err_fd);
  close(out_fd);
  close(err_fd);
  return run;
}

int StartXmcue(const std::vector<std::string>& args) {
  const pid_t child = fork();
  // The parent gets the child's pid, or -1 when fork fails; only the child goes on to exec.
  if (child != 0) return child;
  setsid();
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<char*> argv{const_cast<char*>(XMCUE_PROGRAM)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(XMCUE_PROGRAM, argv.data());
  _exit(127);
}

int WaitForXmcue(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> CutShort(std::vector<std::uint8_t> bytes, std::uint32_t rate) {
  const std::size_t frames = bytes.size() / 4;
  // The fade covers rate / 100 frames, which is 10 ms: 480 frames at 48000. If the data is shorter
  // than that, the fade covers all of it.
  const std::size_t fade = std::min<std::size_t>(rate / 100, frames);
  for (std::size_t f = frames - fade; f < frames; ++f) {
    // `left` counts the frames after f, so the last frame is scaled by 0, which is silence, and
    // the first faded frame by (fade - 1) / fade.
    const auto left = static_cast<std::int64_t>(frames - 1 - f);
    for (std::size_t at = 4 * f; at < 4 * f + 4; at += 2) {
      // Each frame holds two little-endian 16-bit samples. For example, sample -1000 with left 240
      // and fade 480 becomes -500, stored as the bytes 0x0C and 0xFE.
      const auto sample = static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
      const auto faded = static_cast<std::uint16_t>(sample * left / static_cast<std::int64_t>(fade));
      bytes[at] = static_cast<std::uint8_t>(faded & 0xFF);
      bytes[at + 1] = static_cast<std::uint8_t>(faded >> 8);
    }
  }
  return bytes;
}

}  // namespace xmcue::test
