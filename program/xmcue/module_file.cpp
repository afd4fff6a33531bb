// Reading and loading a module file, its facts and the lengths of its passes.
#include "program/xmcue/module_file.h"

#include <cerrno>

#include "platform/files.h"
#include "player/fixed_point.h"
#include "player/module_source.h"
#include "player/xm_format.h"

namespace xmcue {
namespace {

void CollectRow(void* context, std::int32_t order, std::int32_t row) {
  auto& rows = *static_cast<std::vector<std::uint32_t>*>(context);
  rows.push_back(static_cast<std::uint32_t>(order) << 16 | (static_cast<std::uint32_t>(row) & 0xFFFF));
}

// A 16-bit header field of the file's bytes; 0 where the file is too short to hold it.
std::uint16_t HeaderWord(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return at + 1 < bytes.size() ? player::Le16(bytes.data() + at) : 0;
}

}  // namespace

std::string RefusalText(const player::LoadRefusal& refusal) {
  std::array<char, player::kRefusalTextSize> text{};
  player::RefusalText(refusal, text);
  return text.data();
}

bool ModuleFile::Load(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const int error = platform::ReadWholeFile(path.c_str(), bytes, kMaxModuleBytes);
  if (error == EFBIG) {
    error_ = "too large for an XM module";
    return false;
  }
  if (error != 0) {
    error_ = platform::ErrorText(error);
    return false;
  }
  return LoadBytes(std::move(bytes));
}

bool ModuleFile::LoadBytes(std::vector<std::uint8_t> bytes) {
  bytes_ = std::move(bytes);
  loaded_ = std::make_unique<Loaded>();
  measured_ = false;
  player::ModuleSource source{};
  player::SelectMemorySource(source, bytes_.data(), static_cast<std::uint32_t>(bytes_.size()));
  player::LoadRefusal refusal;
  const bool loaded = player::ModuleLoader(loaded_->module, source, loaded_->heap, title_, &refusal);
  player::SourceClose(source);
  if (!loaded) {
    loaded_.reset();
    error_ = RefusalText(refusal);
  }
  return loaded;
}

ModuleFacts ModuleFile::Facts() {
  const player::Module& song = loaded_->module;
  ModuleFacts facts;
  facts.Title = title_.data();
  facts.Channels = song.ChannelCount;
  facts.Patterns = HeaderWord(bytes_, player::kPatternCountAt);
  facts.Instruments = song.InstrumentCount;
  facts.Samples = song.SampleCount;
  facts.SongLength = song.SongLength;
  facts.RestartPosition = song.RestartPosition;
  facts.Speed = song.DefaultSpeed;
  facts.Tempo = song.DefaultTempo;
  facts.LinearFrequencies = (song.FrequencyFlags & 1) != 0;
  return facts;
}

void ModuleFile::MeasureOnce() {
  if (measured_) return;
  measured_ = true;
  pass_rows_.clear();
  pass_ = player::MeasurePass(loaded_->module, rate_, player::kPassRowLimit, CollectRow, &pass_rows_);
  first_index_.assign(std::size_t{256} * 256, -1);
  for (std::size_t i = 0; i < pass_rows_.size(); ++i) {
    const std::uint32_t order = pass_rows_[i] >> 16;
    const std::uint32_t row = pass_rows_[i] & 0xFFFF;
    if (order < 256 && row < 256 && first_index_[order << 8 | row] < 0) {
      first_index_[order << 8 | row] = static_cast<std::int32_t>(i);
    }
  }
}

const player::PassLength& ModuleFile::Pass() {
  MeasureOnce();
  return pass_;
}

const std::vector<std::uint32_t>& ModuleFile::PassRows() {
  MeasureOnce();
  return pass_rows_;
}

std::int64_t ModuleFile::PassIndex(std::uint32_t order, std::uint32_t row) {
  MeasureOnce();
  if (order >= 256 || row >= 256) return -1;
  return first_index_[order << 8 | row];
}

std::uint64_t ModuleFile::RepeatFrames() {
  const player::PassLength& pass = Pass();
  const player::Module& song = loaded_->module;
  std::int64_t from = -1;
  if (pass.End == player::PassEnd::kRepeat) {
    from = PassIndex(static_cast<std::uint32_t>(pass.RepeatOrder), static_cast<std::uint32_t>(pass.RepeatRow));
  } else if (pass.End == player::PassEnd::kOrderListEnd) {
    from = PassIndex(song.RestartPosition < song.SongLength ? song.RestartPosition : 0, 0);
  }
  if (from <= 0) return pass.Frames;
  // The rows before it, measured by a run that stops there; the pass has not repeated yet.
  const player::PassLength before = player::MeasurePass(loaded_->module, rate_, static_cast<std::uint32_t>(from));
  return pass.Frames > before.Frames ? pass.Frames - before.Frames : pass.Frames;
}

std::string FormatDuration(std::uint64_t frames, std::uint32_t rate) {
  const std::uint64_t seconds = frames / rate;
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = seconds / 60 % 60;
  const std::uint64_t rest = seconds % 60;
  std::string text;
  if (hours > 0) text = std::to_string(hours) + ":" + (minutes < 10 ? "0" : "");
  text += std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
  return text;
}

}  // namespace xmcue
