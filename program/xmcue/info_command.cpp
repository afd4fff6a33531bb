// The facts of each module file, as aligned text or JSON lines.
#include "program/xmcue/info_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "program/xmcue/messages.h"
#include "program/xmcue/module_file.h"

namespace xmcue {
namespace {

// Three decimals at XmcueDefaultRate; if that rate is 48000, then 72000 frames print as "1.500".
// The plain decimal also serves as a JSON number.
std::string Seconds(std::uint64_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(frames) / static_cast<double>(XmcueDefaultRate));
  return text;
}

// Any PassEnd value other than a repeat or the row limit is reported as the end of the order list.
std::string PassEndText(const XmcueInfo& info) {
  switch (info.PassEnd) {
    case XmcueRepeats:
      return "then jumps back to order " + std::to_string(info.RepeatOrder) + ", row " + std::to_string(info.RepeatRow);
    case XmcueEndless: return "does not end within " + std::to_string(info.PassRows) + " rows";
    default: return "ends at the end of the order list";
  }
}

// The JSON tokens for the same three cases, in fixed ASCII so that scripts can match them.
std::string_view PassEndName(std::uint32_t end) {
  switch (end) {
    case XmcueRepeats: return "repeat";
    case XmcueEndless: return "limit";
    default: return "order_list_end";
  }
}

// Length of the UTF-8 sequence at the start of `text`, 0 when it is not one.
std::size_t Utf8Length(std::string_view text) {
  // The caller must pass non-empty text, since byte 0 is read unchecked; JsonString only calls
  // this with at least one byte left.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  std::size_t length = 0;
  std::uint32_t low = 0;
  // Accepts lead bytes C2..F4 only. This excludes C0 and C1, which can only start overlong forms,
  // and leads that would go beyond U+10FFFF.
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
  // A sequence cut short by the end of the text counts as invalid.
  if (text.size() < length) return 0;
  // Keeps the payload bits of the lead byte: the mask is 0x1F for 2 bytes, 0x0F for 3 and 0x07 for
  // 4.
  std::uint32_t code = first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and UTF-16 surrogates. For example, E0 80 80
  // decodes to 0, which is below 0x800, and ED A0 80 decodes to 0xD800.
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string NameText(std::string_view stored) {
  // Everything from the first zero byte on is dropped, including any spaces after it. Only the
  // spaces before the zero are then trimmed, so "Piano  \0xx" gives "Piano".
  stored = stored.substr(0, stored.find('\0'));
  while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
  std::string text;
  // Every byte, those of 0x80 and above included, is mapped as code page 437. A name stored as
  // UTF-8 therefore shows as several glyphs, not as the characters it spells.
  for (const char c : stored) platform::AppendCp437Glyph(text, static_cast<std::uint8_t>(c));
  return text;
}

ModuleFacts FactsOf(XmcueSong* song) {
  ModuleFacts facts;
  XmcueGetInfo(song, &facts.Info);
  facts.Title = NameText(XmcueTitle(song));
  // An IT's instruments share the song's samples, each giving them all: the first names them.
  const bool shared = facts.Info.Format == XmcueFormatIt;
  for (std::uint32_t i = 1; i <= facts.Info.Instruments; ++i) {
    InstrumentNames& names = facts.Names.emplace_back();
    names.Name = NameText(XmcueInstrumentName(song, i));
    // The entry in Names is made before the `continue`, so every instrument keeps its own name
    // even when its samples are skipped.
    std::vector<std::string>& samples = shared ? facts.SharedSamples : names.Samples;
    // For an IT file, only instrument 1's samples are read, into SharedSamples; later instruments
    // keep empty sample lists.
    if (shared && i > 1) continue;
    for (std::uint32_t k = 1; k <= XmcueSampleCount(song, i); ++k)
      samples.push_back(NameText(XmcueSampleName(song, i, k)));
  }
  std::string_view message = XmcueMessage(song);
  while (!message.empty()) {
    // When there is no newline, find returns npos, and the min turns it into the rest of the text,
    // which makes the last line.
    const std::size_t end = std::min(message.find('\n'), message.size());
    facts.Message.push_back(NameText(message.substr(0, end)));
    // The min stops the prefix removal from going past the end when the last line has no newline.
    // For example, "ab\n\ncd" gives the lines "ab", "", "cd".
    message.remove_prefix(std::min(end + 1, message.size()));
  }
  while (!facts.Message.empty() && facts.Message.back().empty()) facts.Message.pop_back();
  return facts;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Quote and backslash get a backslash in front; every other printable ASCII byte is copied as
    // it is.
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

namespace {

// The format and, when the file names it, the program that saved it: "MOD (ProTracker)".
std::string FormatText(const XmcueInfo& info) {
  const std::string tracker = NameText(info.Tracker);
  const std::string format = XmcueFormatName(info.Format);
  // "MOD (ProTracker)" when the file names its program; otherwise the format's name alone.
  return tracker.empty() ? format : format + " (" + tracker + ")";
}

}  // namespace

std::string InfoText(const std::string& file, const ModuleFacts& facts) {
  const XmcueInfo& info = facts.Info;
  std::string text;
  const auto field = [&](std::string_view name, const std::string& value) {
    text += name;
    // Values line up at column 14, with at least one space after a longer name: "Instruments" gets
    // 3 spaces and "Instrument 100" gets 1. An empty value leaves the name alone on its line, with
    // no trailing spaces.
    if (!value.empty()) text.append(name.size() < 14 ? 14 - name.size() : 1, ' ');
    text += value + "\n";
  };
  field("File", file);
  field("Title", facts.Title);
  field("Format", FormatText(info));
  field("Channels", std::to_string(info.Channels));
  field("Patterns", std::to_string(info.StoredPatterns));
  field("Instruments", std::to_string(info.Instruments));
  field("Samples", std::to_string(info.Samples));
  // Shown only for files that hold FM instruments.
  if (info.SynthInstruments != 0) {
    field("AdLib", std::to_string(info.SynthInstruments) + " FM instruments, which play silent");
  }
  field("Song length", std::to_string(info.SongLength) + " (restart at " + std::to_string(info.RestartPosition) + ")");
  field("Speed", std::to_string(info.Speed));
  field("Tempo", std::to_string(info.Tempo));
  field("Frequencies", info.LinearFrequencies ? "linear" : "Amiga");
  // FormatDuration rounds down to whole seconds, while Seconds gives milliseconds.
  field("One pass", FormatDuration(info.PassFrames) + " (" + Seconds(info.PassFrames) + " s, " +
                        std::to_string(info.PassRows) + " rows; " + PassEndText(info) + ")");
  for (std::size_t i = 0; i < facts.Names.size(); ++i) {
    field("Instrument " + std::to_string(i + 1), facts.Names[i].Name);
    // Per-instrument samples are indented under their instrument. An IT file's shared list follows
    // all the instruments, without an indent.
    for (std::size_t k = 0; k < facts.Names[i].Samples.size(); ++k) {
      field("  Sample " + std::to_string(k + 1), facts.Names[i].Samples[k]);
    }
  }
  for (std::size_t k = 0; k < facts.SharedSamples.size(); ++k) {
    field("Sample " + std::to_string(k + 1), facts.SharedSamples[k]);
  }
  // The message's lines under its first, in the column of the values.
  for (std::size_t i = 0; i < facts.Message.size(); ++i) {
    if (i == 0)
      field("Message", facts.Message[i]);
    else
      text += (facts.Message[i].empty() ? "" : std::string(14, ' ') + facts.Message[i]) + "\n";
  }
  return text;
}

// Keys come in a fixed order. "adlib_instruments" and "names" are always present; "sample_names"
// appears only for IT files and "message" only when there is one. The pass is written as a nested
// object.
std::string InfoJson(const std::string& file, const ModuleFacts& facts) {
  const XmcueInfo& info = facts.Info;
  std::string json = "{\"file\":" + JsonString(file) + ",\"title\":" + JsonString(facts.Title) +
                     ",\"format\":" + JsonString(XmcueFormatName(info.Format)) +
                     ",\"tracker\":" + JsonString(NameText(info.Tracker));
  const auto number = [&](std::string_view name, std::uint64_t value) {
    json += ",\"" + std::string(name) + "\":" + std::to_string(value);
  };
  number("channels", info.Channels);
  number("patterns", info.StoredPatterns);
  number("instruments", info.Instruments);
  number("samples", info.Samples);
  number("adlib_instruments", info.SynthInstruments);
  number("song_length", info.SongLength);
  number("restart_position", info.RestartPosition);
  number("speed", info.Speed);
  number("tempo", info.Tempo);
  // Lowercase "amiga" here, where the text view shows "Amiga".
  json += std::string(",\"frequency_table\":") + (info.LinearFrequencies ? "\"linear\"" : "\"amiga\"");
  json += ",\"names\":[";
  for (std::size_t i = 0; i < facts.Names.size(); ++i) {
    json += (i > 0 ? ",{\"instrument\":" : "{\"instrument\":") + JsonString(facts.Names[i].Name) + ",\"samples\":[";
    for (std::size_t k = 0; k < facts.Names[i].Samples.size(); ++k) {
      json += (k > 0 ? "," : "") + JsonString(facts.Names[i].Samples[k]);
    }
    json += "]}";
  }
  json += "]";
  if (info.Format == XmcueFormatIt) {
    json += ",\"sample_names\":[";
    for (std::size_t k = 0; k < facts.SharedSamples.size(); ++k) {
      json += (k > 0 ? "," : "") + JsonString(facts.SharedSamples[k]);
    }
    json += "]";
  }
  if (!facts.Message.empty()) {
    std::string message = facts.Message.front();
    for (std::size_t i = 1; i < facts.Message.size(); ++i) message += "\n" + facts.Message[i];
    json += ",\"message\":" + JsonString(message);
  }
  json += ",\"pass\":{\"seconds\":" + Seconds(info.PassFrames) + ",\"frames\":" + std::to_string(info.PassFrames) +
          ",\"rows\":" + std::to_string(info.PassRows) + ",\"end\":\"" + std::string(PassEndName(info.PassEnd)) + "\"";
  // The repeat target is written only when the pass ends by repeating.
  if (info.PassEnd == XmcueRepeats) {
    json +=
        ",\"repeat_order\":" + std::to_string(info.RepeatOrder) + ",\"repeat_row\":" + std::to_string(info.RepeatRow);
  }
  // The first brace closes "pass" and the second closes the file's object.
  return json + "}}\n";
}

int RunInfo(const CommandLine& line) {
  // With no file given, the command reports it and returns kExitFailure (1).
  if (line.Files.empty()) {
    ReportError("info", "no file given (see xmcue info --help)");
    return kExitFailure;
  }
  int code = kExitOk;
  bool first = true;
  for (const std::string& file : line.Files) {
    // One read and one song per file.
    const OpenedSong song = OpenSongFile(file, XmcueDefaultOptions());
    // A file that cannot be opened is reported and the others still go on; the exit code becomes
    // kExitFailure.
    if (song.Handle == nullptr) {
      ReportError(file, song.Error);
      code = kExitFailure;
      continue;
    }
    const ModuleFacts facts = FactsOf(song.Handle.get());
    // A blank line separates text blocks, but none comes before the first one. `first` turns false
    // only after a file succeeds, so a failed first file adds no leading blank. JSON lines need no
    // separator.
    const std::string text = line.Json ? InfoJson(file, facts) : (first ? "" : "\n") + InfoText(file, facts);
    first = false;
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  // The write result is not checked per file; a failure to get the output out is caught by this
  // final flush, which then replaces the exit code.
  if (std::fflush(stdout) != 0) {
    ReportError("standard output", "cannot be written");
    return kExitFailure;
  }
  return code;
}

}  // namespace xmcue
