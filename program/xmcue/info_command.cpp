// The facts of each module file, as aligned text or JSON lines.
#include "program/xmcue/info_command.h"

#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "engine/model/fixed_point.h"
#include "engine/model/module_source.h"
#include "engine/model/xm_format.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/module_file.h"

namespace xmcue {
namespace {

std::string Seconds(std::uint64_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(frames) / player::kOutputRate);
  return text;
}

std::string PassEndText(const player::PassLength& pass) {
  switch (pass.End) {
    case player::PassEnd::kOrderListEnd: return "ends at the end of the order list";
    case player::PassEnd::kRepeat:
      return "then jumps back to order " + std::to_string(pass.RepeatOrder) + ", row " + std::to_string(pass.RepeatRow);
    case player::PassEnd::kLimit: return "does not end within " + std::to_string(pass.Rows) + " rows";
  }
  return "";
}

std::string_view PassEndName(player::PassEnd end) {
  switch (end) {
    case player::PassEnd::kOrderListEnd: return "order_list_end";
    case player::PassEnd::kRepeat: return "repeat";
    case player::PassEnd::kLimit: return "limit";
  }
  return "";
}

// Length of the UTF-8 sequence at the start of `text`, 0 when it is not one.
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  std::size_t length = 0;
  std::uint32_t low = 0;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    low = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    low = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    low = 0x10000;
  } else
    return 0;
  if (text.size() < length) return 0;
  std::uint32_t code = first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string NameText(std::string_view stored) {
  stored = stored.substr(0, stored.find('\0'));
  while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
  std::string text;
  for (const char c : stored) platform::AppendCp437Glyph(text, static_cast<std::uint8_t>(c));
  return text;
}

ModuleFacts FactsOf(const player::Renderer& song, const std::vector<std::uint8_t>& bytes) {
  const player::Module& module = song.module();
  ModuleFacts facts;
  facts.Title = NameText({module.Title, sizeof module.Title});
  facts.Channels = module.ChannelCount;
  // The loader makes room for patterns the order table names beyond those stored; info tells
  // the stored count.
  facts.Patterns =
      bytes.size() >= player::kPatternCountAt + 2 ? player::Le16(bytes.data() + player::kPatternCountAt) : 0;
  facts.Instruments = module.InstrumentCount;
  facts.Samples = module.SampleCount;
  facts.SongLength = module.SongLength;
  facts.RestartPosition = module.RestartPosition;
  facts.Speed = module.DefaultSpeed;
  facts.Tempo = module.DefaultTempo;
  facts.LinearFrequencies = (module.FrequencyFlags & player::kLinearFrequencies) != 0;
  for (std::uint32_t i = 0; i < module.InstrumentCount; ++i) {
    const player::Instrument& instrument = module.Instruments[i];
    InstrumentNames& names = facts.Names.emplace_back();
    names.Name = NameText({instrument.Name, sizeof instrument.Name});
    for (const player::Sample* sample : instrument.SampleRefs)
      names.Samples.push_back(NameText({sample->Name, sizeof sample->Name}));
  }
  return facts;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t length = Utf8Length(text.substr(i)); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  return out + "\"";
}

std::string InfoText(const std::string& file, const ModuleFacts& facts, const player::PassLength& pass) {
  std::string text;
  const auto field = [&](std::string_view name, const std::string& value) {
    text += name;
    if (!value.empty()) text.append(name.size() < 14 ? 14 - name.size() : 1, ' ');
    text += value + "\n";
  };
  field("File", file);
  field("Title", facts.Title);
  field("Channels", std::to_string(facts.Channels));
  field("Patterns", std::to_string(facts.Patterns));
  field("Instruments", std::to_string(facts.Instruments));
  field("Samples", std::to_string(facts.Samples));
  field("Song length",
        std::to_string(facts.SongLength) + " (restart at " + std::to_string(facts.RestartPosition) + ")");
  field("Speed", std::to_string(facts.Speed));
  field("Tempo", std::to_string(facts.Tempo));
  field("Frequencies", facts.LinearFrequencies ? "linear" : "Amiga");
  field("One pass", FormatDuration(pass.Frames) + " (" + Seconds(pass.Frames) + " s, " + std::to_string(pass.Rows) +
                        " rows; " + PassEndText(pass) + ")");
  for (std::size_t i = 0; i < facts.Names.size(); ++i) {
    field("Instrument " + std::to_string(i + 1), facts.Names[i].Name);
    for (std::size_t k = 0; k < facts.Names[i].Samples.size(); ++k) {
      field("  Sample " + std::to_string(k + 1), facts.Names[i].Samples[k]);
    }
  }
  return text;
}

std::string InfoJson(const std::string& file, const ModuleFacts& facts, const player::PassLength& pass) {
  std::string json = "{\"file\":" + JsonString(file) + ",\"title\":" + JsonString(facts.Title);
  const auto number = [&](std::string_view name, std::uint64_t value) {
    json += ",\"" + std::string(name) + "\":" + std::to_string(value);
  };
  number("channels", facts.Channels);
  number("patterns", facts.Patterns);
  number("instruments", facts.Instruments);
  number("samples", facts.Samples);
  number("song_length", facts.SongLength);
  number("restart_position", facts.RestartPosition);
  number("speed", facts.Speed);
  number("tempo", facts.Tempo);
  json += std::string(",\"frequency_table\":") + (facts.LinearFrequencies ? "\"linear\"" : "\"amiga\"");
  json += ",\"names\":[";
  for (std::size_t i = 0; i < facts.Names.size(); ++i) {
    json += (i > 0 ? ",{\"instrument\":" : "{\"instrument\":") + JsonString(facts.Names[i].Name) + ",\"samples\":[";
    for (std::size_t k = 0; k < facts.Names[i].Samples.size(); ++k) {
      json += (k > 0 ? "," : "") + JsonString(facts.Names[i].Samples[k]);
    }
    json += "]}";
  }
  json += "]";
  json += ",\"pass\":{\"seconds\":" + Seconds(pass.Frames) + ",\"frames\":" + std::to_string(pass.Frames) +
          ",\"rows\":" + std::to_string(pass.Rows) + ",\"end\":\"" + std::string(PassEndName(pass.End)) + "\"";
  if (pass.End == player::PassEnd::kRepeat) {
    json +=
        ",\"repeat_order\":" + std::to_string(pass.RepeatOrder) + ",\"repeat_row\":" + std::to_string(pass.RepeatRow);
  }
  return json + "}}\n";
}

int RunInfo(const CommandLine& line) {
  if (line.Files.empty()) {
    ReportError("info", "no file given (see xmcue info --help)");
    return kExitFailure;
  }
  int code = kExitOk;
  bool first = true;
  for (const std::string& file : line.Files) {
    // One read and one song per file. The song is a player::Renderer rather than a C song
    // handle because info shows the rows of the pass, which the handle's info lacks.
    std::vector<std::uint8_t> bytes;
    if (const std::string error = ReadModuleFile(file, bytes); !error.empty()) {
      ReportError(file, error);
      code = kExitFailure;
      continue;
    }
    player::Renderer song;
    player::LoadRefusal refusal;
    const bool loaded = song.Load(bytes.data(), bytes.size(), player::kFromMemory, player::RenderOptions{}, &refusal);
    if (!loaded) {
      ReportError(file, LoadFailureText(refusal));
      code = kExitFailure;
      continue;
    }
    const ModuleFacts facts = FactsOf(song, bytes);
    const std::string text =
        line.Json ? InfoJson(file, facts, song.Pass()) : (first ? "" : "\n") + InfoText(file, facts, song.Pass());
    first = false;
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  if (std::fflush(stdout) != 0) {
    ReportError("standard output", "cannot be written");
    return kExitFailure;
  }
  return code;
}

}  // namespace xmcue
