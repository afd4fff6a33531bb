// The keys of `xmcue play`'s live view: one table of what each key does, which both answers the
// keys and lists them in the view's help and in --help.
#pragma once

#include <span>
#include <string_view>

#include "platform/key_decoder.h"

namespace xmcue {

enum class Command {
  kNone,
  kPause,
  kVolumeUp,
  kVolumeDown,
  kSeek,
  kPreviousOrder,
  kNextOrder,
  kPreviousFile,
  kNextFile,
  kLoop,
  kMute,
  kNames,
  kHelp,
  kQuit
};

struct Action {
  Command Do = Command::kNone;
  int Value = 0;  // kSeek: seconds, back when below 0; kMute: the channel from 0
};

// A line of the keys' help: the keys as shown and what they do.
struct PlayKey {
  std::string_view Keys;
  std::string_view Does;
};

// The lines of the help, one for each line of the table.
std::span<const PlayKey> PlayKeys();

// What `key` asks for; kNone for a key of no use, a key released or one pressed with Alt.
Action ActionForKey(const platform::InputRecord& key);

}  // namespace xmcue
