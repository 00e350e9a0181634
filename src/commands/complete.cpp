/*
 * Works out what shell completion can offer for the last word of an unfinished wsctl command line.
 * A Completer keeps that word apart from the finished ones, follows the finished ones through the
 * command table until they name a command with a handler, sorts what is left into a Line, and
 * picks the offer from it. Offers are either words from the table or the workstation's state, or a
 * request that the shell complete files or folders itself. The workstation file is read when an
 * offer first needs it, and a file that cannot be read leads to fewer offers, not to an error.
 * CompleteCommand prints the result as lines of text.
 */
#include "commands/complete.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>

#include "commands/command_table.h"
#include "commands/show.h"
#include "pc/hostpath.h"
#include "pc/which.h"
#include "state/model.h"
#include "state/names.h"
#include "state/state.h"
#include "wsfile/store.h"

namespace ws::cmd {

namespace {

using K = ArgumentKind;

// A lone - or -- counts as an option too. An empty word does not, so completing after a space
// leads to the arguments.
bool IsOption(std::string_view word) {
  return !word.empty() && word[0] == '-';
}

// An empty begun fits every word. With words of equal length this is a test for equality, which
// the volume lookup relies on.
bool BeginsAs(std::string_view word, std::string_view begun, bool anyCase) {
  if (word.size() < begun.size()) {
    return false;
  }
  for (std::size_t i = 0; i < begun.size(); ++i) {
    // toupper is defined for unsigned char values, so a byte above 0x7F must not reach it as a
    // negative char.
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
  // Run sets this before it calls Scan; Scan, PositionalAt and Offer use it without a null check.
  const CommandSpec* command = nullptr;
  std::vector<std::string> arguments;  // positional, in order
  // Names without their values: --slot=3 is kept as --slot, so that it compares equal to the
  // table's name.
  std::vector<std::string> used;       // options given
  std::optional<std::string> file;     // FILE or --file
  // Kept apart from file because FILE as an argument fills its positional, while --file makes
  // PositionalAt skip that positional.
  bool fileGiven = false;              // --file given
  // A copy, since the option list that Scan searches ends with Scan.
  std::optional<Option> pending;       // an option whose value is the word being completed
  bool rest = false;                   // past --
  bool tail = false;                   // past the options of a command that passes its tail
  std::vector<std::string> tailWords;  // the words of the tail
};

// The DOS names of the entries of a host folder that want asks for, upper
// case, each once, in byte order; those that DOS could not name are left out.
std::vector<std::string> DosNames(const std::string& folder, pc::EntryType want) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms do not throw: a folder that cannot be opened gives no names, and a
  // failure midway keeps those found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = UpperAscii(it->path().filename().string());
    if (!ValidComponent(name)) {
      continue;
    }
    // The entry DOS would reach by the name, which may be a twin in
    // another case, and only through links that stay below the folder.
    if (pc::Locate(folder, {name}, want) == PathError::kNone) {
      names.push_back(name);
    }
  }
  // unique drops neighbours only, so the sort must come first. Host files a.txt and A.TXT both
  // become A.TXT and are offered once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Serves one command line: Run fills line_ as it goes, so an object is good for a single call of
// Run.
class Completer {
 public:
  // words must hold at least one word, the one being completed; Complete sees to that. The words
  // are copied, so the span need not outlive the constructor.
  explicit Completer(std::span<const std::string> words)
      : before_(words.begin(), words.end() - 1), begun_(words.back()) {}

  // Options before the command come first, then the command's words one at a time. For "server
  // add", "server" is a group without a handler, so the loop goes on and looks up "server add". A
  // word that names nothing ends it with no offer.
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
          // wsctl's own options fit only before any command word. After a group's word just the
          // help options are left, and the options given before the group do not count against
          // them.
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
    // i is now at the first word after the command's name.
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
      // Offer answers with files for whatever follows --, so these words need not be kept.
      if (line_.rest) {
        continue;
      }
      // Tested before the options, so that a word of the tail that starts with - stays in the
      // tail.
      if (line_.tail) {
        line_.tailWords.push_back(word);
        continue;
      }
      // The first word that is no option opens the tail and belongs to it; a -- opens it as well
      // but is dropped. Options before that point still go through the code below.
      if (line_.command->passesTail && (word == "--" || !IsOption(word))) {
        line_.tail = true;
        if (word != "--") {
          line_.tailWords.push_back(word);
        }
        continue;
      }
      if (word == "--" && line_.command->passesRest) {
        line_.rest = true;
        continue;
      }
      if (IsOption(word)) {
        // Without an = the name is the whole word, because substr then gets npos as its length.
        // --slot=3 splits into --slot and 3.
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        line_.used.push_back(name);
        const Option* option = find(name);
        // A flag or an unknown option takes no value, so the next word is looked at on its own.
        if (option == nullptr || option->value.empty()) {
          continue;
        }
        std::optional<std::string> value;
        if (equals != std::string::npos) {
          value = word.substr(equals + 1);
        } else if (i + 1 < before_.size()) {
          // The next word is the value even when it starts with -. Stepping i past it keeps it
          // from being counted as a positional argument.
          value = before_[++i];
        } else {
          // No finished word is left, so the word being completed is this option's value.
          line_.pending = *option;
        }
        if (value && option->name == FileOption().name) {
          line_.file = value;
          line_.fileGiven = true;
        }
        continue;
      }
      const Positional* positional = PositionalAt(line_.arguments.size());
      // For a command that takes FILE as its argument, that word also names the workstation whose
      // names are offered later. A file already known is not replaced.
      if (positional != nullptr && positional->kind == K::kFile &&
          line_.command->file == FileArgument::kOptional && !line_.file) {
        line_.file = word;
      }
      line_.arguments.push_back(word);
    }
  }

  // The positional argument that the index-th positional word stands for.
  const Positional* PositionalAt(std::size_t index) const {
    // Counts index down over the positionals that still apply. With FILE and SERVER in the table
    // and --file given, FILE is skipped and index 0 is SERVER. A positional that takes many ends
    // the count, so it answers for every later index; null means the command takes no more
    // arguments.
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

  // The order of the cases matters: a pending option claims the word even when it starts with -,
  // and the tail is tried before the word is read as an option or a positional argument.
  Completion Offer() {
    if (line_.rest) {
      return {Completion::Kind::kFiles, '\0', {}};
    }
    if (line_.pending) {
      return OfKind(line_.pending->kind, begun_, false);
    }
    if (line_.command->passesTail && (line_.tail || !IsOption(begun_))) {
      return Drivemap(line_.tailWords);
    }
    // The value is completed by itself and the name put back in front, since an offer stands for
    // the whole word: where the kind is a connection, --slot=n gives --slot=none. File and folder
    // offers hold no words and carry the = instead.
    if (begun_.starts_with("--") && begun_.find('=') != std::string::npos) {
      const std::string name = begun_.substr(0, begun_.find('='));
      for (const Option& option : OptionsOf(*line_.command)) {
        if (option.name == name && !option.value.empty()) {
          Completion offered = OfKind(option.kind, begun_.substr(name.size() + 1), true);
          for (std::string& word : offered.words) {
            word = name + "=" + word;
          }
          return offered;
        }
      }
      return {};
    }
    if (IsOption(begun_)) {
      std::vector<std::string> options;
      // Options that may be given again stay out of Unused, which would drop them after their
      // first use.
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
        // The character tells the reader of the offer which one the file name follows; '\0' means
        // that the whole word is the name.
        return {Completion::Kind::kFiles, afterEquals ? '=' : '\0', {}};
      case K::kFolder:
        return {Completion::Kind::kFolders, afterEquals ? '=' : '\0', {}};
      case K::kVolumeFolder:
        // Nothing is offered for the volume's part; folders are asked for once the = is typed.
        if (begun.find('=') == std::string::npos) {
          return {};
        }
        return {Completion::Kind::kFolders, '=', {}};
      case K::kProgram:
        return Programs(begun);
      case K::kConnection:
        return Matching({"1", "2", "3", "4", "5", "6", "7", "8", "none"}, begun, false);
      case K::kCommand: {
        // The arguments so far are read as a command's words: after "server" the offers are the
        // commands below server.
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
      // Letters are made in the case begun, which is why they can be matched exactly below: f
      // offers f, while an empty word offers capitals.
      const bool lower = !begun.empty() && std::islower(static_cast<unsigned char>(begun[0]));
      for (int drive = 0; drive < kLetters; ++drive) {
        const char upper = static_cast<char>('A' + drive);
        // Without a readable workstation all kLetters letters are offered, unlike the other kinds,
        // which then offer nothing.
        if (state != nullptr) {
          const std::uint8_t status = state->drives[drive].status;
          // drive counts from 0 for A, so localDrives of 5 makes A to E local.
          const bool fits = kind == K::kDriveInUse   ? status != 0
                            : kind == K::kLocalDrive ? drive < state->localDrives
                                                     : status != 0 && status != 0x80;
          // A mapped drive that an earlier argument names is not offered again; the other two
          // kinds do not look at the arguments.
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
          // Equal length and a matching beginning in any case together mean the same name, so a
          // server typed in lower case is found.
          if (candidate.name.size() == server.size() && BeginsAs(candidate.name, server, true)) {
            for (const Volume& volume : candidate.volumes) {
              names.push_back(volume.name);
            }
          }
        }
        break;
      }
      case K::kAttached:
        // Two passes put the slots ahead of the servers. A server with two connections is added
        // twice, and Matching keeps one.
        for (const Connection& connection : state->connections) {
          names.push_back(std::to_string(connection.slot));
        }
        for (const Connection& connection : state->connections) {
          names.push_back(connection.server);
        }
        break;
      case K::kVariable:
        for (const std::string& entry : state->environment) {
          // An entry is NAME=VALUE; only the part before the first = is offered.
          names.push_back(entry.substr(0, entry.find('=')));
        }
        break;
      default:
        break;
    }
    return Matching(names, begun, true);
  }

  // The programs DOS would start by a name alone, for the first word of a
  // DOS command line: the .COM, .EXE and .BAT files in the current
  // directory of the default drive and in each folder of PATH, as which
  // finds them, without their extension.
  Completion Programs(const std::string& begun) {
    const State* state = Workstation();
    // A blank means that the first word is over, and a slash or backslash that a path is being
    // typed, not a name alone.
    if (state == nullptr || begun.find_first_of(" \t/\\") != std::string::npos) {
      return {};
    }
    std::vector<std::string> folders;
    // The default drive is a letter and the lookup takes a number: 'F' gives 5.
    if (std::optional<std::string> current = DriveHostFolder(*state, state->defaultDrive - 'A')) {
      folders.push_back(*current);
    }
    if (const std::optional<std::string_view> path = PathVariable(*state)) {
      for (const std::string_view element : SplitPath(*path)) {
        if (const std::optional<pc::ElementFolder> found = pc::FindElementFolder(*state, element)) {
          folders.push_back(found->folder.string());
        }
      }
    }
    std::vector<std::string> names;
    for (const std::string& folder : folders) {
      for (const std::string& file : DosNames(folder, pc::EntryType::kFile)) {
        // The last dot splits the name: EDIT.EXE gives EDIT. DosNames returns upper case, so the
        // extensions need comparing in one case only.
        const std::size_t dot = file.rfind('.');
        if (dot == std::string::npos || dot == 0) {
          continue;
        }
        const std::string_view extension = std::string_view(file).substr(dot);
        if (extension == ".COM" || extension == ".EXE" || extension == ".BAT") {
          names.push_back(file.substr(0, dot));
        }
      }
    }
    // A program found in several folders is offered once, because Matching drops repeats.
    return Matching(names, begun, true);
  }

  // drivemap's words, before being the words already given: @ and a file
  // name first and alone; else the options ROOT, NODOT, INS and SEARCH1 to
  // SEARCH16 and a drive specification X:=, each once, in the case begun;
  // after X:= the path on the workstation.
  Completion Drivemap(const std::vector<std::string>& before) {
    if (before.empty() && begun_.starts_with('@')) {
      return {Completion::Kind::kFiles, '@', {}};
    }
    // A first word with @ stands alone, so nothing may follow it.
    if (!before.empty() && before.front().starts_with('@')) {
      return {};
    }
    bool drive = false;
    bool search = false;
    std::vector<std::string> given;
    for (const std::string& word : before) {
      const std::string upper = UpperAscii(word);
      // A colon at index 1, as in F:=, or at index 2 marks a word that gives the drive; one
      // further along does not count.
      const std::size_t colon = upper.find(':');
      drive = drive || colon == 1 || colon == 2;
      search = search || upper.starts_with("SEARCH");
      given.push_back(upper);
    }
    // Past the := the word is split in two: F:=FS1/ becomes the head F:= and the path FS1/.
    const std::size_t assign = begun_.find(":=");
    if (assign == 1 || assign == 2) {
      if (drive) {
        return {};  // one drive a command
      }
      return DrivemapPath(begun_.substr(0, assign + 2), begun_.substr(assign + 2));
    }
    std::vector<std::string> offers;
    for (const char* option : {"ROOT", "NODOT", "INS"}) {
      if (std::find(given.begin(), given.end(), option) == given.end()) {
        offers.emplace_back(option);
      }
    }
    // One SEARCH word of whatever number rules out all sixteen.
    if (!search) {
      for (int n = 1; n <= 16; ++n) {
        offers.push_back("SEARCH" + std::to_string(n));
      }
    }
    if (!drive) {
      for (char letter = 'A'; letter <= 'Z'; ++letter) {
        offers.push_back(std::string(1, letter) + ":=");
      }
    }
    if (before.empty()) {
      offers.emplace_back("@");
    }
    // The offers take the case begun because the match below is exact: s offers search1 to
    // search16.
    if (!begun_.empty() && std::islower(static_cast<unsigned char>(begun_[0]))) {
      for (std::string& offer : offers) {
        for (char& c : offer) {
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
      }
    }
    return Matching(offers, begun_, false);
  }

  // The path after X:= (head): SERVER/ first, then SERVER/VOLUME:, then the
  // directories below the volume, each with the separator begun (/ unless
  // a \ was typed) after it, so that the next one can follow.
  Completion DrivemapPath(const std::string& head, const std::string& path) {
    const State* state = Workstation();
    if (state == nullptr) {
      return {};
    }
    std::vector<std::string> names;
    const std::size_t separator = path.find_first_of("/\\");
    const std::size_t colon = path.find(':');
    // Neither a separator nor a colon yet, so the server's name is still being typed. Offers
    // repeat head, since they replace the whole word: F:=FS can become F:=FS1/.
    if (separator == std::string::npos && colon == std::string::npos) {
      for (const Server& server : state->servers) {
        names.push_back(head + server.name + "/");
      }
      return Matching(names, head + path, true);
    }
    if (separator == std::string::npos || (colon != std::string::npos && colon < separator)) {
      return {};  // VOLUME:PATH on the default server, or a drive's path
    }
    const std::string serverName = path.substr(0, separator);
    const Server* server = nullptr;
    for (const Server& candidate : state->servers) {
      if (EqualIgnoringCase(candidate.name, serverName)) {
        server = &candidate;
      }
    }
    if (server == nullptr) {
      return {};
    }
    // The server and separator stay as typed, so f:=fs1/ is completed to f:=fs1/SYS: without
    // changing what is there.
    const std::string served = head + path.substr(0, separator + 1);
    if (colon == std::string::npos) {
      for (const Volume& volume : server->volumes) {
        names.push_back(served + volume.name + ":");
      }
      return Matching(names, head + path, true);
    }
    // In FS1/SYS:PUBLIC the separator is at 3 and the colon at 7, so this takes three characters
    // from index 4: SYS.
    const std::string volumeName = path.substr(separator + 1, colon - separator - 1);
    const Volume* volume = nullptr;
    for (const Volume& candidate : server->volumes) {
      if (EqualIgnoringCase(candidate.name, volumeName)) {
        volume = &candidate;
      }
    }
    if (volume == nullptr) {
      return {};
    }
    // The directories typed whole, then the one begun.
    const std::string below = path.substr(colon + 1);
    // PUBLIC/WI splits after its last separator: PUBLIC/ is resolved to a host folder, and WI is
    // left for Matching to compare.
    const std::size_t last = below.find_last_of("/\\");
    const std::string typed = last == std::string::npos ? "" : below.substr(0, last + 1);
    std::vector<std::string> components;
    if (Walk(components, typed, 0) != PathError::kNone) {
      return {};
    }
    // One backslash anywhere in the path makes the offers end in a backslash.
    const char mark = path.find('\\') != std::string::npos ? '\\' : '/';
    std::filesystem::path folder;
    if (pc::Locate(HostFolder(*state, volume->folder), components, pc::EntryType::kDirectory,
                   folder) != PathError::kNone) {
      return {};
    }
    // The directories are repeated as typed, because Matching compares each offer with the whole
    // word.
    const std::string prefix = head + path.substr(0, colon + 1) + typed;
    for (const std::string& name : DosNames(folder.string(), pc::EntryType::kDirectory)) {
      names.push_back(prefix + name + mark);
    }
    return Matching(names, head + path, true);
  }

  // The workstation that the line names, else the one drivemap finds; null
  // when it cannot be read.
  const State* Workstation() {
    // Set before the attempt, so that a failed read is remembered too and not tried again. The
    // pointer returned leads into state_ and stays good as long as this object.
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
      // Only the last word is offered: below "server" the first seven characters of "server add"
      // go, which leaves "add".
      names.emplace_back(name.substr(group.empty() ? 0 : group.size() + 1));
    }
    return Matching(names, begun_, false);
  }

  // Names are compared exactly, so -h and --help count as two options: giving one leaves the other
  // on offer.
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

  // Keeps the order of names and the first of equal ones, so callers decide the order by how they
  // fill the list. Names that differ in case are both kept.
  static Completion Matching(const std::vector<std::string>& names, const std::string& begun,
                             bool anyCase) {
    Completion completion;
    for (const std::string& name : names) {
      // A name the shell would have to quote is no use offered.
      const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
        // The cast keeps bytes above 0x7F out of the test; as negative chars they would count as
        // control characters.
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

// Completer needs a last word, so an empty command line is treated as one empty word, which offers
// the top commands.
Completion Complete(std::span<const std::string> words) {
  if (words.empty()) {
    return Complete(std::vector<std::string>{""});
  }
  return Completer(words).Run();
}

// The first line says what follows: words, or files or folders with the character that the name
// comes after, as in files@ or folders=. The offered words come next, one to a line. The result is
// 0 even when there is nothing to offer.
int CompleteCommand(const std::vector<std::string>& words, std::ostream& out) {
  const Completion completion = Complete(words);
  switch (completion.kind) {
    case Completion::Kind::kWords:
      out << "words\n";
      break;
    case Completion::Kind::kFiles:
      out << "files";
      break;
    case Completion::Kind::kFolders:
      out << "folders";
      break;
  }
  if (completion.kind != Completion::Kind::kWords) {
    if (completion.after != 0) {
      out << completion.after;
    }
    out << "\n";
  }
  for (const std::string& word : completion.words) {
    out << word << "\n";
  }
  return 0;
}

}  // namespace ws::cmd
