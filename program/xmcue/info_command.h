// `xmcue info`: what a module holds and how long one pass of it plays, as text for people or
// as one JSON object for scripts.
#pragma once

#include <string>

#include "player/song_length.h"
#include "program/xmcue/command_line.h"
#include "program/xmcue/module_file.h"

namespace xmcue {

std::string InfoText(const std::string& file, const ModuleFacts& facts, const player::PassLength& pass);
// One line, newline included.
std::string InfoJson(const std::string& file, const ModuleFacts& facts, const player::PassLength& pass);
// The text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// Runs the command; returns the exit code.
int RunInfo(const CommandLine& line);

}  // namespace xmcue
