// `xmcue info`: what a module holds and how long one pass of it plays, as text for people or
// as one JSON object for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/song_api/xmcue.h"
#include "program/xmcue/command_line.h"

namespace xmcue {

// An instrument's name and its samples' names, as `info` shows them.
struct InstrumentNames {
  std::string Name;
  std::vector<std::string> Samples;
};

// What a module holds and how one pass of it plays, as `info` shows it. Names are the stored
// bytes read as code page 437 text, in UTF-8, without the spaces that pad them.
struct ModuleFacts {
  std::string Title;
  XmcueInfo Info{};
  std::vector<InstrumentNames> Names;  // in file order, one for each instrument
  // An IT's samples, which its instruments share: listed once, each instrument's own list left
  // empty.
  std::vector<std::string> SharedSamples;
  // The song message's lines (an IT's), as names are shown, without the empty lines that end
  // it; none when the file has no message.
  std::vector<std::string> Message;
};

// A stored name (up to its first zero byte) as code page 437 text in UTF-8, trailing spaces
// left out.
std::string NameText(std::string_view stored);

// The facts of the song `song`.
ModuleFacts FactsOf(XmcueSong* song);

std::string InfoText(const std::string& file, const ModuleFacts& facts);
// One line, newline included.
std::string InfoJson(const std::string& file, const ModuleFacts& facts);
// The text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// Runs the command; returns the exit code.
int RunInfo(const CommandLine& line);

}  // namespace xmcue
