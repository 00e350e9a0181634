/*
 * Looks through a loaded workstation state for things that would make a later mapping or drive
 * access fail, and prints one line for each. FindProblems only reads the state and the host's
 * folders; it walks the default drive, volumes, drives, servers, connections, PATH and the search
 * drive vector in turn, and appends to a single list. CheckCommand opens the file, adds what the
 * DOSBox export reports to that list, and only then prints. Names are escaped as the messages are
 * built, so the printing loop writes them as they are.
 */
#include "commands/check.h"

#include <exception>
#include <ostream>

#include "commands/dosbox.h"
#include "commands/report.h"
#include "commands/show.h"
#include "pc/drives.h"
#include "pc/hostpath.h"
#include "state/model.h"
#include "state/names.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::cmd {

namespace {

namespace fs = std::filesystem;

// Compares names only, ignoring case, so a bindery object of whatever kind counts as listing the
// server.
bool Lists(const Server& server, std::string_view name) {
  for (const BinderyObject& object : server.bindery) {
    if (EqualIgnoringCase(object.name, name)) {
      return true;
    }
  }
  return false;
}

// The host path that components name below root, for a message.
std::string HostText(const std::string& root, const std::vector<std::string>& components) {
  std::string text = root;
  for (const std::string& component : components) {
    text += "/" + component;
  }
  return text;
}

// Meant for an error other than kNone; kinds without a case of their own get the general wording
// at the end.
std::string Why(PathError error) {
  switch (error) {
    case PathError::kNoFolder:
      return "its folder is missing";
    case PathError::kTooLong:
      return "the path is too long";
    case PathError::kBadName:
      return "a name in it cannot be a DOS name";
    case PathError::kLeavesRoot:
      return "it leaves its root";
    default:
      return "it is not there";
  }
}

// Drive numbers as letters, "G: Z:"; "empty" for none.
std::string VectorText(const std::vector<std::uint8_t>& vector) {
  if (vector.empty()) {
    return "empty";
  }
  std::string text;
  for (const std::uint8_t drive : vector) {
    if (!text.empty()) {
      text += ' ';
    }
    text += DriveName(static_cast<std::size_t>(drive));
  }
  return text;
}

}  // namespace

std::vector<std::string> FindProblems(const State& state) {
  std::vector<std::string> problems;
  // The letter is checked against the range first, because it becomes an index into the drives.
  if (const char letter = state.defaultDrive;
      letter >= 'A' && letter < 'A' + kLetters && state.drives[letter - 'A'].status == 0) {
    problems.push_back("the default drive " + std::string(1, letter) +
                       ": is free, so a mapping of a name that gives no drive fails");
  }
  for (const Server& server : state.servers) {
    for (const Volume& volume : server.volumes) {
      if (volume.name.size() == 1) {
        problems.push_back("server " + file::Shown(server.name) + ", volume " +
                           file::Shown(volume.name) +
                           ": a volume name of one letter reads as the drive " +
                           file::Shown(volume.name) + ":, so no mapping can name it");
      }
      std::string folder = HostFolder(state, volume.folder);
      // With no components below it, Locate tests the volume's folder itself.
      if (pc::Locate(folder, {}, pc::EntryType::kDirectory) != PathError::kNone) {
        problems.push_back("server " + file::Shown(server.name) + ", volume " +
                           file::Shown(volume.name) + ": the folder " + file::ShownHost(folder) +
                           " does not exist");
      }
    }
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    const Drive& drive = state.drives[i];
    if (drive.status == kStatusLocal && !drive.folder.empty()) {
      std::string folder = HostFolder(state, drive.folder);
      if (pc::Locate(folder, {}, pc::EntryType::kDirectory) != PathError::kNone) {
        problems.push_back("drive " + DriveName(i) + " is backed by the folder " +
                           file::ShownHost(folder) + ", which does not exist");
        // Without this the same missing folder would be reported a second time, as the drive's
        // current directory.
        continue;
      }
    }
    // A free drive has nothing to look up, and a local drive without a folder has no host side to
    // test. What goes on from here is a network drive or a local one whose folder was found.
    if (drive.status == 0 || (drive.status == kStatusLocal && drive.folder.empty())) {
      continue;
    }
    DriveView view;
    // The view turns the drive into a host root folder plus the components of its current
    // directory. When it cannot be made, or the current directory is not known, there is no path
    // to locate and the drive is done.
    if (ViewDrive(state, static_cast<int>(i), view) != 0) {
      problems.push_back("drive " + DriveName(i) +
                         " cannot be used: its directory handle or volume is gone");
      continue;
    }
    if (!view.currentKnown) {
      problems.push_back("drive " + DriveName(i) +
                         " cannot be used: its current directory is not usable");
      continue;
    }
    // The root and the components go in separately, so that the answer can be that the path leaves
    // its root; HostText joins them only for the message.
    PathError error = pc::Locate(view.folder, view.current, pc::EntryType::kDirectory);
    if (error != PathError::kNone) {
      const Server* server = ServerOf(state, drive.connection);
      // The server can be missing for the drive's connection, and then its name is left out of the
      // text.
      std::string what =
          view.network ? "is mapped to " + (server ? file::Shown(server->name) + "/" : "") +
                             file::Shown(FormatServerPath(view.volume, view.current))
                       : "has the current directory \\" + file::Shown(Join(view.current, '\\'));
      problems.push_back("drive " + DriveName(i) + " " + what + ", whose host folder " +
                         file::ShownHost(HostText(view.folder, view.current)) +
                         " cannot be reached: " + Why(error));
    }
  }
  for (const Server& server : state.servers) {
    bool found = false;
    for (const Server& other : state.servers) {
      // The server's own bindery is among those asked, so one that only lists itself counts as
      // found. The two messages below exclude each other: either no bindery lists the server, or
      // some other one does and its own does not.
      found = found || Lists(other, server.name);
    }
    if (!found) {
      problems.push_back("server " + file::Shown(server.name) +
                         ": no bindery on this workstation lists it, so no mapping can find it "
                         "by name");
    } else if (!Lists(server, server.name)) {
      problems.push_back("server " + file::Shown(server.name) +
                         ": its own bindery does not list it");
    }
  }
  // A mapping finds a server by name in the bindery of the default
  // connection's server.
  const Server* asked = ServerOf(state, pc::DefaultConnectionOf(state));
  for (const Connection& connection : state.connections) {
    const Server* server = FindServer(state, connection.server);
    bool listedSomewhere = false;
    for (const Server& other : state.servers) {
      listedSomewhere = listedSomewhere || Lists(other, connection.server);
    }
    // Speaks up only when there is a server to ask and some bindery does list the name. A server
    // that none lists was already reported above, and repeating it for its connection would add
    // nothing.
    if (server != nullptr && asked != nullptr && listedSomewhere && !Lists(*asked, server->name)) {
      problems.push_back("connection " + std::to_string(connection.slot) + " (server " +
                         file::Shown(server->name) + "): the bindery of " +
                         file::Shown(asked->name) +
                         ", the server of the default connection, does not list it, so mappings "
                         "that name " +
                         file::Shown(server->name) + " fail");
    }
    // Independent of the check above, so one connection can give both lines.
    if (server != nullptr && server->binderyLocked) {
      problems.push_back("connection " + std::to_string(connection.slot) + " (server " +
                         file::Shown(server->name) +
                         "): its bindery is locked, so requests for names fail");
    }
  }
  for (const std::string& variable : state.environment) {
    // The name is matched in capitals, and the break at the end of the loop body means that only
    // the first PATH counts.
    if (variable.rfind("PATH=", 0) != 0) {
      continue;
    }
    std::string value = variable.substr(5);
    std::size_t start = 0;
    // Empty elements are counted too, so the number is the element's place in PATH: in
    // "C:\DOS;;G:." the drive G: is element 3. For the last element end is the size, and start
    // then passes it and ends the loop.
    for (int element = 1; start < value.size(); ++element) {
      std::size_t end = std::min(value.find(';', start), value.size());
      std::string text = value.substr(start, end - start);
      if (text.size() >= 2 && text[1] == ':') {
        char letter = UpperAscii(text.substr(0, 1))[0];
        // The range test has to come before the index, since text such as "1:" also gets this far.
        if (letter >= 'A' && letter <= 'Z' && state.drives[letter - 'A'].status == 0) {
          problems.push_back("PATH element " + std::to_string(element) + " (" + file::Shown(text) +
                             "): drive " + LetterName(letter) + " is not mapped");
        }
      }
      start = end + 1;
    }
    break;
  }
  // drivemap rebuilds the vector from PATH after each edit of it, and after
  // a failed mapping; a vector that disagrees was written by hand.
  if (const std::vector<std::uint8_t> rebuilt = SearchDriveVectorOf(state);
      rebuilt != state.searchDriveVector) {
    problems.push_back("the search drive vector (" + VectorText(state.searchDriveVector) +
                       ") does not follow PATH, which gives (" + VectorText(rebuilt) +
                       "); setting PATH again (wsctl env set PATH=...) rebuilds it");
  }
  return problems;
}

int CheckCommand(const std::optional<fs::path>& file, std::ostream& out, std::ostream& err) {
  Result<file::WorkstationFile> opened = OpenForReading(file);
  if (!opened.ok()) {
    return Complain(err, opened.message());
  }
  std::vector<std::string> problems = FindProblems(opened.value().state());
  // What the DOSBox export would leave out or change, as it says it.
  try {
    // The list is completed before the first line goes out. If this call throws, the complaint is
    // the whole answer, and the problems already found are not printed.
    for (const std::string& problem :
         DosboxProblems(opened.value().state(), opened.value().path())) {
      problems.push_back("DOSBox: " + problem);
    }
  } catch (const std::exception& e) {
    return Complain(err, file::ShownHost(opened.value().path().string()) + ": " + e.what());
  }
  // Each problem shows its names and folders escaped as show prints them
  // (DOS's names 8-bit, host paths as the host's bytes), so that none can
  // forge a line or reach the terminal as a control sequence.
  for (const std::string& problem : problems) {
    out << problem << "\n";
  }
  if (problems.empty()) {
    out << "No problems found in " << file::ShownHost(opened.value().path().string()) << "\n";
    return 0;
  }
  // Finding problems is a status of 1, so a script can tell it from a workstation with none.
  return 1;
}

}  // namespace ws::cmd
