// Parsing the command line into a command, its files and its options.
#include "program/xmcue/command_line.h"

#include <charconv>
#include <cmath>

namespace xmcue {
namespace {

// The options the parser knows, one per row of kOptions; Apply turns each into a field of
// CommandLine.
enum class OptionId {
  kHelp,
  kVersion,
  kLoop,
  kPaused,
  kOrder,
  kShuffle,
  kPlaylist,
  kTime,
  kDevice,
  kVolume,
  kOutput,
  kLoops,
  kSeconds,
  kRate,
  kFloat,
  kFormat,
  kJobs,
  kJson,
  kExact
};

// One row of the option table: its spellings, whether it consumes a value, and for each command
// whether it may be given with that command.
struct KnownOption {
  std::string_view Long;  // without the dashes
  char Short;             // 0 when there is none
  bool TakesValue;
  OptionId Id;
  bool Play, Render, Info;  // the commands that accept it
};

// Option looks rows up by the long name after the two dashes or by the letter after a single dash;
// while no command word has been seen, only the help and version rows are accepted, as Accepts
// shows.
constexpr KnownOption kOptions[] = {
    {"help", 'h', false, OptionId::kHelp, true, true, true},
    {"version", 0, false, OptionId::kVersion, true, true, true},
    {"loop", 0, false, OptionId::kLoop, true, false, false},
    {"paused", 0, false, OptionId::kPaused, true, false, false},
    {"order", 0, true, OptionId::kOrder, true, false, false},
    {"shuffle", 0, false, OptionId::kShuffle, true, false, false},
    {"playlist", 0, true, OptionId::kPlaylist, true, false, false},
    {"time", 0, true, OptionId::kTime, true, false, false},
    {"device", 0, true, OptionId::kDevice, true, false, false},
    {"volume", 0, true, OptionId::kVolume, true, true, false},
    {"output", 'o', true, OptionId::kOutput, false, true, false},
    {"loops", 0, true, OptionId::kLoops, true, true, false},
    {"seconds", 0, true, OptionId::kSeconds, false, true, false},
    {"exact", 0, false, OptionId::kExact, false, true, false},
    {"rate", 0, true, OptionId::kRate, false, true, false},
    {"float", 0, false, OptionId::kFloat, false, true, false},
    {"format", 0, true, OptionId::kFormat, false, true, false},
    {"jobs", 'j', true, OptionId::kJobs, false, true, false},
    {"json", 0, false, OptionId::kJson, false, false, true},
};

// Decides against the command named so far, so an option meant for a command must come after the
// command word: "xmcue --loop play" fails as an unknown option, while "xmcue play --loop" is
// accepted.
bool Accepts(const KnownOption& option, CommandKind command) {
  switch (command) {
    case CommandKind::kPlay: return option.Play;
    case CommandKind::kRender: return option.Render;
    case CommandKind::kInfo: return option.Info;
    case CommandKind::kNone: return option.Id == OptionId::kHelp || option.Id == OptionId::kVersion;
  }
  return false;
}

// Takes the whole text as a decimal number within low..high inclusive. A sign, trailing characters
// ("12x"), an empty text or a value past the uint32 range all give nullopt, and "300" with high
// 255 fails the range check.
std::optional<std::uint32_t> WholeNumber(std::string_view text, std::uint32_t low, std::uint32_t high) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Seconds as a decimal number above 0 and at most kMaxSeconds.
std::optional<double> Seconds(std::string_view text) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Written as !(seconds > 0) so that a NaN parsed from the text fails too; an infinity fails the
  // upper bound.
  if (!(seconds > 0) || seconds > kMaxSeconds) return std::nullopt;
  return seconds;
}

// A duration as seconds ("90", "2.5") or minutes and seconds ("1:30", "1:30.5"), above 0 and
// at most kMaxSeconds.
std::optional<double> Duration(std::string_view text) {
  // Only the first colon splits the text; a second colon stays in the seconds part and fails its
  // end check.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return Seconds(text);
  // Minutes are capped at 86400 / 60 = 1440 here, and the total is checked against the limit again
  // below.
  const std::optional<std::uint32_t> minutes =
      WholeNumber(text.substr(0, colon), 0, static_cast<std::uint32_t>(kMaxSeconds / 60));
  const std::string_view rest = text.substr(colon + 1);
  double seconds = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), seconds, std::chars_format::fixed);
  // The seconds part needs at least two characters, so "1:5" fails and "1:05" passes; the size
  // test comes before rest[0], so an empty part is never indexed. A sign is rejected by hand
  // because the number parser would take a leading minus, and seconds of 60 or more fail.
  if (!minutes || rest.size() < 2 || rest[0] == '-' || rest[0] == '+' || error != std::errc() ||
      end != rest.data() + rest.size() || !(seconds < 60)) {
    return std::nullopt;
  }
  // "1:30.5" gives 1 × 60 + 30.5 = 90.5; "1440:00.5" parses but its total of 86400.5 fails the
  // limit, and "0:00" fails as not above 0.
  const double total = *minutes * 60.0 + seconds;
  if (!(total > 0) || total > kMaxSeconds) return std::nullopt;
  return total;
}

// Walks the arguments once, left to right, filling result_.Line; next_ is shared with Option,
// which advances it when an option's value is the following argument.
class Parser {
 public:
  explicit Parser(std::span<const std::string_view> args) : args_(args) {}

  ParsedCommandLine Run() {
    bool options_ended = false;
    // A non-empty ErrorName ends the walk, so parsing stops after the first word that is not
    // understood.
    for (next_ = 0; next_ < args_.size() && result_.ErrorName.empty();) {
      const std::string_view arg = args_[next_++];
      // After "--" every word goes to the command or file branches, even one starting with a dash;
      // a lone "-" is never an option and becomes a file name or a command word.
      if (!options_ended && arg == "--") {
        options_ended = true;
      } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
        Option(arg);
      } else if (line().Command == CommandKind::kNone && !line().Version) {
        // The first word names the command, also after --help: "xmcue --help play".
        Command(arg);
      } else {
        // Files are copied into strings, so the result does not depend on args_ once Run returns.
        line().Files.emplace_back(arg);
      }
    }
    if (!result_.ErrorName.empty()) return std::move(result_);
    // Counted in frames at the output rate, whichever of the two options came first.
    if (seconds_) {
      const double rate = line().Rate.value_or(XmcueDefaultRate);
      // Rounded to the nearest frame and never below 1: 2.5 seconds at --rate 48000 gives 120000
      // frames, and 0.00001 seconds at 8000 rounds to 0 and is raised to 1.
      line().Frames = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(*seconds_ * rate)));
    }
    // With --help or --version the command's own requirements are skipped, so "xmcue --help" alone
    // succeeds.
    if (!line().Help && !line().Version) Check();
    result_.Ok = result_.ErrorName.empty();
    return std::move(result_);
  }

 private:
  CommandLine& line() { return result_.Line; }

  // Only records the error; the loop in Run sees the name and stops.
  void Fail(std::string_view name, std::string_view reason) {
    result_.ErrorName = name;
    result_.ErrorReason = reason;
  }

  void Command(std::string_view word) {
    // Only while Help is unset; once --help or an earlier help word has set it, "help" falls
    // through to the unknown-command error.
    if (word == "help" && !line().Help) {
      line().Help = true;  // "xmcue help [COMMAND]"
    } else if (word == "play") {
      line().Command = CommandKind::kPlay;
    } else if (word == "render") {
      line().Command = CommandKind::kRender;
    } else if (word == "info") {
      line().Command = CommandKind::kInfo;
    } else {
      Fail(word, "unknown command; the commands are play, render and info (see xmcue --help)");
    }
  }

  // Points to the command's own help once a command word has been seen, and to the program's help
  // before that.
  std::string HelpHint() const {
    const std::string_view name = CommandName(result_.Line.Command);
    return name.empty() ? std::string("see xmcue --help") : "see xmcue " + std::string(name) + " --help";
  }

  void Option(std::string_view arg) {
    const KnownOption* known = nullptr;
    std::optional<std::string_view> value;
    std::string_view shown = arg;
    if (arg.starts_with("--")) {
      std::string_view name = arg.substr(2);
      // "--volume=20" splits into the name "volume" and the value "20", and shown keeps "--volume"
      // for messages; an empty value after "=" still counts as a value, so "--output=" reaches
      // Apply and fails there.
      if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        shown = arg.substr(0, equals + 2);
      }
      for (const KnownOption& option : kOptions) {
        if (option.Long == name) known = &option;
      }
    } else {
      for (const KnownOption& option : kOptions) {
        if (option.Short != 0 && option.Short == arg[1]) known = &option;
      }
      // Short options are single letters: "-o out.wav" and "-oout.wav" both give the value
      // "out.wav", but letters cannot be grouped, so "-hj" fails because h takes no value.
      shown = arg.substr(0, 2);
      if (known != nullptr && arg.size() > 2) {
        if (!known->TakesValue)
          known = nullptr;
        else
          value = arg.substr(2);
      }
      // An unknown short option is then shown whole in the message, and a known one as just its
      // dash and letter.
      if (known == nullptr) shown = arg;
    }
    if (known == nullptr || !Accepts(*known, line().Command)) {
      const std::string_view command = CommandName(line().Command);
      Fail(shown, (command.empty() ? std::string("unknown option") : "not an option of " + std::string(command)) +
                      " (" + HelpHint() + ")");
      return;
    }
    // The next argument is taken as the value whatever it looks like, so "-o -" names standard
    // output.
    if (known->TakesValue && !value) {
      if (next_ >= args_.size()) {
        Fail(shown, "needs a value (" + HelpHint() + ")");
        return;
      }
      value = args_[next_++];
    } else if (!known->TakesValue && value) {
      Fail(shown, "takes no value");
      return;
    }
    Apply(*known, shown, value.value_or(std::string_view()));
  }

  void Apply(const KnownOption& known, std::string_view shown, std::string_view value) {
    // Builds messages such as "'300' is not an order position from 0 to 255".
    const auto bad = [&](std::string_view what) {
      Fail(shown, "'" + std::string(value) + "' is not " + std::string(what));
    };
    switch (known.Id) {
      case OptionId::kHelp: line().Help = true; break;
      case OptionId::kVersion: line().Version = true; break;
      case OptionId::kLoop: line().Loop = true; break;
      case OptionId::kPaused: line().Paused = true; break;
      case OptionId::kShuffle: line().Shuffle = true; break;
      case OptionId::kJson: line().Json = true; break;
      case OptionId::kFloat: line().Float = true; break;
      case OptionId::kExact: line().Exact = true; break;
      // Each case stores the parse result itself, so a bad value also leaves the field at nullopt;
      // a repeated option overwrites the earlier value.
      case OptionId::kOrder:
        if (!(line().Order = WholeNumber(value, 0, 255))) bad("an order position from 0 to 255");
        break;
      case OptionId::kVolume:
        if (!(line().Volume = WholeNumber(value, 0, std::uint32_t{XmcueFullVolume})))
          bad("a volume level from 0 to 25");
        break;
      case OptionId::kLoops:
        if (!(line().Loops = WholeNumber(value, 1, kMaxLoops))) bad("a number of passes from 1 to 1000");
        break;
      // --seconds and --time both fill seconds_, which Run turns into Frames once every option has
      // been read.
      case OptionId::kSeconds:
        if (!(seconds_ = Seconds(value))) bad("a number of seconds above 0 and at most 86400");
        break;
      case OptionId::kTime:
        if (!(seconds_ = Duration(value))) bad("a duration above 0 and at most 86400 seconds, as S or M:SS");
        break;
      case OptionId::kPlaylist:
        if (value.empty())
          Fail(shown, "needs a file name");
        else
          line().Playlist = std::string(value);
        break;
      case OptionId::kDevice:
        if (value.empty())
          Fail(shown, "needs a sound device name, or silent");
        else
          line().Device = std::string(value);
        break;
      case OptionId::kRate:
        if (!(line().Rate = WholeNumber(value, std::uint32_t{XmcueLowestRate}, std::uint32_t{XmcueHighestRate}))) {
          bad("a rate from 8000 to 192000 frames a second");
        }
        break;
      case OptionId::kFormat:
        if (!(line().Format = ParseRenderFormat(value))) bad("an output format (wav or flac)");
        break;
      case OptionId::kJobs:
        if (!(line().Jobs = WholeNumber(value, 1, kMaxJobs))) bad("a number of songs at once from 1 to 1024");
        break;
      case OptionId::kOutput:
        if (value.empty())
          Fail(shown, "needs a file name, or - for standard output");
        else
          line().Output = std::string(value);
        break;
    }
  }

  // Requirements that hold between options or need the whole line, checked only after every
  // argument is parsed.
  void Check() {
    switch (line().Command) {
      case CommandKind::kNone: Fail("no command", "give play, render or info (see xmcue --help)"); break;
      case CommandKind::kRender:
        if (!line().Output)
          Fail("render", "no output given: add -o OUT.wav, or -o - for standard output");
        else if (line().Files.size() > 1 && *line().Output == "-") {
          Fail("render", "standard output holds one file; render several modules into a folder: -o DIR/");
        }
        break;
      case CommandKind::kPlay:
        if (line().Loop && line().Loops)
          Fail("--loops", "cannot be given with --loop, which repeats the songs without end");
        break;
      case CommandKind::kInfo: break;
    }
  }

  // Views of the caller's arguments, which must stay valid while Run is running.
  std::span<const std::string_view> args_;
  std::size_t next_ = 0;
  // Kept in seconds because the rate it is converted with may arrive in a later option.
  std::optional<double> seconds_;
  ParsedCommandLine result_;
};

}  // namespace

// A new Parser for each call, so no state carries over from one command line to the next.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args) { return Parser(args).Run(); }

// Empty for kNone, which Option and HelpHint use to choose between the program's wording and the
// command's.
std::string_view CommandName(CommandKind command) {
  switch (command) {
    case CommandKind::kPlay: return "play";
    case CommandKind::kRender: return "render";
    case CommandKind::kInfo: return "info";
    case CommandKind::kNone: return "";
  }
  return "";
}

}  // namespace xmcue
