// The configuration builder: the workstation's drives, current
// directories and environment as [autoexec] lines, and what DOSBox would
// not see as the workstation has it (the export's rules).
#include "commands/dosbox.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/dosbox/text.h"
#include "commands/show.h"
#include "pc/hostpath.h"
#include "pc/which.h"
#include "state/model.h"
#include "state/names.h"
#include "wsfile/wsfile.h"

namespace ws::cmd {

namespace {

namespace fs = std::filesystem;
using dosbox::HasControlByte;
using dosbox::ProtectPercent;

// True when inner is top or lies below it; both are canonical.
bool Inside(const fs::path& top, const fs::path& inner) {
  // Compares whole path components, not characters, so /srv/dos2 is not inside /srv/dos, while
  // /srv/dos/GAMES and /srv/dos itself are. Running out of inner first means inner lies above top.
  auto i = inner.begin();
  for (auto t = top.begin(); t != top.end(); ++t, ++i) {
    if (i == inner.end() || *t != *i) {
      return false;
    }
  }
  return true;
}

// A name DOSBox's DOS takes in a path: 8.3, of letters, digits and the
// signs it lets through. Others (long names, spaces, [ ] , ; = and bytes
// above 7Fh) make its CD fail.
bool DosboxDosName(std::string_view name) {
  static constexpr std::string_view kSigns = "$#@()!%{}`~_-'+^&";
  // Splits at the first dot. A second dot lands in the extension and is refused there, since a dot
  // is not among the allowed signs; "." and ".." fail for their empty base.
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // GAMES.OLD passes with 5 and 3 characters; "GAMES." is refused because a dot must be followed
  // by an extension.
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      (dot != std::string_view::npos && extension.empty())) {
    return false;
  }
  auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kSigns.find(c) != std::string_view::npos;
  };
  for (std::string_view part : {base, extension}) {
    for (char c : part) {
      if (!allowed(c)) {
        return false;
      }
    }
  }
  return true;
}

// Why DOSBox's SET cannot give a variable this name and value; "" when it
// can.
std::string SetRefusal(std::string_view name, std::string_view value) {
  // The first offending character decides which reason is given.
  for (char c : name) {
    // Unsigned, so that bytes above 7Fh do not turn negative where char is signed and pass for
    // control bytes in the comparison below.
    const auto byte = static_cast<unsigned char>(c);
    if (c >= 'a' && c <= 'z') {
      return "DOSBox's SET makes the name upper case";
    }
    if (byte <= 0x20 || byte == 0x7F ||
        std::string_view("%<>|").find(c) != std::string_view::npos) {
      return "its name holds a space, a control byte or one of % < > |";
    }
  }
  if (value.empty()) {
    return "DOSBox's SET takes an empty value as removing the variable";
  }
  if (HasControlByte(value) || value.find('\x7F') != std::string_view::npos) {
    return "its value holds a control byte";
  }
  if (value.find_first_of("<>|") != std::string_view::npos) {
    return "its value holds < > or |, which DOSBox's shell takes as redirection";
  }
  // back() needs a value that is not empty, which the check for an empty value above ensures.
  if (value.back() == ' ') {
    return "its value ends in a space, which DOSBox drops";
  }
  return "";
}

// Collects the configuration in result_, one Line at a time. The drives go first: mounted_ and
// mountedAt_, which AddDrive fills, are what the PATH and default drive steps consult. The State
// is held by reference and must outlive the builder.
class Builder {
 public:
  Builder(const State& state, bool hold, char promptDrive)
      : state_(state), hold_(hold), promptDrive_(promptDrive) {}

  DosboxConfiguration Build(const fs::path& file) {
    // Searches from Y: down to D: and takes the first drive with status 0. When none is free,
    // spareDrive stays 0, and a prompt drive asked for on the spare drive becomes 0 too, so PATH
    // names no such drive.
    for (int drive = kLetters - 2; drive >= 3 && result_.spareDrive == 0; --drive) {
      if (state_.drives[static_cast<std::size_t>(drive)].status == 0) {
        result_.spareDrive = static_cast<char>('A' + drive);
      }
    }
    if (promptDrive_ == kPromptOnSpareDrive) {
      promptDrive_ = result_.spareDrive;
    }
    // Appended directly rather than through Line: the comments and the section header take no
    // autoexec room and must not be counted.
    result_.text = "# DOSBox 0.74 configuration of the workstation " +
                   file::ShownHost(file.string()) +
                   ",\n# as wsctl export dosbox wrote it. Run it with: dosbox -conf FILE\n"
                   "[autoexec]\n";
    for (int drive = 0; drive < kLetters; ++drive) {
      AddDrive(drive);
    }
    AddEnvironment();
    // The letter comes from the state and may lie outside A to Z, so the range is tested before it
    // indexes mounted_.
    const int defaultDrive = state_.defaultDrive - 'A';
    if (defaultDrive >= 0 && defaultDrive < kLetters &&
        mounted_[static_cast<std::size_t>(defaultDrive)]) {
      Line(DriveName(defaultDrive));
    } else {
      Problem("the default drive " + file::Shown(std::string(1, state_.defaultDrive)) +
              ": is not mounted; DOSBox starts on Z:");
    }
    // The configuration's copies share the descriptors, and the last copy to go closes them. A
    // caller must therefore keep it for as long as the mount lines, which name descriptors by
    // number, have to work. Without hold, held stays null.
    if (hold_) {
      result_.held = std::shared_ptr<const std::vector<int>>(
          new std::vector<int>(std::move(held_)), [](const std::vector<int>* descriptors) {
            for (int fd : *descriptors) {
              ::close(fd);
            }
            delete descriptors;
          });
    }
    // result_ is a member, so without the move it would be copied. The builder is spent after
    // this.
    return std::move(result_);
  }

 private:
  // Keeps text and autoexecBytes in step: "C:" counts 2 bytes and 1 for the line end, a comment
  // counts nothing. Needs a line that is not empty, because it looks at the first character.
  void Line(const std::string& line) {
    result_.text += line + "\n";
    if (line.front() != '#') {
      result_.autoexecBytes += line.size() + 1;
    }
  }

  // What DOSBox will not see as the workstation has it: said, and a comment
  // where it would have been.
  void Problem(const std::string& message) {
    // Problems make a strict run refuse the configuration, notices do not. The comment line costs
    // no autoexec room.
    result_.problems.push_back(message);
    Line("# " + message);
  }

  // What DOSBox gives in its own way: said, and a comment.
  void Notice(const std::string& message) {
    result_.notices.push_back(message);
    Line("# " + message);
  }

  // Each early return leaves mounted_ false for the drive, so later steps treat it as absent.
  void AddDrive(int drive) {
    const Drive& d = state_.drives[static_cast<std::size_t>(drive)];
    const std::string name = DriveName(drive);
    if (d.status == 0) {
      return;
    }
    // Only local drives stop here; a network drive is left for ViewDrive to judge, whatever its
    // folder field holds.
    if ((d.status & kStatusNetwork) == 0 && d.folder.empty()) {
      // An empty local drive: DOSBox has no such drive either.
      Line("# " + name + " local drive without a folder: not mounted");
      return;
    }
    // Comes after the checks for unused and empty drives, so a Z: that holds nothing raises no
    // problem.
    if (drive == kLetters - 1) {
      Problem("Z: is DOSBox's own drive; the workstation's Z: is left out");
      return;
    }
    DriveView view;
    if (ViewDrive(state_, drive, view) != 0) {
      Problem(name + " reaches no host folder; left out");
      return;
    }
    // The drive's root: the fake root, else the volume's or the local
    // drive's folder, found as the workstation finds it.
    fs::path folder;
    int descriptor = -1;
    if (pc::Locate(view.folder, view.root, pc::EntryType::kDirectory, folder, nullptr,
                   hold_ ? &descriptor : nullptr) != PathError::kNone) {
      // Nothing was located, so the message spells the path from its parts as the workstation has
      // them.
      std::string naive = view.folder;
      for (const std::string& component : view.root) {
        naive += "/" + component;
      }
      Problem(name + " folder " + file::ShownHost(naive) + " does not exist; left out");
      return;
    }
    const std::string& host = folder.native();
    // Closed unless the drive is mounted.
    std::unique_ptr<int, void (*)(int*)> unmounted(&descriptor, [](int* fd) {
      if (*fd >= 0) {
        ::close(*fd);
      }
    });
    // The path stands between double quotes on the mount line, so a quote in it would end it
    // early. This check and the length check apply with hold too, although the line then names
    // only a descriptor: export and run leave out the same drives.
    if (host.find('"') != std::string::npos || HasControlByte(host)) {
      Problem(name + " folder " + file::ShownHost(host) +
              " holds a double quote or a control byte, which DOSBox's mount cannot take; left "
              "out");
      return;
    }
    if (host.size() > kDosboxMountPathMax) {
      Problem(name + " folder " + file::ShownHost(host) + " is longer than the " +
              std::to_string(kDosboxMountPathMax) + " bytes DOSBox's mount takes; left out");
      return;
    }
    result_.mounts.push_back({.letter = name[0], .host = host, .held = -1, .current = ""});
    if (hold_) {
      // Leaves -1 for the guard above, which then closes nothing; held_ has the descriptor from
      // here on.
      const int number = std::exchange(descriptor, -1);
      // An index into held_, not the descriptor itself: the second drive held gets 1, though its
      // descriptor may be 7.
      result_.mounts.back().held = static_cast<int>(held_.size());
      held_.push_back(number);
      Line("# " + name + " is " + file::ShownHost(host) + ", held open for DOSBox");
      // /proc/self is whichever process opens the path, so DOSBox must inherit the descriptor
      // under this same number.
      Line("mount " + name.substr(0, 1) + " \"/proc/self/fd/" + std::to_string(number) + "\"");
    } else {
      Line("mount " + name.substr(0, 1) + " \"" + ProtectPercent(host, 1) + "\"");
    }
    // Must be set before the two calls below: the search for twins under the current directory
    // reads mountedAt_.
    mounted_[static_cast<std::size_t>(drive)] = true;
    mountedAt_[static_cast<std::size_t>(drive)] = host;
    AddCurrentDirectory(name, view);
    LookForLinksOut(name, folder, view.folder);
  }

  // Writes to the last entry of mounts, so it must run right after AddDrive has added that drive's
  // entry.
  void AddCurrentDirectory(const std::string& name, const DriveView& view) {
    if (!view.currentKnown) {
      Problem(name + " has no current directory the workstation knows; DOSBox starts it at its " +
              "root");
      return;
    }
    // The current directory starts with the components of the root, which DOSBox sees as the
    // drive's top, so they are dropped. With root SYS, APPS and current SYS, APPS, GAMES, what
    // remains is GAMES and the line becomes CD C:\GAMES. The current directory must have at least
    // as many components as the root.
    const std::vector<std::string> below(
        view.current.begin() + static_cast<std::ptrdiff_t>(view.root.size()), view.current.end());
    if (below.empty()) {
      return;
    }
    std::string text(1, '\\');
    text += Join(below, '\\');
    // One unsuitable component gives up the whole CD; the drive itself stays mounted.
    for (const std::string& component : below) {
      if (!DosboxDosName(component)) {
        Problem(name + " current directory " + file::Shown(text) +
                " is not a path DOSBox's CD takes (8.3 names of letters, digits and "
                "$#@()!%{}`~_-'+^&); DOSBox starts it at its root");
        return;
      }
    }
    if (text.size() > kDosboxCurrentDirectoryMax) {
      Problem(name + " current directory " + file::Shown(text) + " is longer than the " +
              std::to_string(kDosboxCurrentDirectoryMax) +
              " characters DOSBox's CD takes; DOSBox starts it at its root");
      return;
    }
    SayTwinsBelowMount(name[0] - 'A', below, name + " current directory " + file::Shown(text));
    // CD with a drive letter sets that drive's directory without switching to it, so the order of
    // the drives does not matter.
    Line("CD " + name + ProtectPercent(text, 1));
    result_.mounts.back().current = text;
  }

  // DOSBox looks up the names below a mount itself, ignoring case as the
  // workstation does, but it may take another spelling than the
  // workstation's: each name on the way that the host spells in two cases
  // is said once, after what.
  void SayTwins(const std::vector<pc::CaseTwin>& twins, int drive, const std::string& what) {
    const std::string& top = mountedAt_[static_cast<std::size_t>(drive)];
    // With the mount at /srv/dos, the entry /srv/dos/GAMES counts and /srv/dosbox/GAMES does not,
    // as its next character is no slash. The length test comes first to keep that index in range.
    // The insertion comes last, so only twins below the mount are remembered; its key joins the
    // two names with a NUL, which no path can hold.
    for (const pc::CaseTwin& twin : twins) {
      // The mount's own folder is the one found, whatever its twins.
      if (twin.entry.size() <= top.size() || twin.entry.compare(0, top.size(), top) != 0 ||
          twin.entry[top.size()] != '/' ||
          !saidTwins_.insert(twin.entry + '\0' + twin.twin).second) {
        continue;
      }
      Problem(what + ": " + CaseTwinText(twin) + "; DOSBox may take either");
    }
  }

  void SayTwinsBelowMount(int drive, const std::vector<std::string>& below,
                          const std::string& what) {
    // The lookup is made only for the twins it reports; the folder found is not used.
    std::vector<pc::CaseTwin> twins;
    fs::path found;
    if (pc::Locate(mountedAt_[static_cast<std::size_t>(drive)], below, pc::EntryType::kDirectory,
                   found, &twins) == PathError::kNone) {
      SayTwins(twins, drive, what);
    }
  }

  // DOSBox follows every link; the workstation only those that stay inside
  // the folder it resolves the drive's names in.
  void LookForLinksOut(const std::string& name, const fs::path& mounted,
                       const std::string& rootFolder) {
    // Walks the mounted folder but measures links against rootFolder, which may lie above it. With
    // /srv/sys/APPS mounted from /srv/sys, a link to /srv/sys/DATA is fine and one to /srv/other
    // is a problem.
    std::error_code error;
    fs::path top = fs::canonical(rootFolder, error);
    if (error) {
      top = mounted;
    }
    fs::recursive_directory_iterator it(mounted, fs::directory_options::skip_permission_denied,
                                        error);
    std::size_t seen = 0;
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      // Exactly the limit may be looked at without a word; the next entry ends the walk with a
      // problem.
      if (++seen > kDosboxLinkWalkEntries) {
        Problem(name + " folder " + file::ShownHost(mounted.native()) + " has more than " +
                std::to_string(kDosboxLinkWalkEntries) +
                " entries; links past them were not looked at");
        return;
      }
      // Entries directly in the mounted folder have depth 0. Those at the limit are still checked
      // themselves, but not entered.
      if (it.depth() >= kDosboxLinkWalkDepth) {
        it.disable_recursion_pending();
      }
      // Kept apart from error, so that one entry that cannot be examined does not end the walk.
      std::error_code entryError;
      if (!it->is_symlink(entryError)) {
        continue;
      }
      const fs::path target = fs::canonical(it->path(), entryError);
      if (entryError) {
        continue;  // leads nowhere, in DOSBox too
      }
      if (!Inside(top, target)) {
        Problem(name + " link " + file::ShownHost(it->path().native()) + " leads to " +
                file::ShownHost(target.native()) + ", outside " + file::ShownHost(top.native()) +
                ": DOSBox follows it, the workstation does not");
      }
    }
    if (error) {
      Problem(name + " folder " + file::ShownHost(mounted.native()) +
              " could not be searched for links: " + error.message());
    }
  }

  // PATH for DOSBox: the workstation's elements but those on Z:, then
  // DOSBox's own Z:\ for its commands.
  std::string DosboxPath(std::string_view value) {
    std::vector<std::string_view> kept;
    std::size_t at = 0;
    int number = 0;
    while (at < value.size()) {
      const std::size_t end = std::min(value.find(';', at), value.size());
      const std::string_view element = value.substr(at, end - at);
      // Counts elements left out as well, so the number in a message matches the workstation's own
      // PATH.
      ++number;
      at = end + 1;
      if (element.size() >= 2 && element[1] == ':' && (element[0] == 'Z' || element[0] == 'z')) {
        Problem("PATH element " + std::to_string(number) + " (" + file::Shown(element) +
                ") is on Z:, DOSBox's own drive; left out of PATH");
        continue;
      }
      kept.push_back(element);
      if (const std::optional<pc::ElementFolder> found = pc::FindElementFolder(state_, element);
          found && mounted_[static_cast<std::size_t>(found->drive)]) {
        SayTwins(found->twins, found->drive,
                 "PATH element " + std::to_string(number) + " (" + file::Shown(element) + ")");
      }
    }
    std::string path;
    for (std::string_view element : kept) {
      path += std::string(element) + ";";
    }
    return path + ZPath();
  }

  // DOSBox's own Z:\, and the DOS side's drive after it.
  std::string ZPath() const {
    // With Y as the prompt drive this is Z:\;Y:\.
    return promptDrive_ == 0 ? "Z:\\" : "Z:\\;" + std::string(1, promptDrive_) + ":\\";
  }

  void AddEnvironment() {
    bool path = false;
    for (const std::string& entry : state_.environment) {
      const std::size_t equals = entry.find('=');
      if (equals == std::string::npos || equals == 0) {
        Problem("environment entry " + file::Shown(entry) + " is not NAME=value; left out");
        continue;
      }
      // Splits at the first equals sign, so the value may hold more of them.
      const std::string name = entry.substr(0, equals);
      std::string value = entry.substr(equals + 1);
      if (name == "COMSPEC") {
        Notice(file::Shown(entry) + " is left out: DOSBox runs its own shell, Z:\\COMMAND.COM");
        continue;
      }
      if (name == "PATH") {
        path = true;
        value = DosboxPath(value);
        result_.path = value;
      }
      const std::string refusal = SetRefusal(name, value);
      if (!refusal.empty()) {
        Problem(file::Shown(entry) + " cannot be given to DOSBox's SET: " + refusal + "; left out");
        continue;
      }
      Line("SET " + name + "=" + ProtectPercent(value, 2));
    }
    // Without a PATH entry DOSBox's own value is enough, unless the prompt drive has to be on it;
    // then a SET line is needed.
    if (!path && promptDrive_ == 0) {
      Line("# no PATH on the workstation: DOSBox keeps its own, Z:\\");
    } else if (!path) {
      Line("SET PATH=" + ZPath());
    }
    if (result_.path.empty()) {
      result_.path = ZPath();
    }
  }

  const State& state_;
  const bool hold_;
  // May hold kPromptOnSpareDrive until Build turns it into a letter or 0; ZPath relies on that
  // having happened.
  char promptDrive_;
  DosboxConfiguration result_;
  std::array<bool, kLetters> mounted_{};
  std::array<std::string, kLetters> mountedAt_;  // the host folder of each drive mounted
  // Descriptors in the order of the mounts, until Build moves them into the result.
  std::vector<int> held_;
  // Shared by all drives and PATH elements, so a pair of names reported for a current directory is
  // not repeated for PATH.
  std::set<std::string> saidTwins_;
};

}  // namespace

// Makes a new Builder for each call, because Build moves the result and the descriptors out of it.
DosboxConfiguration BuildDosboxConfiguration(const State& state, const fs::path& file, bool hold,
                                             char promptDrive) {
  return Builder(state, hold, promptDrive).Build(file);
}

}  // namespace ws::cmd
