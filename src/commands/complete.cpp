#include "commands/complete.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>
#include <string_view>

#include "commands/command_table.h"
#include "state/names.h"
#include "state/state.h"
#include "wsfile/store.h"

namespace ws::cmd {

namespace {

using K = ArgumentKind;

bool IsOption(std::string_view word) {
  return !word.empty() && word[0] == '-';
}

bool BeginsAs(std::string_view word, std::string_view begun, bool anyCase) {
  if (word.size() < begun.size()) {
    return false;
  }
  for (std::size_t i = 0; i < begun.size(); ++i) {
    const auto a = static_cast<unsigned char>(word[i]);
    const auto b = static_cast<unsigned char>(begun[i]);
    if (anyCase ? std::toupper(a) != std::toupper(b) : a != b) {
      return false;
    }
  }
  return true;
}

// What the command line has said so far, past the command's name.
struct Line {
  const CommandSpec* command = nullptr;
  std::vector<std::string> arguments;  // positional, in order
  std::vector<std::string> used;       // options given
  std::optional<std::string> file;     // FILE or --file
  bool fileGiven = false;              // --file given
  std::optional<Option> pending;       // an option whose value is the word being completed
  bool rest = false;                   // past --
};

class Completer {
 public:
  explicit Completer(std::span<const std::string> words)
      : before_(words.begin(), words.end() - 1), begun_(words.back()) {}

  Completion Run() {
    std::size_t i = 0;
    std::vector<std::string> used;
    while (i < before_.size() && IsOption(before_[i])) {
      used.push_back(before_[i++]);
    }
    std::string group;
    while (true) {
      if (i == before_.size()) {
        if (IsOption(begun_)) {
          if (group.empty()) {
            std::vector<std::string> options{"-h", "--help"};
            for (const Option& option : ProgramOptions()) {
              options.emplace_back(option.name);
            }
            return Unused(options, used);
          }
          return Unused({"-h", "--help"}, {});
        }
        return Names(group);
      }
      const std::string name = group.empty() ? before_[i] : group + " " + before_[i];
      const CommandSpec* command = FindCommand(name);
      if (command == nullptr || IsOption(before_[i])) {
        return {};
      }
      ++i;
      if (command->handler != nullptr) {
        line_.command = command;
        break;
      }
      group = name;
    }
    Scan(i);
    return Offer();
  }

 private:
  // The words of the command after its name.
  void Scan(std::size_t i) {
    const std::vector<Option> options = OptionsOf(*line_.command);
    auto find = [&](std::string_view name) -> const Option* {
      for (const Option& option : options) {
        if (option.name == name) {
          return &option;
        }
      }
      return nullptr;
    };
    for (; i < before_.size(); ++i) {
      const std::string& word = before_[i];
      if (line_.rest) {
        continue;
      }
      if (word == "--" && line_.command->passesRest) {
        line_.rest = true;
        continue;
      }
      if (IsOption(word)) {
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        line_.used.push_back(name);
        const Option* option = find(name);
        if (option == nullptr || option->value.empty()) {
          continue;
        }
        std::optional<std::string> value;
        if (equals != std::string::npos) {
          value = word.substr(equals + 1);
        } else if (i + 1 < before_.size()) {
          value = before_[++i];
        } else {
          line_.pending = *option;
        }
        if (value && option->name == FileOption().name) {
          line_.file = value;
          line_.fileGiven = true;
        }
        continue;
      }
      const Positional* positional = PositionalAt(line_.arguments.size());
      if (positional != nullptr && positional->kind == K::kFile &&
          line_.command->file == FileArgument::kOptional && !line_.file) {
        line_.file = word;
      }
      line_.arguments.push_back(word);
    }
  }

  // The positional argument that the index-th positional word stands for.
  const Positional* PositionalAt(std::size_t index) const {
    const std::vector<Positional>& positionals = line_.command->positionals;
    for (std::size_t p = 0; p < positionals.size(); ++p) {
      const bool fileTaken = positionals[p].kind == K::kFile &&
                             line_.command->file == FileArgument::kOptional && line_.fileGiven;
      if (fileTaken) {
        continue;
      }
      if (index == 0 || positionals[p].many) {
        return &positionals[p];
      }
      --index;
    }
    return nullptr;
  }

  Completion Offer() {
    if (line_.rest) {
      return {Completion::Kind::kFiles, false, {}};
    }
    if (line_.pending) {
      return OfKind(line_.pending->kind, begun_, false);
    }
    if (begun_.starts_with("--") && begun_.find('=') != std::string::npos) {
      const std::string name = begun_.substr(0, begun_.find('='));
      for (const Option& option : OptionsOf(*line_.command)) {
        if (option.name == name && !option.value.empty()) {
          return OfKind(option.kind, begun_.substr(name.size() + 1), true);
        }
      }
      return {};
    }
    if (IsOption(begun_)) {
      std::vector<std::string> options;
      std::vector<std::string> repeatable;
      for (const Option& option : OptionsOf(*line_.command)) {
        if (option.name == FileOption().name && line_.file && !line_.fileGiven) {
          continue;  // the file is named already
        }
        (option.repeated ? repeatable : options).emplace_back(option.name);
      }
      options.insert(options.end(), {"-h", "--help"});
      if (line_.command->passesRest) {
        options.emplace_back("--");
      }
      Completion offered = Unused(options, line_.used);
      for (const std::string& option : repeatable) {
        if (option.starts_with(begun_)) {
          offered.words.push_back(option);
        }
      }
      return offered;
    }
    const Positional* positional = PositionalAt(line_.arguments.size());
    if (positional == nullptr) {
      return {};
    }
    return OfKind(positional->kind, begun_, false);
  }

  // What fits a value of kind, begun as begun.
  Completion OfKind(ArgumentKind kind, const std::string& begun, bool afterEquals) {
    switch (kind) {
      case K::kText:
      case K::kNumber:
        return {};
      case K::kFile:
        return {Completion::Kind::kFiles, afterEquals, {}};
      case K::kFolder:
        return {Completion::Kind::kFolders, afterEquals, {}};
      case K::kVolumeFolder:
        if (begun.find('=') == std::string::npos) {
          return {};
        }
        return {Completion::Kind::kFolders, true, {}};
      case K::kConnection:
        return Matching({"1", "2", "3", "4", "5", "6", "7", "8", "none"}, begun, false);
      case K::kCommand: {
        std::string group;
        for (const std::string& word : line_.arguments) {
          group += (group.empty() ? "" : " ") + word;
        }
        return Names(group);
      }
      default:
        return FromWorkstation(kind, begun);
    }
  }

  // The names of the chosen workstation that fit.
  Completion FromWorkstation(ArgumentKind kind, const std::string& begun) {
    const bool isLetter =
        kind == K::kDriveInUse || kind == K::kLocalDrive || kind == K::kMappedDrive;
    const State* state = Workstation();
    std::vector<std::string> names;
    if (isLetter) {
      const bool lower = !begun.empty() && std::islower(static_cast<unsigned char>(begun[0]));
      for (int drive = 0; drive < kLetters; ++drive) {
        const char upper = static_cast<char>('A' + drive);
        if (state != nullptr) {
          const std::uint8_t status = state->drives[drive].status;
          const bool fits = kind == K::kDriveInUse   ? status != 0
                            : kind == K::kLocalDrive ? drive < state->localDrives
                                                     : status != 0 && status != 0x80;
          const bool named =
              kind == K::kMappedDrive &&
              std::any_of(line_.arguments.begin(), line_.arguments.end(),
                          [&](const std::string& word) { return LetterOf(word) == upper; });
          if (!fits || named) {
            continue;
          }
        }
        names.emplace_back(1, lower ? static_cast<char>(std::tolower(upper)) : upper);
      }
      return Matching(names, begun, false);
    }
    if (state == nullptr) {
      return {};
    }
    switch (kind) {
      case K::kServer:
      case K::kUnattachedServer:
        for (const Server& server : state->servers) {
          const bool attached = std::any_of(
              state->connections.begin(), state->connections.end(),
              [&](const Connection& connection) { return connection.server == server.name; });
          if (kind == K::kServer || !attached) {
            names.push_back(server.name);
          }
        }
        break;
      case K::kVolume: {
        const std::string& server = line_.arguments.empty() ? begun : line_.arguments.back();
        for (const Server& candidate : state->servers) {
          if (candidate.name.size() == server.size() && BeginsAs(candidate.name, server, true)) {
            for (const Volume& volume : candidate.volumes) {
              names.push_back(volume.name);
            }
          }
        }
        break;
      }
      case K::kAttached:
        for (const Connection& connection : state->connections) {
          names.push_back(std::to_string(connection.slot));
        }
        for (const Connection& connection : state->connections) {
          names.push_back(connection.server);
        }
        break;
      case K::kVariable:
        for (const std::string& entry : state->environment) {
          names.push_back(entry.substr(0, entry.find('=')));
        }
        break;
      default:
        break;
    }
    return Matching(names, begun, true);
  }

  // The workstation that the line names, else the one drivemap finds; null
  // when it cannot be read.
  const State* Workstation() {
    if (!looked_) {
      looked_ = true;
      Result<std::filesystem::path> file =
          line_.file ? Result<std::filesystem::path>(std::filesystem::path(*line_.file))
                     : file::LocateWorkstation();
      if (file.ok()) {
        Result<State> state = file::PeekWorkstation(file.value());
        if (state.ok()) {
          state_ = std::move(state.value());
        }
      }
    }
    return state_ ? &*state_ : nullptr;
  }

  // The commands below group.
  Completion Names(const std::string& group) const {
    std::vector<std::string> names;
    for (const CommandSpec* command : CommandsBelow(group)) {
      const std::string_view name = command->name;
      names.emplace_back(name.substr(group.empty() ? 0 : group.size() + 1));
    }
    return Matching(names, begun_, false);
  }

  Completion Unused(const std::vector<std::string>& options,
                    const std::vector<std::string>& used) const {
    std::vector<std::string> unused;
    for (const std::string& option : options) {
      if (std::find(used.begin(), used.end(), option) == used.end()) {
        unused.push_back(option);
      }
    }
    return Matching(unused, begun_, false);
  }

  static Completion Matching(const std::vector<std::string>& names, const std::string& begun,
                             bool anyCase) {
    Completion completion;
    for (const std::string& name : names) {
      // A name the shell would have to quote is no use offered.
      const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
      });
      if (plain && !name.empty() && BeginsAs(name, begun, anyCase) &&
          std::find(completion.words.begin(), completion.words.end(), name) ==
              completion.words.end()) {
        completion.words.push_back(name);
      }
    }
    return completion;
  }

  std::vector<std::string> before_;
  std::string begun_;
  Line line_;
  bool looked_ = false;
  std::optional<State> state_;
};

}  // namespace

Completion Complete(std::span<const std::string> words) {
  if (words.empty()) {
    return Complete(std::vector<std::string>{""});
  }
  return Completer(words).Run();
}

int CompleteCommand(const std::vector<std::string>& words, std::ostream& out) {
  const Completion completion = Complete(words);
  switch (completion.kind) {
    case Completion::Kind::kWords:
      out << "words\n";
      break;
    case Completion::Kind::kFiles:
      out << (completion.afterEquals ? "files=\n" : "files\n");
      break;
    case Completion::Kind::kFolders:
      out << (completion.afterEquals ? "folders=\n" : "folders\n");
      break;
  }
  for (const std::string& word : completion.words) {
    out << word << "\n";
  }
  return 0;
}

}  // namespace ws::cmd
