// Shared pieces of the command-line player's tests: small songs built in code, saved in a
// folder of their own, and the program run with its output, errors and exit code captured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tools/xm_writer.h"

namespace xmcue::test {

// A two-channel song with a looping square-wave instrument and a note on every row of channel
// 0 and every fourth of channel 1: `rows` rows per pattern, speed 3, tempo 120 (3000 frames a
// row), so that a pass is no whole number of 1024-frame blocks.
tools::XmModule TuneModule(std::uint16_t rows = 8, std::vector<std::uint8_t> orders = {0, 1},
                           std::uint16_t restart = 0);
inline constexpr std::uint64_t kTuneRowFrames = 3000;

std::vector<std::uint8_t> TuneBytes(std::uint16_t rows = 8, std::vector<std::uint8_t> orders = {0, 1},
                                    std::uint16_t restart = 0);

// The reason given for a file that has neither the XM signature nor a header that reads as one.
inline const std::string kUnknownFormat =
    "not an XM, MOD, S3M or IT module (no XM, S3M or IT signature, no MOD tag, and no header of one)";

using test_support::TempFolder;

struct ProgramRun {
  int ExitCode = -1;  // 128 + the signal when a signal ended it
  std::string Out;
  std::string Err;
};

// Runs xmcue with these arguments, standard input from /dev/null and without a controlling
// terminal; `environment` entries ("NAME=value") are added to the program's.
ProgramRun RunXmcue(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

// Starts xmcue in the background, its standard streams on /dev/null; returns its process id.
int StartXmcue(const std::vector<std::string>& args);
// Waits for it to end; the exit code, or 128 + the signal that ended it.
int WaitForXmcue(int pid);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);

// 16-bit stereo frames as WAV data bytes, cut short as a render cut by --seconds ends at `rate`:
// its last 10 ms fading to silence, each frame a step quieter, the last one silent.
std::vector<std::uint8_t> CutShort(std::vector<std::uint8_t> bytes, std::uint32_t rate = 48000);

}  // namespace xmcue::test
