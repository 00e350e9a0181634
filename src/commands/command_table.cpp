/*
 * Holds the table of wsctl's commands and answers questions about it: which command some words
 * name, which options it takes, and what to suggest for a misspelt one. A command's name is its
 * full path, such as "server add", and the part before the last space names its group; nothing
 * else records the nesting. ResolveCommand goes down that nesting word by word until it meets an
 * entry with a handler. A handler then receives an Invocation and reads it through Flag, Value,
 * Values and Argument. The table is built on first use and not changed afterwards, so the pointers
 * and spans handed out stay valid.
 */
#include "commands/command_table.h"

#include <charconv>

#include <algorithm>
#include <cctype>
#include <ostream>

#include "commands/check.h"
#include "commands/complete.h"
#include "commands/dosbox.h"
#include "commands/edit.h"
#include "commands/history.h"
#include "commands/init.h"
#include "commands/report.h"
#include "commands/show.h"
#include "commands/try.h"
#include "commands/unmap.h"
#include "commands/which.h"

namespace ws::cmd {

namespace {

using K = ArgumentKind;

// The editing commands: one change, refused in the command's own name.
int Edit(const Invocation& a, const Change& change) {
  // The streams in the invocation are pointers and must be set before a handler runs. The changes
  // passed in capture the invocation and the handler's locals by reference, so they must not be
  // kept beyond this call.
  return EditCommand(a.command, a.file, change, *a.out, *a.err);
}

constexpr Option kFileOption{"--file", "FILE", "Workstation file (default: the one drivemap uses)",
                             K::kFile};
constexpr Positional kFile{"FILE", "Workstation file (default: the one drivemap uses)", K::kFile,
                           false};
constexpr Option kStrict{"--strict", "", "Fail when DOSBox would not see all of it"};

// The order here is the order in which CommandsBelow lists commands and in which messages name
// them. An entry without a handler is a group. A new subcommand needs its group's entry as well,
// because ResolveCommand passes through it, and a group must not get a handler, or the commands
// below it could no longer be reached.
const std::vector<CommandSpec>& Table() {
  static const std::vector<CommandSpec> table = {
      {.name = "init",
       .help = "Write the default workstation and its folders",
       .positionals = {kFile},
       .options = {{"--force", "", "Replace an existing file"},
                   {"--empty", "", "Write a workstation without servers instead"}},
       .file = FileArgument::kOptional,
       .footer =
           "The default workstation: DOS 5.0 with local drives A:, B: and C: (C: the default,\n"
           "backed by drives/c, holding DOS); COMSPEC, PATH=C:\\DOS and PROMPT; server SRV\n"
           "(volumes SYS and VOL1) on connection 1, the primary one, and SRV2 (SYS) on\n"
           "connection 2; F: mapped to SRV/SYS:LOGIN. Both binderies also list FAR, a name\n"
           "with an address and no server behind it. The program files are tiny DOS programs\n"
           "that print their name and where they live.\n"
           "--empty writes the same DOS side alone: no server, connection or mapping; the\n"
           "first attach makes its connection the primary one.",
       .handler =
           [](const Invocation& a) {
             return InitCommand(a.file, a.Flag("--force"), a.Flag("--empty"), *a.out, *a.err);
           }},
      {.name = "show",
       .help = "Show a workstation's drives, PATH, connections and servers",
       .positionals = {kFile},
       .options = {{"--json", "", "Print JSON for scripts"}},
       .file = FileArgument::kOptional,
       .handler =
           [](const Invocation& a) {
             return ShowCommand(a.file, a.Flag("--json"), *a.out, *a.err);
           }},
      {.name = "which",
       .help = "Tell where DOS would find a program",
       .positionals = {{"NAME", "Program name, with or without extension"}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) { return WhichCommand(a.Argument(0), a.file, *a.out, *a.err); }},
      {.name = "check",
       .help = "List what a mapping would trip over",
       .positionals = {kFile},
       .file = FileArgument::kOptional,
       .handler = [](const Invocation& a) { return CheckCommand(a.file, *a.out, *a.err); }},
      {.name = "unmap",
       .help = "Delete drive mappings",
       .positionals = {{"LETTER", "Drives to delete, such as F or F:", K::kMappedDrive, false,
                        true}},
       .options = {{"--all", "", "Delete every network drive's mapping"}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             // The letters may be none, as with --all, so both are handed on together; this
             // handler does not check that one of them was given.
             return ws::cmd::UnmapCommand(a.arguments, a.Flag("--all"), a.file, *a.out, *a.err);
           }},
      {.name = "server", .help = "Add or remove a file server"},
      {.name = "server add",
       .help = "Add a file server",
       .positionals = {{"NAME", "Server name"}},
       .options = {{"--volume", "VOL=FOLDER",
                    "A volume and its host folder, VOL=FOLDER; give it once per volume",
                    K::kVolumeFolder, true, true},
                   {"--address", "HEX", "Network address, 20 hexadecimal digits"},
                   {"--version", "MAJOR.MINOR", "Server version, MAJOR.MINOR (default 3.11)"},
                   {"--isolated", "",
                    "Only its own bindery knows it, and it knows no other server"}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             // The members are filled by position, so this order must follow ServerSpec. An
             // address or version that was not given stays an empty optional, which AddServer can
             // tell from a given one.
             ServerSpec spec{a.Argument(0), a.Values("--volume"), a.Value("--address"),
                             a.Value("--version"), a.Flag("--isolated")};
             return Edit(a, [&](State& s) { return AddServer(s, spec); });
           }},
      {.name = "server remove",
       .help = "Remove a file server",
       .positionals = {{"NAME", "Server name", K::kServer}},
       .options = {{"--force", "", "End its connection too, freeing its drives"}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             return Edit(
                 a, [&](State& s) { return RemoveServer(s, a.Argument(0), a.Flag("--force")); });
           }},
      {.name = "volume", .help = "Add or remove a server's volume"},
      {.name = "volume add",
       .help = "Add a volume to a server",
       .positionals = {{"SERVER", "Server name", K::kServer},
                       {"VOL", "Volume name"},
                       {"FOLDER", "Host folder of the volume", K::kFolder}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             // The indexes follow the order of the positionals above: server, volume, folder.
             return Edit(a, [&](State& s) {
               return AddVolume(s, a.Argument(0), a.Argument(1), a.Argument(2));
             });
           }},
      {.name = "volume remove",
       .help = "Remove a volume from a server",
       .positionals = {{"SERVER", "Server name", K::kServer}, {"VOL", "Volume name", K::kVolume}},
       .options = {{"--force", "", "Free the directory handles on it too"}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             return Edit(a, [&](State& s) {
               return RemoveVolume(s, a.Argument(0), a.Argument(1), a.Flag("--force"));
             });
           }},
      {.name = "attach",
       .help = "Attach to a server: a new connection",
       .positionals = {{"SERVER", "Server name", K::kUnattachedServer}},
       .options = {{"--slot", "N", "Connection slot, 1 to 8 (default: the lowest free)",
                    K::kNumber}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             // Stays empty when --slot is not given, so that Attach can choose the lowest free
             // slot.
             std::optional<int> slot;
             if (std::optional<std::string> text = a.Value("--slot")) {
               // std::stoi throws on text that is no number, so --slot has to keep its kind
               // K::kNumber. The range 1 to 8 is not tested here; the number goes to Attach as it
               // is.
               slot = std::stoi(*text);  // a whole number: checked before
             }
             return Edit(a, [&](State& s) { return Attach(s, a.Argument(0), slot); });
           }},
      {.name = "detach",
       .help = "End a connection, freeing its drives",
       .positionals = {{"SLOT|SERVER", "Connection slot or server name", K::kAttached}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             // The argument goes on as typed, since it can be a slot number or a server's name.
             return Edit(a, [&](State& s) { return Detach(s, a.Argument(0)); });
           }},
      {.name = "set", .help = "Set the preferred or primary connection or the default drive"},
      {.name = "set preferred",
       .help = "Set the preferred connection",
       .positionals = {{"N", "Connection slot, or none", K::kConnection}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             // The word chooses which of the two settings changes; "set primary" calls the same
             // function with the other word. The argument stays text because "none" is allowed
             // besides a number.
             return Edit(a, [&](State& s) { return SetConnection(s, "preferred", a.Argument(0)); });
           }},
      {.name = "set primary",
       .help = "Set the primary connection",
       .positionals = {{"N", "Connection slot, or none", K::kConnection}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             return Edit(a, [&](State& s) { return SetConnection(s, "primary", a.Argument(0)); });
           }},
      {.name = "set default-drive",
       .help = "Set DOS's default drive",
       .positionals = {{"X", "Drive letter", K::kDriveInUse}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             return Edit(a, [&](State& s) { return SetDefaultDrive(s, a.Argument(0)); });
           }},
      {.name = "env", .help = "Set or unset an environment variable"},
      {.name = "env set",
       .help = "Set a variable",
       .positionals = {{"NAME=VALUE", "Variable and value"}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             // The argument is passed on unsplit, name and value together.
             return Edit(a, [&](State& s) { return SetVariable(s, a.Argument(0)); });
           }},
      {.name = "env unset",
       .help = "Remove a variable",
       .positionals = {{"NAME", "Variable name", K::kVariable}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             return Edit(a, [&](State& s) { return UnsetVariable(s, a.Argument(0)); });
           }},
      {.name = "local-drive",
       .help = "Back a local drive with a host folder",
       .positionals = {{"X", "Local drive letter", K::kLocalDrive},
                       {"FOLDER", "Host folder", K::kFolder}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             return Edit(a,
                         [&](State& s) { return SetLocalDrive(s, a.Argument(0), a.Argument(1)); });
           }},
      {.name = "export", .help = "Write a workstation for another program"},
      {.name = "export dosbox",
       .help = "Write a DOSBox configuration of the workstation",
       .positionals = {kFile},
       .options = {kStrict},
       .file = FileArgument::kOptional,
       .handler =
           [](const Invocation& a) {
             return ExportDosboxCommand(a.file, a.Flag("--strict"), *a.out, *a.err);
           }},
      {.name = "dosbox",
       .help = "Run DOSBox on the workstation's drives; arguments after -- go to DOSBox",
       .positionals = {kFile},
       .options = {kStrict,
                   {"--exec", "LINE",
                    "Run this DOS command line (a batch file too), print its output and end "
                    "DOSBox; the status is its ERRORLEVEL",
                    K::kProgram},
                   {"--window", "", "With --exec: DOSBox's window, the output in it"},
                   {"--timeout", "SECONDS",
                    "With --exec: seconds to wait for DOSBox to end, 1 to 86400 (default 60)",
                    K::kNumber},
                   {"--verbose", "",
                    "Say the notices about the workstation's DOSBox form and all DOSBox prints"}},
       .file = FileArgument::kOptional,
       .passesRest = true,
       .footer = "Arguments after -- go to DOSBox as they stand, e.g.\n"
                 "  wsctl dosbox -- -c \"PROG > C:\\OUT.TXT\" -c EXIT\n"
                 "  wsctl dosbox --exec \"LEDGER /Y\"\n"
                 "DOSBox is $DOSBOX, else dosbox on PATH (Debian package dosbox).",
       .handler =
           [](const Invocation& a) {
             const std::optional<std::string> line = a.Value("--exec");
             const std::optional<std::string> timeout = a.Value("--timeout");
             // Without a command line there is no output to wait for, so --window and --timeout
             // are refused rather than ignored. --verbose applies both ways and is passed on in
             // either case.
             if (!line) {
               if (a.Flag("--window") || timeout) {
                 return UsageFailure(*a.err,
                                     "dosbox: --window and --timeout go with --exec; see '" +
                                         ProgramName() + " help dosbox'");
               }
               return DosboxCommand(a.file, a.Flag("--strict"), a.rest, *a.err,
                                    a.Flag("--verbose"));
             }
             // The timeout in this struct is overwritten only when --timeout is given; otherwise
             // the struct's own default holds.
             DosboxExec exec;
             exec.line = *line;
             exec.window = a.Flag("--window");
             exec.verbose = a.Flag("--verbose");
             if (timeout) {
               exec.timeoutSeconds = std::stoi(*timeout);  // a whole number: checked before
               // The kind K::kNumber covers only the form of the text, so the range is tested
               // here: 0 and 86401 are refused, while 86400, a full day, is taken.
               if (exec.timeoutSeconds < 1 || exec.timeoutSeconds > 86400) {
                 return UsageFailure(*a.err, "dosbox: --timeout " + *timeout +
                                                 ": expected a number of seconds from 1 to 86400");
               }
             }
             return DosboxExecCommand(a.file, a.Flag("--strict"), exec, a.rest, *a.out, *a.err);
           }},
      {.name = "try",
       .help = "Show what a drivemap run would print and change, on a copy; saves nothing",
       .file = FileArgument::kOption,
       .passesTail = true,
       .footer =
           "ARGS... after the options are drivemap's, as they stand: one command, or @FILE, e.g.\n"
           "  wsctl try G:=SRV/VOL1:APPS SEARCH1\n"
           "A -- before them ends try's options.",
       .handler =
           [](const Invocation& a) { return ws::cmd::TryCommand(a.rest, a.file, *a.out, *a.err); }},
      {.name = "history",
       .help = "List the changes that undo can take back",
       .file = FileArgument::kOption,
       .handler = [](const Invocation& a) { return HistoryCommand(a.file, *a.out, *a.err); }},
      {.name = "undo",
       .help = "Put back the state from before the last N changes",
       .positionals = {{"N", "How many changes to undo (default 1)", K::kText, false}},
       .file = FileArgument::kOption,
       .handler =
           [](const Invocation& a) {
             int count = 1;
             // A missing argument reads as empty text, and the count then stays 1.
             if (const std::string& text = a.Argument(0); !text.empty()) {
               const auto [end, error] =
                   std::from_chars(text.data(), text.data() + text.size(), count);
               // The number must use up the whole text: for "3x" reading stops before the x, so
               // end is not the end of the text and the command is refused. A number too large for
               // an int sets error. Its sign is not judged here.
               if (error != std::errc() || end != text.data() + text.size()) {
                 return UsageFailure(*a.err, "undo: " + text +
                                                 ": expected a whole number of changes; see '" +
                                                 ProgramName() + " help undo'");
               }
             }
             return UndoCommand(count, a.file, *a.out, *a.err);
           }},
      {.name = "help",
       .help = "Print the help of wsctl or of a command",
       .positionals = {{"COMMAND", "A command, such as show or server add", K::kCommand, false,
                        true}},
       .handler = [](const Invocation& a) { return a.help(a.arguments); }},
      // What the shells' completions ask: the words that could stand where the
      // last word after -- stands.
      {.name = "complete",
       .help = "Print what completes a command line (for the shell's completion)",
       .passesRest = true,
       .hidden = true,
       .handler = [](const Invocation& a) { return CompleteCommand(a.rest, *a.out); }},
  };
  return table;
}

// Options of wsctl itself, outside any command. "server add" has a --version of its own that takes
// a value; the two do not mix, because UnknownOption looks at one list or the other.
constexpr Option kProgramOptions[] = {
    {"--version", "", "Print the versions of wsctl and drivemap and exit"},
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // The cast matters: std::tolower is undefined for a negative char, which a byte above 7Fh can
    // be.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// Edits that turn one text into the other: insertions, deletions,
// substitutions and swaps of neighbours.
std::size_t Distance(std::string_view a, std::string_view b) {
  // Cell d[i][j] is the number of edits that turn the first i characters of a into the first j of
  // b. The extra row and column stand for the empty text, which takes i deletions or j insertions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // In order: drop a character of a, add one of b, or go on diagonally, which is free when the
      // two characters are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours in swapped order cost one edit instead of two substitutions. For "shwo" and
      // "show" the last two characters cross over, so d[4][4] becomes d[2][2] + 1, which is 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Gives "add" for "server add", and a name without a space whole.
std::string LastWord(std::string_view name) {
  const std::size_t space = name.rfind(' ');
  return std::string(space == std::string_view::npos ? name : name.substr(space + 1));
}

std::string HelpPointer(std::string_view command) {
  return command.empty() ? "see 'wsctl help'" : "see 'wsctl help " + std::string(command) + "'";
}

}  // namespace

// Looks only at the name, so it is also true for an option that was given with a value.
bool Invocation::Flag(std::string_view option) const {
  return std::any_of(options.begin(), options.end(),
                     [&](const auto& given) { return given.first == option; });
}

std::optional<std::string> Invocation::Value(std::string_view option) const {
  for (const auto& [name, given] : options) {
    // When the option has several values the last one wins. An entry without a value is passed
    // over, so a bare flag gives no value here.
    if (name == option && !given.empty()) {
      return given.back();
    }
  }
  return std::nullopt;
}

// Returns at the first entry of that name, so the repeats of an option must all be gathered in one
// entry. An option that was not given yields an empty list.
std::vector<std::string> Invocation::Values(std::string_view option) const {
  for (const auto& [name, given] : options) {
    if (name == option) {
      return given;
    }
  }
  return {};
}

const std::string& Invocation::Argument(std::size_t index) const {
  // Static because the function returns a reference, which has to outlive the call. A caller
  // cannot tell a missing argument from an empty one.
  static const std::string none;
  return index < arguments.size() ? arguments[index] : none;
}

std::span<const CommandSpec> Commands() {
  return Table();
}

std::span<const Option> ProgramOptions() {
  return kProgramOptions;
}

const Option& FileOption() {
  return kFileOption;
}

// Needs the full name with its exact case, such as "server add". An empty name matches no entry
// and gives null, which ResolveCommand uses when no word was given.
const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& command : Table()) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

std::vector<const CommandSpec*> CommandsBelow(std::string_view group, bool withHidden) {
  std::vector<const CommandSpec*> below;
  for (const CommandSpec& command : Table()) {
    const std::size_t space = command.name.rfind(' ');
    // The parent is what precedes the last space: "server" for "server add", and nothing for
    // "show". An empty group therefore asks for the top level.
    const std::string_view parent =
        space == std::string_view::npos ? std::string_view() : command.name.substr(0, space);
    if (parent == group && (withHidden || !command.hidden)) {
      below.push_back(&command);
    }
  }
  return below;
}

// Works on a copy, so the table's entry keeps only its own options. --help is not among them;
// UnknownOption adds it by itself.
std::vector<Option> OptionsOf(const CommandSpec& command) {
  std::vector<Option> options = command.options;
  if (command.file != FileArgument::kNone) {
    options.push_back(kFileOption);
  }
  return options;
}

// Returns the entry found, how many words its name took up, and an error if there is one. For
// "server add X" that is the entry of "server add" and 2, so the caller continues with X.
Resolved ResolveCommand(std::span<const std::string> words) {
  std::string group;
  std::size_t i = 0;
  for (;;) {
    // The words ended, or an option came, before a command with a handler was reached. The result
    // still carries the group's entry, or null at the top level, next to the error. An empty word
    // is not an option and goes on to be reported as unknown.
    if (i == words.size() || (!words[i].empty() && words[i][0] == '-')) {
      Resolved resolved{FindCommand(group), i, std::nullopt};
      if (group.empty()) {
        resolved.error = UsageError{"missing command; " + HelpPointer("")};
      } else {
        std::string names;
        const std::vector<const CommandSpec*> below = CommandsBelow(group);
        for (std::size_t n = 0; n < below.size(); ++n) {
          // Joins the names with commas and a final "or": for "set" the text is "preferred,
          // primary or default-drive". A single name stands alone.
          names += (n == 0 ? "" : n + 1 == below.size() ? " or " : ", ") + LastWord(below[n]->name);
        }
        resolved.error = UsageError{group + ": missing command (" + names + ")"};
      }
      return resolved;
    }
    const std::string name = group.empty() ? words[i] : group + " " + words[i];
    const CommandSpec* found = nullptr;
    // Hidden commands are included here, so that they can be run, but left out of the suggestions
    // below, so that they are not offered.
    for (const CommandSpec* command : CommandsBelow(group, true)) {
      if (command->name == name) {
        found = command;
      }
    }
    if (found == nullptr) {
      std::vector<std::string> candidates;
      for (const CommandSpec* command : CommandsBelow(group)) {
        candidates.push_back(LastWord(command->name));
      }
      const std::string nearest = Nearest(words[i], candidates);
      // The index points at the word that was not understood. For "server ad" the message asks
      // whether "server add" was meant; without a near name it points to the help of the group.
      return {nullptr, i,
              UsageError{"unknown command '" + name + "'; " +
                         (nearest.empty()
                              ? HelpPointer(group)
                              : "did you mean '" +
                                    (group.empty() ? nearest : group + " " + nearest) + "'?")}};
    }
    // Counted only once the word is known, so that an unknown word is not taken as consumed.
    ++i;
    if (found->handler != nullptr) {
      return {found, i, std::nullopt};
    }
    // An entry without a handler is a group, and the next word is looked up below it.
    group = name;
  }
}

std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string typed = Lower(word);
  // Short words allow one edit, since with two a word of three or four letters would resemble too
  // many others; from five letters on two are allowed.
  const std::size_t allowed = typed.size() <= 4 ? 1 : 2;
  std::string best;
  // Starting one above the limit lets the single comparison in the loop enforce it too. As that
  // comparison is strict, the first of several equally near candidates is kept.
  std::size_t bestDistance = allowed + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = Distance(typed, Lower(candidate));
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  // A near match ends the search before prefixes are tried. A single character is too little to
  // complete.
  if (!best.empty() || typed.size() < 2) {
    return best;
  }
  // An unfinished word can be too far away by edits, so a beginning that fits exactly one
  // candidate is accepted. "hist" is three edits from "history" but finds it here; "un" begins
  // both "unmap" and "undo" and finds nothing.
  for (const std::string& candidate : candidates) {
    if (Lower(candidate).starts_with(typed)) {
      if (!best.empty()) {
        return {};  // more than one begins so
      }
      best = candidate;
    }
  }
  return best;
}

UsageError UnknownOption(const CommandSpec* command, std::string_view word) {
  // --help is accepted as a suggestion with or without a command, though neither list of options
  // holds it.
  std::vector<std::string> candidates{"--help"};
  // No command means that the option stood before one, so wsctl's own options are the candidates.
  if (command == nullptr) {
    for (const Option& option : ProgramOptions()) {
      candidates.emplace_back(option.name);
    }
  } else {
    for (const Option& option : OptionsOf(*command)) {
      candidates.emplace_back(option.name);
    }
  }
  // Only the part before "=" is compared, so that a value does not add to the distance: "--fiel=x"
  // is looked up as "--fiel" and leads to "--file". The message still quotes the whole word.
  const std::string_view name = word.substr(0, word.find('='));
  // A name of one character, such as a lone "-", gets the pointer to the help instead of a guess.
  const std::string nearest = name.size() > 1 ? Nearest(name, candidates) : "";
  const std::string where = command == nullptr ? "" : std::string(command->name);
  return {(where.empty() ? "" : where + ": ") + "unknown option '" + std::string(word) + "'; " +
          (nearest.empty() ? HelpPointer(where) : "did you mean '" + nearest + "'?")};
}

}  // namespace ws::cmd
