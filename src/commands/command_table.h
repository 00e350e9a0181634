// wsctl's commands, each described once: the words that name it, its
// arguments and options with their help, what completion offers for each,
// and the function that carries it out. wsctl builds its command-line
// parser, its help and its dispatch from this table; completion reads it,
// and the tests hold the man page's synopsis to it. A new command is one
// entry here and its handler.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ws::cmd {

// What an argument or an option's value is; completion offers what fits.
enum class ArgumentKind {
  kText,              // nothing to offer
  kNumber,            // a whole number, checked before the command runs
  kFile,              // a file
  kFolder,            // a folder
  kVolumeFolder,      // VOL=FOLDER: a folder after the =
  kDriveInUse,        // a drive the workstation uses
  kLocalDrive,        // a local drive letter of the workstation
  kMappedDrive,       // a network drive of the workstation
  kServer,            // a server of the workstation
  kUnattachedServer,  // a server that no connection reaches
  kVolume,            // a volume of the server named by the argument before it
  kConnection,        // a connection slot 1 to 8, or none
  kAttached,          // a connection in use: its slot or its server
  kVariable,          // an environment variable that is set
  kCommand,           // one of wsctl's commands
  kProgram,           // a DOS command line: the programs DOS would find, for its first word
};

struct Positional {
  std::string_view name{};  // as the usage shows it: "SERVER", "NAME=VALUE"
  std::string_view help{};
  ArgumentKind kind = ArgumentKind::kText;
  bool required = true;
  bool many = false;  // takes every argument left
};

struct Option {
  std::string_view name{};   // "--slot"
  std::string_view value{};  // "N"; empty for a flag
  std::string_view help{};
  ArgumentKind kind = ArgumentKind::kText;
  bool required = false;
  bool repeated = false;  // given once per value
};

// How a command is told its workstation file.
enum class FileArgument {
  kNone,      // it takes none
  kOption,    // --file FILE
  kOptional,  // --file FILE, or FILE as its argument
};

// A command line that wsctl does not understand: what is wrong, without the
// program's name.
struct UsageError {
  std::string message;
};

// What a command's handler is given.
struct Invocation {
  std::string command;                 // its name, as the table gives it
  std::vector<std::string> arguments;  // the positional arguments, in order
  // The options given, each once, with their values (none for a flag).
  std::vector<std::pair<std::string, std::vector<std::string>>> options;
  std::optional<std::filesystem::path> file;  // FILE or --file
  std::vector<std::string> rest;              // the words after --
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  // Prints the help of the command the words name (none: wsctl's own) and
  // returns 0; a usage error when they name none.
  std::function<int(const std::vector<std::string>& words)> help;

  bool Flag(std::string_view option) const;
  // The value of an option given once; none when it was not given.
  std::optional<std::string> Value(std::string_view option) const;
  std::vector<std::string> Values(std::string_view option) const;
  // The positional argument at index, "" when it was not given.
  const std::string& Argument(std::size_t index) const;
};

using Handler = int (*)(const Invocation& invocation);

struct CommandSpec {
  std::string_view name{};  // its words: "show", "server add"; a group's word alone: "server"
  std::string_view help{};
  std::vector<Positional> positionals{};
  std::vector<Option> options{};
  FileArgument file = FileArgument::kNone;
  bool passesRest = false;  // the words after -- go to it as they stand
  // The first word that is none of its options, and every word after it, go
  // to it as they stand (a -- before them is dropped): another program's
  // command line.
  bool passesTail = false;
  std::string_view footer{};  // more help, after the options
  bool hidden = false;        // left out of the help and the man page
  Handler handler = nullptr;  // none: a group, which names the commands below it
};

// The commands in the order the help lists them; a group comes before the
// commands it holds.
std::span<const CommandSpec> Commands();

// The options of wsctl itself, before any command (besides -h and --help).
std::span<const Option> ProgramOptions();

// The option that names the workstation file, which the table adds to every
// command that takes one.
const Option& FileOption();

// The command whose name is exactly name, or none.
const CommandSpec* FindCommand(std::string_view name);

// The commands directly below a group ("" for wsctl itself).
std::vector<const CommandSpec*> CommandsBelow(std::string_view group, bool withHidden = false);

// A command's options: its own and, when it takes a workstation file,
// --file.
std::vector<Option> OptionsOf(const CommandSpec& command);

// The command that the first words name and how many words that took. A
// group named without one of its commands, or a word that names nothing,
// is a usage error; words that are options end the search.
struct Resolved {
  const CommandSpec* command = nullptr;  // null when the words name nothing (see error)
  std::size_t words = 0;
  std::optional<UsageError> error;
};
Resolved ResolveCommand(std::span<const std::string> words);

// The one of candidates that word most likely means (a typing slip, another
// case, a unique beginning); empty when none is close.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates);

// "unknown option 'WORD'" with the nearest of options, for a command (none:
// wsctl itself).
UsageError UnknownOption(const CommandSpec* command, std::string_view word);

}  // namespace ws::cmd
