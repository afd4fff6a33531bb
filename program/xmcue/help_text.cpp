// Help and version texts.
#include "program/xmcue/help_text.h"

#include <algorithm>
#include <string>

#include "program/xmcue/play_keys.h"

namespace xmcue {
namespace {

// The program's own help, returned for CommandKind::kNone and also by the fallback after
// HelpText's switch; being a constant string_view, its text lives as long as the program.
constexpr std::string_view kProgramHelp =
    "Usage: xmcue COMMAND [OPTION]... FILE...\n"
    "Play XM, MOD, S3M and IT tracker modules, render them to WAV or FLAC files and show\n"
    "what they hold. A module's format is told from its content, whatever its file is called.\n"
    "\n"
    "Commands:\n"
    "  play FILE...            play the files through the sound card, one after the other\n"
    "  render FILE -o OUT.wav  render a file to a stereo WAV file (16-bit or float, any rate)\n"
    "                          or, named OUT.flac, to a FLAC file; FILE... -o DIR/ renders\n"
    "                          many files into a folder, several at once\n"
    "  info FILE...            show a module's title, format, channels, song length and\n"
    "                          playing time\n"
    "\n"
    "Options:\n"
    "  -h, --help              show this help; 'xmcue help COMMAND' or 'xmcue COMMAND --help'\n"
    "                          shows the options of a command\n"
    "      --version           show the version\n"
    "\n"
    "Environment:\n"
    "  XMCUE_AUDIO_DEVICE      the ALSA device to play on (default: \"default\"), or \"silent\"\n"
    "\n"
    "Exit status: 0 when all went well, 1 when a file could not be read, played or written,\n"
    "2 when the command line was not understood.\n";

// The fixed head of play's help. PlayHelp appends the live view's keys and then kPlayHelpEnd to
// it, so it must end with a newline for the blank line before the "Keys" heading to come out
// right.
constexpr std::string_view kPlayHelp =
    "Usage: xmcue play [OPTION]... FILE...\n"
    "Play each file through the sound card in turn. On a terminal a live view shows the song's\n"
    "position, time, channels and the rows around the one playing; otherwise one line is\n"
    "printed per file. A FILE of - is read from standard input; it and pipes are read once.\n"
    "\n"
    "Options:\n"
    "      --loop            repeat each song until n or q is pressed (default: play it once,\n"
    "                        to the end of its last notes)\n"
    "      --loops N         play N passes through each song, then let its last notes ring out\n"
    "      --time DURATION   stop each song after DURATION: seconds (90, 2.5) or M:SS (1:30)\n"
    "      --volume LEVEL    output volume level from 0 (silent) to 25 (full; the default)\n"
    "      --order N         start at order position N\n"
    "      --paused          start paused (on a terminal; space resumes)\n"
    "      --playlist LIST   play the files LIST names after the others: one path a line,\n"
    "                        relative to LIST's folder, # starting a comment; M3U lists too\n"
    "      --shuffle         play the files in a random order, each once\n"
    "      --device NAME     the ALSA device to play on, or silent (default: as\n"
    "                        XMCUE_AUDIO_DEVICE says, else \"default\")\n"
    "  -h, --help            show this help\n";

// Placed after the key list; its leading newline leaves one blank line below the last key.
constexpr std::string_view kPlayHelpEnd =
    "\n"
    "A file that cannot be played is reported and the others still play; the exit status is\n"
    "then 1.\n";

// The play help with the keys of the live view, as the view's own help lists them.
std::string PlayHelp() {
  // Built at run time because the key lines come from PlayKeys(), the same list the live view
  // shows, so the two cannot drift apart.
  std::string text(kPlayHelp);
  text += "\nKeys in the live view:\n";
  for (const PlayKey& key : PlayKeys()) {
    std::string line = "  " + std::string(key.Keys);
    // Pads each line to 24 columns, with at least one space after the keys. For example, "  " plus
    // a 5-character key name is 7 long and gets 17 spaces; a 30-character line gets a single
    // space, so a long name never runs into its description.
    line.resize(std::max<std::size_t>(line.size() + 1, 24), ' ');
    text += line + std::string(key.Does) + "\n";
  }
  // The closing paragraph goes last, after every key line.
  return text + std::string(kPlayHelpEnd);
}

// Returned as it stands for CommandKind::kRender; unlike play's help, nothing is added to it at
// run time.
constexpr std::string_view kRenderHelp =
    "Usage: xmcue render [OPTION]... FILE -o OUT.wav\n"
    "  or:  xmcue render [OPTION]... FILE... -o DIR/\n"
    "Render a module as fast as the machine allows into a 16-bit stereo WAV file, at 48000 Hz\n"
    "sample for sample what the sound card would be fed, or into a FLAC file of the same\n"
    "samples. A song that ends is rendered to its end, then its last notes ring out until\n"
    "they have died away, as when it plays. The file appears only when it is complete.\n"
    "Into a folder (a name ending in / or an existing folder), each module becomes its base\n"
    "name with .wav (.flac with --format flac), several songs at once; a module whose name\n"
    "another before it already took is refused. A file that fails is reported and the others\n"
    "go on; the exit status is 0 only when all were written.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT.wav  the file to write; - writes it to standard output. A name ending\n"
    "                        in .flac gets FLAC, in .wav, none or -, WAV; others are refused\n"
    "      --format FORMAT   wav or flac, whatever the output's name\n"
    "  -j, --jobs N          songs rendered at once into a folder (default: the machine's\n"
    "                        cores)\n"
    "      --loops N         passes through the song (default 1): the first pass, then N-1\n"
    "                        repeats from where the song starts over\n"
    "      --seconds S       stop after S seconds (with --loops: whichever ends first;\n"
    "                        alone: S seconds, the song repeating as needed); the last 10 ms\n"
    "                        of a song cut short fade out\n"
    "      --exact           end where the last pass ends, without letting the last notes\n"
    "                        ring out (for at most 3 seconds) as they do by default\n"
    "      --volume LEVEL    output volume level from 0 (silent) to 25 (full; the default)\n"
    "      --rate HZ         frames a second, 8000 to 192000 (default 48000); the song keeps\n"
    "                        its tempo and pitch\n"
    "      --float           32-bit float samples: the same sound before rounding to 16 bits\n"
    "                        (WAV only)\n"
    "  -h, --help            show this help\n";

// Returned as it stands for CommandKind::kInfo.
constexpr std::string_view kInfoHelp =
    "Usage: xmcue info [OPTION]... FILE...\n"
    "Show a module's title, format (XM, MOD, S3M or IT) and the program that saved it,\n"
    "channels, patterns, instruments, samples (and an S3M's AdLib instruments, which play\n"
    "silent), song length and restart position, speed and tempo, frequency table and the\n"
    "playing time of one pass, the names of its instruments and samples, and an IT's song\n"
    "message. For a MOD the program is the one its tag stands for (ProTracker,\n"
    "NoiseTracker, Startrekker, ...) or Soundtracker.\n"
    "\n"
    "Options:\n"
    "      --json            one JSON object per file, on one line each\n"
    "  -h, --help            show this help\n";

}  // namespace

// Every text returned points at storage that lasts until the program ends: string literals for
// most commands, and a function-local static for play. A caller may therefore keep the view.
std::string_view HelpText(CommandKind command) {
  switch (command) {
    case CommandKind::kPlay: {
      // Built once, on the first request, and kept in a static so that the returned view stays
      // valid after the function returns. C++11 makes the initialization of a function-local
      // static thread-safe.
      static const std::string text = PlayHelp();
      return text;
    }
    case CommandKind::kRender: return kRenderHelp;
    case CommandKind::kInfo: return kInfoHelp;
    case CommandKind::kNone: return kProgramHelp;
  }
  // Reached only when `command` holds a value that is not one of the enumerators, for example an
  // integer cast to the type. The program's help is then the answer, and the function never ends
  // without returning a value.
  return kProgramHelp;
}

// XMCUE_VERSION has to be a string-literal macro. Adjacent literals are joined at compile time
// into one static string, so the view stays valid.
std::string_view VersionText() { return "xmcue " XMCUE_VERSION "\n"; }

}  // namespace xmcue
