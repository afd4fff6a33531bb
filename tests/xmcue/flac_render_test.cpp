// `xmcue render` to FLAC end to end: each file, decoded with libFLAC, holds every sample of the
// 16-bit WAV render of the same song, at its rate; a file's header carries the samples' MD5
// sum, which the decoder checks; standard output and pipes get a stream without one.
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "cli_fixture.h"
#include "engine/model/fixed_point.h"

namespace xmcue {
namespace {

struct DecodedFlac {
  bool Ok = false;  // decoded to the end, the MD5 sum matching where the header has one
  std::uint32_t Rate = 0;
  std::uint32_t Channels = 0;
  std::uint32_t Bits = 0;
  std::uint64_t TotalFrames = 0;
  bool HasMd5 = false;
  std::vector<std::uint8_t> Samples;  // 16-bit little-endian, left and right, as in a WAV file
};

// Decodes a FLAC stream from memory with libFLAC's stream decoder.
DecodedFlac DecodeFlac(const std::vector<std::uint8_t>& bytes) {
  struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
    DecodedFlac decoded;
    bool failed = false;
  } reader{bytes, 0, {}, false};
  const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* count,
                       void* client) -> FLAC__StreamDecoderReadStatus {
    auto* r = static_cast<Reader*>(client);
    *count = std::min(*count, r->bytes.size() - r->at);
    if (*count == 0) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    std::memcpy(buffer, r->bytes.data() + r->at, *count);
    r->at += *count;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  };
  const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const channels[],
                        void* client) -> FLAC__StreamDecoderWriteStatus {
    auto* r = static_cast<Reader*>(client);
    for (std::uint32_t i = 0; i < frame->header.blocksize; ++i) {
      for (std::uint32_t c = 0; c < frame->header.channels; ++c) {
        std::uint8_t le[2];
        player::PutLe16(le, static_cast<std::uint16_t>(channels[c][i]));
        r->decoded.Samples.insert(r->decoded.Samples.end(), le, le + 2);
      }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  const auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
    auto* r = static_cast<Reader*>(client);
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
    r->decoded.Rate = info.sample_rate;
    r->decoded.Channels = info.channels;
    r->decoded.Bits = info.bits_per_sample;
    r->decoded.TotalFrames = info.total_samples;
    r->decoded.HasMd5 = std::any_of(std::begin(info.md5sum), std::end(info.md5sum), [](auto b) { return b != 0; });
  };
  const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<Reader*>(client)->failed = true;
  };
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  bool ok = FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, metadata, error,
                                             &reader) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
  ok = ok && FLAC__stream_decoder_process_until_end_of_stream(decoder);
  ok = FLAC__stream_decoder_finish(decoder) && ok;  // false when the MD5 sum differs
  FLAC__stream_decoder_delete(decoder);
  reader.decoded.Ok = ok && !reader.failed;
  return reader.decoded;
}

class FlacRenderTest : public ::testing::Test {
 protected:
  test::TempFolder folder_;
};

TEST_F(FlacRenderTest, HoldsEverySampleOfTheWavRender) {
  // Orders 0 1 2, restart at 1, so that --loops repeats from the restart position.
  const std::string song = folder_.Write("tune.xm", test::TuneBytes(8, {0, 1, 2}, 1)).string();
  struct Case {
    std::string output;                // "-": standard output
    std::vector<std::string> options;  // for both renders
    std::uint32_t rate;
    bool asked = false;  // --format flac, not the name, makes it FLAC
  };
  const Case cases[] = {
      {"tune.flac", {}, 48000},
      {"TUNE.FLAC", {"--loops", "2", "--volume", "13"}, 48000},
      {"tune.flac", {"--rate", "44100", "--seconds", "0.75"}, 44100},
      {"tune.flac", {"--rate", "96001", "--seconds", "0.5"}, 96001},  // a rate outside FLAC's subset
      {"tune.snd", {"--rate", "8000"}, 8000, true},
      {"-", {}, 48000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + ::testing::PrintToString(c.options));
    std::vector<std::string> wav_args = {"render", song, "-o", "-"};
    wav_args.insert(wav_args.end(), c.options.begin(), c.options.end());
    const test::ProgramRun wav = test::RunXmcue(wav_args);
    ASSERT_EQ(wav.ExitCode, 0) << wav.Err;
    const std::vector<std::uint8_t> samples(wav.Out.begin() + 44, wav.Out.end());

    const std::filesystem::path path = folder_.Path() / c.output;
    std::vector<std::string> args = {"render", song, "-o", c.output == "-" ? "-" : path.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.asked) args.insert(args.end(), {"--format", "flac"});
    const test::ProgramRun run = test::RunXmcue(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const std::vector<std::uint8_t> flac =
        c.output == "-" ? std::vector<std::uint8_t>(run.Out.begin(), run.Out.end()) : test::ReadBytes(path);
    ASSERT_GE(flac.size(), 4u);
    EXPECT_EQ(std::memcmp(flac.data(), "fLaC", 4), 0);

    const DecodedFlac decoded = DecodeFlac(flac);
    EXPECT_TRUE(decoded.Ok);
    EXPECT_EQ(decoded.Rate, c.rate);
    EXPECT_EQ(decoded.Channels, 2u);
    EXPECT_EQ(decoded.Bits, 16u);
    EXPECT_EQ(decoded.TotalFrames, samples.size() / 4);
    EXPECT_EQ(decoded.HasMd5, c.output != "-");  // completed only where the output can seek back
    ASSERT_EQ(decoded.Samples.size(), samples.size());
    const auto differs = std::mismatch(samples.begin(), samples.end(), decoded.Samples.begin());
    EXPECT_TRUE(differs.first == samples.end()) << "sample " << (differs.first - samples.begin()) / 2 << " differs";
  }
}

// An unknown extension is refused before anything is written.
TEST_F(FlacRenderTest, RefusesAnUnknownExtensionAndWritesNothing) {
  const std::string song = folder_.Write("tune.xm", test::TuneBytes()).string();
  const std::filesystem::path out = folder_.Path() / "tune.ogg";
  const test::ProgramRun run = test::RunXmcue({"render", song, "-o", out.string()});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Err, "xmcue: " + out.string() +
                         ": unknown output format '.ogg'; the formats are .wav and .flac (or give --format wav or "
                         "--format flac)\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), {}), 1);
}

}  // namespace
}  // namespace xmcue
