// wsctl: creates, inspects and edits emulated workstations. Its command line
// is read as the command table describes it; CLI11 parses each command's
// arguments and writes the help.
#include <CLI/CLI.hpp>

#include <algorithm>

#include <cctype>
#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/report.h"
#include "programs/cout.h"
#include "programs/process.h"
#include "wsfile/history.h"
#include "wsfile/store.h"

namespace {

constexpr char kProgram[] = "wsctl";
constexpr char kVersion[] = "wsctl " DRIVEMAP_VERSION " (drivemap " DRIVEMAP_VERSION ")";

// The report printed so far is flushed first, so that it comes before the error when both go to
// one terminal. Status 2 marks a command line that could not be read; a report that could not be
// written gives 1 in main.
int Usage(const ws::cmd::UsageError& error) {
  std::cout.flush();
  std::cerr << "wsctl: " << error.message << "\n";
  return 2;
}

bool IsHelp(const std::string& word) {
  return word == "-h" || word == "--help";
}

// The help of wsctl or of a group: the commands below it.
std::unique_ptr<CLI::App> GroupApp(const std::string& group) {
  // A name without an entry gets the general description, which is how the empty group becomes the
  // help of wsctl itself.
  const ws::cmd::CommandSpec* spec = ws::cmd::FindCommand(group);
  auto app = std::make_unique<CLI::App>(
      spec == nullptr
          ? std::string(
                "Creates, inspects and edits the emulated workstations that drivemap runs on.")
          : std::string(spec->help),
      group.empty() ? "wsctl" : "wsctl " + group);
  if (group.empty()) {
    for (const ws::cmd::Option& option : ws::cmd::ProgramOptions()) {
      app->add_flag(std::string(option.name))->description(std::string(option.help));
    }
    app->footer("'wsctl help COMMAND' prints the help of a command.");
  }
  // GroupApp's result is used for its help text and is not given a command line to parse; the
  // requirement shows in the usage line, where the subcommand appears as mandatory.
  app->require_subcommand(1);
  for (const ws::cmd::CommandSpec* command : ws::cmd::CommandsBelow(group)) {
    const std::string_view name = command->name;
    // Table names carry their group, so the group and the space after it are cut off. With group
    // "disk" and name "disk add", substr(5) leaves "add"; for the empty group the name stays
    // whole.
    app->add_subcommand(std::string(name.substr(group.empty() ? 0 : group.size() + 1)),
                        std::string(command->help));
  }
  return app;
}

// One command's parser, built from its entry in the table.
class CommandParser {
 public:
  explicit CommandParser(const ws::cmd::CommandSpec& spec)
      : spec_(spec),
        options_(ws::cmd::OptionsOf(spec)),
        app_(std::string(spec.help), "wsctl " + std::string(spec.name)) {
    // CLI11 keeps references to bound.value and bound.values until the parse, so the elements must
    // not move. Without this reserve, a growing vector would reallocate and leave earlier options
    // writing into freed memory.
    positionals_.reserve(spec.positionals.size());
    for (const ws::cmd::Positional& positional : spec.positionals) {
      Bound& bound = positionals_.emplace_back();
      CLI::Option* option = positional.many
                                ? app_.add_option(std::string(positional.name), bound.values,
                                                  std::string(positional.help))
                                : app_.add_option(std::string(positional.name), bound.value,
                                                  std::string(positional.help));
      option->required(positional.required);
      bound.option = option;
    }
    // Reserved for the same reason as positionals_: the registered options refer to the values
    // inside these elements.
    optionBounds_.reserve(options_.size());
    for (const ws::cmd::Option& option : options_) {
      Bound& bound = optionBounds_.emplace_back();
      const std::string name(option.name);
      const std::string help(option.help);
      // An option without a value name is a flag. Nothing is bound to it, so its values stay empty
      // and its count alone tells that it was given.
      if (option.value.empty()) {
        bound.option = app_.add_flag(name)->description(help);
      } else {
        // One value each time it is given, so that positionals may follow.
        bound.option = app_.add_option(name, bound.values, help)
                           ->type_name(std::string(option.value))
                           ->allow_extra_args(false)
                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        if (!option.repeated) {
          bound.option->expected(1);
        }
      }
      bound.option->required(option.required);
    }
    if (!spec.footer.empty()) {
      app_.footer(std::string(spec.footer));
    }
    // Words the parser does not know are collected in remaining() instead of being thrown as an
    // error, so that Parse can word the message itself.
    app_.allow_extras();
  }

  std::string Help() const { return app_.help(); }

  // Parses the words after the command's name (those after -- taken off
  // already when the command passes them on).
  std::optional<ws::cmd::UsageError> Parse(const std::vector<std::string>& words,
                                           ws::cmd::Invocation& invocation) {
    // Checked ahead of CLI11, so this wins over a request for help: an option that needs a value,
    // followed by --help, is reported as missing its value.
    if (std::optional<ws::cmd::UsageError> missing = MissingValue(words)) {
      return missing;
    }
    // CLI11 takes a vector of arguments in reverse order, reading from its back.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    // CallForHelp and RequiredError both derive from ParseError, so their handlers must stand
    // before the general one, which would otherwise catch them too.
    try {
      app_.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      helped_ = true;
      return std::nullopt;
    } catch (const CLI::RequiredError&) {
      // An option it does not know says more than what is missing after it.
      for (const std::string& extra : app_.remaining()) {
        if (extra.size() > 1 && extra[0] == '-') {
          return ws::cmd::UnknownOption(&spec_, extra);
        }
      }
      return Missing();
    } catch (const CLI::ParseError& e) {
      return Error(e.what());
    }
    // The first leftover word ends the parse with an error. A lone "-" is too short to count as an
    // option and is reported as an unexpected argument.
    for (const std::string& extra : app_.remaining()) {
      if (extra.size() > 1 && extra[0] == '-') {
        return ws::cmd::UnknownOption(&spec_, extra);
      }
      return Error("unexpected argument '" + extra + "'; see 'wsctl help " +
                   std::string(spec_.name) + "'");
    }
    invocation.command = std::string(spec_.name);
    // positionals_ was filled in the order of spec_.positionals, so one index serves both; the
    // same holds for optionBounds_ and options_ below.
    for (std::size_t i = 0; i < spec_.positionals.size(); ++i) {
      const ws::cmd::Positional& positional = spec_.positionals[i];
      const Bound& bound = positionals_[i];
      if (bound.option->count() == 0) {
        // An omitted positional leaves no empty place in invocation.arguments; those given after
        // it move up.
        continue;
      }
      if (positional.kind == ws::cmd::ArgumentKind::kFile &&
          spec_.file == ws::cmd::FileArgument::kOptional) {
        // An optional file is kept apart from the other arguments, so that the option loop below
        // can tell when the file option names one as well.
        invocation.file = bound.value;
      } else if (positional.many) {
        invocation.arguments.insert(invocation.arguments.end(), bound.values.begin(),
                                    bound.values.end());
      } else {
        invocation.arguments.push_back(bound.value);
      }
    }
    for (std::size_t i = 0; i < options_.size(); ++i) {
      const ws::cmd::Option& option = options_[i];
      const Bound& bound = optionBounds_[i];
      if (bound.option->count() == 0) {
        continue;
      }
      // TakeAll gathers repeated values rather than refusing them, so a second use of a
      // single-value option is caught here. Repeated flags pass.
      if (!option.repeated && !option.value.empty() && bound.option->count() > 1) {
        return Error(std::string(option.name) + " is given more than once");
      }
      if (option.kind == ws::cmd::ArgumentKind::kNumber) {
        for (const std::string& value : bound.values) {
          int number = 0;
          // This only validates; number is dropped and the text itself is passed on. The value
          // must be read to its end and fit an int: "12" and "-5" pass, while "12x" stops at the
          // x, "+5" and an empty value do not start a number, and "99999999999" is out of range.
          const auto [end, error] =
              std::from_chars(value.data(), value.data() + value.size(), number);
          if (error != std::errc() || end != value.data() + value.size()) {
            return Error(std::string(option.name) + " " + value + ": expected a whole number");
          }
        }
      }
      if (option.name == ws::cmd::FileOption().name) {
        if (invocation.file) {
          return Error("the workstation file is given twice, as FILE and with --file");
        }
        invocation.file = bound.values.front();
      }
      // The file option is listed here too, besides setting invocation.file. A flag is stored with
      // an empty list of values.
      invocation.options.emplace_back(std::string(option.name), bound.values);
    }
    return std::nullopt;
  }

  // Whether the words asked for the command's help instead.
  bool Helped() const { return helped_; }

 private:
  // The storage that one registered option writes into. A single positional uses value, a
  // repeating positional or an option with a value uses values, and a flag uses neither. The
  // option pointer belongs to app_.
  struct Bound {
    CLI::Option* option = nullptr;
    std::string value;
    std::vector<std::string> values;
  };

  // Usage puts the program's name in front, so the user sees "wsctl: COMMAND: message".
  ws::cmd::UsageError Error(const std::string& message) const {
    return {std::string(spec_.name) + ": " + message};
  }

  // An option that takes a value, given last, before another option or
  // with nothing after its =.
  std::optional<ws::cmd::UsageError> MissingValue(const std::vector<std::string>& words) const {
    // A dash before a digit does not make an option, so "-5" can be a value, and so can a lone
    // "-". The word "--" does count, so an option directly before it lacks its value.
    auto isOption = [](const std::string& word) {
      return word.size() > 1 && word[0] == '-' &&
             !std::isdigit(static_cast<unsigned char>(word[1]));
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == "--") {
        break;
      }
      for (const ws::cmd::Option& option : options_) {
        if (option.value.empty()) {
          continue;
        }
        if ((words[i] == option.name && (i + 1 == words.size() || isOption(words[i + 1]))) ||
            words[i] == std::string(option.name) + "=") {
          return Error("missing " + std::string(option.value) + " after " +
                       std::string(option.name));
        }
      }
    }
    return std::nullopt;
  }

  // The first argument or option required and not given.
  ws::cmd::UsageError Missing() const {
    // Walks the table in order, positionals before options, so when one of each is missing the
    // positional is named.
    for (std::size_t i = 0; i < spec_.positionals.size(); ++i) {
      if (spec_.positionals[i].required && positionals_[i].option->count() == 0) {
        return Error("missing " + std::string(spec_.positionals[i].name) + "; see 'wsctl help " +
                     std::string(spec_.name) + "'");
      }
    }
    for (std::size_t i = 0; i < options_.size(); ++i) {
      if (options_[i].required && optionBounds_[i].option->count() == 0) {
        return Error("missing " + std::string(options_[i].name) + " " +
                     std::string(options_[i].value) + "; see 'wsctl help " +
                     std::string(spec_.name) + "'");
      }
    }
    return Error("missing an argument; see 'wsctl help " + std::string(spec_.name) + "'");
  }

  // A reference, not a copy: the table entry must outlive the parser.
  const ws::cmd::CommandSpec& spec_;
  std::vector<ws::cmd::Option> options_;
  CLI::App app_;
  std::vector<Bound> positionals_;
  std::vector<Bound> optionBounds_;
  bool helped_ = false;
};

// wsctl help [COMMAND]: the help of the command the words name.
int PrintHelp(const std::vector<std::string>& words) {
  if (words.empty()) {
    std::cout << GroupApp("")->help();
    return 0;
  }
  const ws::cmd::Resolved resolved = ws::cmd::ResolveCommand(words);
  // resolved.words is how many words went into naming the command; with no error, the word at that
  // index is the first one too many.
  if (resolved.words < words.size() && !resolved.error) {
    return Usage({"help: unexpected argument '" + words[resolved.words] + "'; see 'wsctl help'"});
  }
  if (resolved.error) {
    // A group named alone: its commands.
    if (resolved.command != nullptr && resolved.words == words.size()) {
      std::cout << GroupApp(std::string(resolved.command->name))->help();
      return 0;
    }
    return Usage(*resolved.error);
  }
  std::cout << CommandParser(*resolved.command).Help();
  return 0;
}

int Dispatch(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && !words[0].empty() && words[0][0] == '-') {
    if (IsHelp(words[0])) {
      return PrintHelp({});
    }
    if (words[0] == "--version") {
      std::cout << kVersion << "\n";
      return 0;
    }
    return Usage(ws::cmd::UnknownOption(nullptr, words[0]));
  }
  const ws::cmd::Resolved resolved = ws::cmd::ResolveCommand(words);
  if (resolved.error) {
    if (resolved.command != nullptr && resolved.words < words.size() &&
        IsHelp(words[resolved.words])) {
      std::cout << GroupApp(std::string(resolved.command->name))->help();
      return 0;
    }
    if (resolved.command != nullptr && resolved.words < words.size()) {
      return Usage(ws::cmd::UnknownOption(resolved.command, words[resolved.words]));
    }
    return Usage(*resolved.error);
  }
  const ws::cmd::CommandSpec& spec = *resolved.command;
  std::vector<std::string> ours(words.begin() + static_cast<std::ptrdiff_t>(resolved.words),
                                words.end());
  ws::cmd::Invocation invocation;
  if (spec.passesRest) {
    // What follows -- is the command's own, passed on as it stands.
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (ours[i] == "--") {
        // The copy must come before the resize, which discards these words. From "a -- b c", i is
        // 1: rest becomes "b c", ours keeps "a", and the "--" itself is dropped.
        invocation.rest.assign(ours.begin() + static_cast<std::ptrdiff_t>(i) + 1, ours.end());
        ours.resize(i);
        break;
      }
    }
  }
  if (spec.passesTail) {
    // The command's own options first; the first other word (or what
    // follows a --) begins the words that go to it as they stand.
    const std::vector<ws::cmd::Option> options = ws::cmd::OptionsOf(spec);
    std::size_t i = 0;
    while (i < ours.size()) {
      const std::string& word = ours[i];
      auto named = std::find_if(options.begin(), options.end(), [&](const ws::cmd::Option& o) {
        return word == o.name || (!o.value.empty() && word.starts_with(std::string(o.name) + "="));
      });
      // Help words stay among the command's own words, so that the parser sees them and Helped()
      // becomes true.
      if (IsHelp(word)) {
        ++i;
      } else if (named != options.end()) {
        // Without its value the parser says what is missing.
        i = std::min(i + (word == named->name && !named->value.empty() ? 2 : 1), ours.size());
      } else {
        break;
      }
    }
    // Given "--opt v run -x", where --opt takes a value, the scan stops at i = 2: rest becomes
    // "run -x" and ours keeps "--opt v". An option that the command does not know also ends the
    // scan, so it is passed on rather than refused.
    const std::size_t from = i < ours.size() && ours[i] == "--" ? i + 1 : i;
    invocation.rest.assign(ours.begin() + static_cast<std::ptrdiff_t>(from), ours.end());
    ours.resize(i);
  }
  CommandParser parser(spec);
  if (std::optional<ws::cmd::UsageError> error = parser.Parse(ours, invocation)) {
    return Usage(*error);
  }
  // Must be asked before the handler runs: after a request for help, Parse returns no error but
  // has left the invocation unfilled.
  if (parser.Helped()) {
    std::cout << parser.Help();
    return 0;
  }
  invocation.out = &std::cout;
  invocation.err = &std::cerr;
  invocation.help = PrintHelp;
  return spec.handler(invocation);
}

}  // namespace

// Every command's report goes to std::cout; whatever the command, a report
// that could not be written whole is a failure.
int main(int argc, char** argv) {
  // StartProcess replaces stdout with the checked stream, and RouteCout then sends std::cout into
  // it; both precede the first output.
  programs::StartProcess();
  programs::RouteCout();
  ws::cmd::SetProgramName(kProgram);
  // Flushing first keeps a notice behind the report text that was printed before it.
  ws::file::SetNoticeHandler([](const std::string& notice) {
    std::cout.flush();
    ws::cmd::Complain(std::cerr, notice);
  });
  ws::file::SetHistoryRun(kProgram, {argv + (argc > 0 ? 1 : 0), argv + argc});
  int status = Dispatch(argc, argv);
  // FlushCout runs before FinishOutput's body, as its argument, so text still held by std::cout
  // reaches stdout before the final check. A failed write turns 0 into 1, but an earlier failure
  // keeps its own status, such as 2 from Usage.
  if (!programs::FinishOutput(kProgram, programs::FlushCout())) {
    return status == 0 ? 1 : status;
  }
  return status;
}
