/*
 * Reports a workstation's state as text tables or as JSON. ShowCommand opens the file for reading,
 * has the workstation model work out the default connection and passes both on to ShowText or
 * ShowJson. The two draw on the same helpers for drive facts, the split PATH, environment sizes
 * and host folders, so they agree on what they say and differ in how they write it. Host folders
 * are looked up while the report is built, so its content depends on the host's disk as well as on
 * the file.
 */
#include "commands/show.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/json_text.h"
#include "commands/report.h"
#include "pc/hostpath.h"
#include "pc/which.h"
#include "pc/workstation.h"
#include "state/hex.h"
#include "state/model.h"
#include "state/names.h"
#include "state/result.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::cmd {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Table pads by this width and not by the byte count, so a cell with non-ASCII letters does not
// push the columns after it out of line.
std::size_t Width(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Two digits and the suffix h, so a status of 0x81 reads 81h.
std::string Hex(std::uint8_t value) {
  const std::array<char, 2> digits = HexDigits(value);
  return {digits[0], digits[1], 'h'};
}

std::string OrDash(const std::string& text) {
  return text.empty() ? "-" : text;
}

using Row = std::vector<std::string>;

// Columns two spaces apart, the rows indented by two.
void Table(std::string& out, const Row& header, const std::vector<Row>& rows) {
  // There is one width for each header cell, and measure indexes them by the row's cells: a row
  // must not have more cells than the header.
  std::vector<std::size_t> widths(header.size(), 0);
  auto measure = [&](const Row& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], Width(row[i]));
    }
  };
  measure(header);
  for (const Row& row : rows) {
    measure(row);
  }
  auto line = [&](const Row& row) {
    // This space and the one put before each cell make up the indent of two.
    std::string text = " ";
    for (std::size_t i = 0; i < row.size(); ++i) {
      text += " " + row[i];
      if (i + 1 < row.size()) {
        // The last cell gets no padding. For the others the extra space here and the one before
        // the next cell make the gap: in a column 6 wide, a cell of 2 characters is followed by 5
        // spaces and then 1 more.
        text += std::string(widths[i] - Width(row[i]) + 1, ' ');
      }
    }
    // Empty cells at the end of a row would leave trailing spaces. For a line of spaces alone the
    // search gives npos, and npos + 1 is 0, so the whole line is cleared.
    text.erase(text.find_last_not_of(' ') + 1);
    out += text + "\n";
  };
  line(header);
  for (const Row& row : rows) {
    line(row);
  }
}

std::string StatusText(std::uint8_t status) {
  std::string what;
  // The local bit is tested first because a drive can carry both bits; it then reads "local, now
  // network" and not just "network".
  if ((status & kStatusLocal) != 0) {
    what = (status & kStatusNetwork) != 0 ? "local, now network" : "local";
  } else {
    what = "network";
  }
  if ((status & kStatusTemporary) != 0) {
    what += ", temporary";
  }
  return Hex(status) + " " + what;
}

// What the report says about one drive in use.
struct DriveFacts {
  std::size_t drive = 0;
  std::uint8_t status = 0;
  // Stays 0 for a drive without the network bit, which the text report shows as a dash.
  std::uint8_t connection = 0;
  std::string server;
  std::string directory;  // a network drive's directory, a local drive's folder
  std::string fakeRoot;
  std::string current;  // DOS form: \DIR\SUB; "" when the drive has none
};

// The leading backslash is put in even for an empty path, which makes the root "\". With '/' as
// separator, PUBLIC/BIN becomes \PUBLIC\BIN.
std::string DosForm(std::string_view relative, char separator) {
  std::string out = "\\";
  for (char c : relative) {
    out += c == separator ? '\\' : c;
  }
  return out;
}

// Collects what the state knows of one drive without looking at the host's disk. letter counts
// from 0 for A. Fields that do not apply or cannot be resolved stay empty, and the reports show
// them as a dash or null.
DriveFacts FactsOf(const State& state, std::size_t letter) {
  const Drive& drive = state.drives[letter];
  DriveFacts facts;
  facts.drive = letter;
  facts.status = drive.status;
  // A drive without the network bit has its path in folder, with no server or handle behind it.
  // Without a folder, current stays empty, so the report does not claim that the drive stands at
  // its root.
  if ((drive.status & kStatusNetwork) == 0) {
    facts.directory = drive.folder;
    if (!drive.folder.empty()) {
      facts.current = DosForm(drive.currentDirectory, '\\');
    }
    return facts;
  }
  facts.connection = drive.connection;
  facts.fakeRoot = drive.fakeRoot;
  const Connection* connection = FindConnection(state, drive.connection);
  // The drive names a slot that has no connection: the status, slot and fake root are still
  // reported, while server and directories stay empty.
  if (connection == nullptr) {
    return facts;
  }
  facts.server = connection->server;
  if (const Handle* handle = FindHandle(*connection, drive.handle); handle != nullptr) {
    facts.directory = handle->directory;
  }
  // The current directory is the drive's directory below its root: the fake
  // root when there is one, else the volume's root.
  std::string root = drive.fakeRoot;
  // Without a fake root the root runs up to and including the colon: SYS:PUBLIC/BIN gives SYS: as
  // root and \PUBLIC\BIN as current directory. With no colon, npos + 1 is 0 and the root is empty.
  if (root.empty()) {
    root = facts.directory.substr(0, facts.directory.find(':') + 1);
  }
  // Only the root's length counts here, so the directory is taken to begin with it: SYS:APPS/WP
  // under the fake root SYS:APPS leaves /WP, and then \WP. The min matters when no handle was
  // found and directory is empty, as substr throws when it starts past the end.
  std::string rest = facts.directory.substr(std::min(root.size(), facts.directory.size()));
  if (!rest.empty() && rest.front() == '/') {
    rest.erase(0, 1);
  }
  facts.current = DosForm(rest, '/');
  return facts;
}

struct PathElement {
  std::string text;
  char searchDrive = 0;  // the drive letter when the element is a search drive's
};

// PATH split as the search list reads it: elements at ';', none after a ';'
// that ends the value. An element that begins with a drive letter and ':' of
// a drive that is not just local is a search drive, as the shell's search
// drive vector counts them.
std::optional<std::vector<PathElement>> PathElements(const State& state) {
  // A PATH that is not set gives nullopt and one without elements an empty list; both reports keep
  // the two apart.
  const std::optional<std::string_view> path = PathVariable(state);
  if (!path) {
    return std::nullopt;
  }
  std::vector<PathElement> elements;
  for (const std::string_view text : SplitPath(*path)) {
    PathElement element{std::string(text), 0};
    if (element.text.size() >= 2 && element.text[1] == ':') {
      char letter = element.text[0];
      // Drive letters in PATH may be in lower case; the state's drives are indexed from upper case
      // A.
      if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
      }
      // The range test comes first because it guards the array index. The whole status is
      // compared, not one bit, so a local drive that is now a network drive counts as a search
      // drive, and so does a letter whose status is 0.
      if (letter >= 'A' && letter <= 'Z' && state.drives[letter - 'A'].status != kStatusLocal) {
        element.searchDrive = letter;
      }
    }
    elements.push_back(std::move(element));
  }
  return elements;
}

struct EnvironmentUse {
  std::size_t size = 0;  // what the system finds in the arena header, in bytes
  std::size_t used = 0;
};

EnvironmentUse UseOf(const State& state) {
  EnvironmentUse use;
  // A paragraph is 16 bytes, and under DOS 2 one paragraph fewer is counted: 32 paragraphs are 512
  // bytes, but 496 with DOS 2.
  std::size_t paragraphs = state.environmentParagraphs - (state.dosMajor == 2 ? 1u : 0u);
  use.size = paragraphs * 16u;
  // Starts at 1 for the zero byte that ends the block; each variable then adds its own ending
  // zero. A=1 and B=22 use 1 + 4 + 5 = 10 bytes.
  use.used = 1;
  for (const std::string& variable : state.environment) {
    use.used += variable.size() + 1;
  }
  return use;
}

std::string VersionText(std::uint8_t major, std::uint8_t minor) {
  std::string text = std::to_string(major) + ".";
  // The minor version takes at least two digits, so 3 and 3 read 3.03 and cannot be mistaken for
  // 3.30.
  if (minor < 10) {
    text += "0";
  }
  return text + std::to_string(minor);
}

std::string ConnectionMarks(const State& state, std::uint8_t slot, std::uint8_t defaultConnection) {
  // One slot can hold several roles, so the marks are gathered and then joined, as in "preferred,
  // primary"; a slot with none gives an empty cell.
  std::vector<std::string> marks;
  if (slot == state.preferredConnection)
    marks.push_back("preferred");
  if (slot == defaultConnection)
    marks.push_back("default");
  if (slot == state.primaryConnection)
    marks.push_back("primary");
  std::string text;
  for (const std::string& mark : marks) {
    text += (text.empty() ? "" : ", ") + mark;
  }
  return text;
}

std::string SlotText(std::uint8_t slot) {
  // Slots count from 1, which leaves 0 free to mean that no slot is chosen.
  return slot == 0 ? "none" : std::to_string(slot);
}

// The host folder that drive (0 = A) reaches: its current directory, found
// by the workstation's own resolver (true case, links inside the drive's
// folder followed, a fake root applied). nullopt when the drive has no
// folder or the folder is not there.
// twins receives the names on the way that the host spells in two cases.
std::optional<std::string> HostFolderOf(const State& state, std::size_t drive,
                                        std::vector<pc::CaseTwin>* twins = nullptr) {
  DriveView view;
  // A drive whose current directory is not known is given up here, before the disk is searched.
  if (ViewDrive(state, static_cast<int>(drive), view) != 0 || !view.currentKnown) {
    return std::nullopt;
  }
  fs::path found;
  if (pc::Locate(view.folder, view.current, pc::EntryType::kDirectory, found, twins) !=
      PathError::kNone) {
    return std::nullopt;
  }
  return found.string();
}

// A volume's host folder, canonical; nullopt when it is not there.
std::optional<std::string> HostFolderOf(const State& state, const Volume& volume) {
  fs::path found;
  if (pc::Locate(HostFolder(state, volume.folder), {}, pc::EntryType::kDirectory, found) !=
      PathError::kNone) {
    return std::nullopt;
  }
  return found.string();
}

Json TwinsJson(const std::vector<pc::CaseTwin>& twins) {
  // Made as an array from the start, so a list without twins is written as [] and not as null.
  Json list = Json::array();
  for (const pc::CaseTwin& twin : twins) {
    list.push_back(
        {{"entry", file::HostPathText(twin.entry)}, {"twin", file::HostPathText(twin.twin)}});
  }
  return list;
}

// The case twins on the way to where a PATH element leads.
std::vector<pc::CaseTwin> ElementTwins(const State& state, const std::string& element) {
  std::optional<pc::ElementFolder> found = pc::FindElementFolder(state, element);
  // An element that leads to no folder gives an empty list, so callers can loop over the result
  // without a test.
  return found ? std::move(found->twins) : std::vector<pc::CaseTwin>();
}

}  // namespace

// unloadable is handed on to Open. The history command sets it, so that it gets an open file even
// when the content does not load, and reads the reason from broken().
Result<file::WorkstationFile> OpenForReading(const std::optional<std::filesystem::path>& file,
                                             bool unloadable) {
  Result<fs::path> path = file::WorkstationFileOf(file);
  if (!path.ok()) {
    return path.status();
  }
  // A reading command makes nothing: a file that is not there, named or
  // the one drivemap would make on its first run, is said to be missing.
  return file::WorkstationFile::Open(
      path.value(),
      {file::Access::kRead, file::LockWaitFromEnvironment(), false, nullptr, unloadable});
}

std::string TwinNote(const pc::CaseTwin& twin) {
  return CaseTwinText(twin) + "; DOS takes the first, DOSBox may take either";
}

// The form of the lookup that other commands can call; it leaves out the case twins.
std::optional<std::string> DriveHostFolder(const State& state, std::size_t drive) {
  return HostFolderOf(state, drive);
}

std::string CaseTwinText(const pc::CaseTwin& twin) {
  return file::ShownHost(twin.entry) + " and " + file::ShownHost(twin.twin) +
         " differ only in case";
}

// Builds the whole text in one string, section by section. defaultConnection comes from the caller
// because the workstation model works it out, while the preferred and primary slots are read from
// the state itself.
std::string ShowText(const State& state, std::uint8_t defaultConnection, const fs::path& file) {
  std::string out = "Workstation " + file::ShownHost(file.string()) + "\n\n";
  out += "DOS " + VersionText(state.dosMajor, state.dosMinor) + ", default drive " +
         std::string(1, state.defaultDrive) + ":\n\nLocal drives (" +
         std::to_string(state.localDrives) + ")\n";
  std::vector<Row> local;
  // localDrives is a count from A upwards, and the second test keeps the index within the letters
  // there are. This table goes by that count, the next one by each drive's status, so a drive can
  // be in both.
  for (std::size_t i = 0; i < state.localDrives && i < static_cast<std::size_t>(kLetters); ++i) {
    const Drive& drive = state.drives[i];
    local.push_back(
        {DriveName(i), Hex(drive.status), OrDash(file::ShownHost(drive.folder)),
         drive.folder.empty() ? "-" : file::Shown(DosForm(drive.currentDirectory, '\\'))});
  }
  if (local.empty()) {
    out += "  none\n";
  } else {
    Table(out, {"Drive", "Status", "Folder", "Current directory"}, local);
  }

  out += "\nDrives in use\n";
  std::vector<Row> inUse;
  // Gathered while the rows are built and printed below the table, since a note between rows would
  // break it up.
  std::string twinNotes;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    if (state.drives[i].status == 0) {
      continue;
    }
    DriveFacts facts = FactsOf(state, i);
    std::vector<pc::CaseTwin> twins;
    std::optional<std::string> host = HostFolderOf(state, i, &twins);
    for (const pc::CaseTwin& twin : twins) {
      twinNotes += "  " + DriveName(i) + " " + TwinNote(twin) + "\n";
    }
    const bool network = (facts.status & kStatusNetwork) != 0;
    // Decides what a failed lookup means: a network drive, or a local one with a folder, shows
    // "(not found)", while a local drive that has no folder shows a dash.
    bool hasFolder = network || !state.drives[i].folder.empty();
    // The directory cell holds a host path for a local drive but a server directory for a network
    // drive, so each goes through its own display function.
    inUse.push_back(
        {DriveName(i), StatusText(facts.status),
         facts.connection == 0 ? "-" : std::to_string(facts.connection),
         OrDash(file::Shown(facts.server)),
         OrDash(network ? file::Shown(facts.directory) : file::ShownHost(facts.directory)),
         OrDash(file::Shown(facts.fakeRoot)), OrDash(file::Shown(facts.current)),
         host        ? file::ShownHost(*host)
         : hasFolder ? "(not found)"
                     : "-"});
  }
  if (inUse.empty()) {
    out += "  none\n";
  } else {
    Table(out,
          {"Drive", "Status", "Connection", "Server", "Directory", "Fake root", "Current directory",
           "Host folder"},
          inUse);
    out += twinNotes;
  }

  out += "\nSearch drive vector:";
  if (state.searchDriveVector.empty()) {
    out += " empty";
  }
  for (std::uint8_t drive : state.searchDriveVector) {
    out += " " + DriveName(drive);
  }
  out += "\n\nPATH\n";
  std::optional<std::vector<PathElement>> path = PathElements(state);
  if (!path) {
    out += "  not set\n";
  } else if (path->empty()) {
    out += "  empty\n";
  } else {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < path->size(); ++i) {
      const PathElement& element = (*path)[i];
      rows.push_back(
          {std::to_string(i + 1), element.text.empty() ? "(empty)" : file::Shown(element.text),
           element.searchDrive == 0 ? "" : "search drive " + LetterName(element.searchDrive)});
    }
    Table(out, {"#", "Element", ""}, rows);
    // The notes repeat the element numbers of the table above, which count from 1.
    for (std::size_t i = 0; i < path->size(); ++i) {
      for (const pc::CaseTwin& twin : ElementTwins(state, (*path)[i].text)) {
        out += "  PATH element " + std::to_string(i + 1) + ": " + TwinNote(twin) + "\n";
      }
    }
  }

  out += "\nConnections (preferred " + SlotText(state.preferredConnection) + ", default " +
         SlotText(defaultConnection) + ", primary " + SlotText(state.primaryConnection) + ")\n";
  if (state.connections.empty()) {
    out += "  none\n";
  } else {
    std::vector<Row> rows;
    for (const Connection& connection : state.connections) {
      std::string address;
      // A connection whose server is not in the server list keeps its row, with an empty address.
      if (const Server* server = FindServer(state, connection.server)) {
        address = HexText(server->address);
      }
      rows.push_back({std::to_string(connection.slot), file::Shown(connection.server), address,
                      std::to_string(connection.handles.size()),
                      ConnectionMarks(state, connection.slot, defaultConnection)});
    }
    Table(out, {"Slot", "Server", "Address", "Handles", ""}, rows);
  }

  out += "\nServers\n";
  if (state.servers.empty()) {
    out += "  none\n";
  } else {
    std::vector<Row> rows;
    // Filled in the same pass as the server rows but printed as a table of its own. With no
    // servers at all, the Volumes heading is left out too.
    std::vector<Row> volumes;
    for (const Server& server : state.servers) {
      std::vector<std::string> names;
      for (const BinderyObject& object : server.bindery) {
        names.push_back(file::Shown(object.name));
      }
      std::string bindery;
      for (const std::string& listed : names) {
        bindery += (bindery.empty() ? "" : ", ") + listed;
      }
      rows.push_back({file::Shown(server.name), HexText(server.address),
                      VersionText(server.versionMajor, server.versionMinor),
                      server.binderyLocked ? "yes" : "no", bindery.empty() ? "(empty)" : bindery});
      for (const Volume& volume : server.volumes) {
        // When the lookup fails, the row shows the folder that was searched for, marked "(not
        // found)", so the user can see which path to mend.
        std::optional<std::string> host = HostFolderOf(state, volume);
        volumes.push_back(
            {file::Shown(server.name), file::Shown(volume.name),
             host ? file::ShownHost(*host)
                  : file::ShownHost(HostFolder(state, volume.folder)) + " (not found)"});
      }
    }
    Table(out, {"Server", "Address", "Version", "Locked", "Bindery"}, rows);
    out += "\nVolumes\n";
    if (volumes.empty()) {
      out += "  none\n";
    } else {
      Table(out, {"Server", "Volume", "Host folder"}, volumes);
    }
  }

  // The free figure below is held at 0 when more is used than there is room for; both are
  // unsigned, and a plain subtraction would wrap to a huge number.
  EnvironmentUse use = UseOf(state);
  out += "\nEnvironment: " + std::to_string(state.environmentParagraphs) + " paragraphs, " +
         std::to_string(use.size) + " bytes" +
         (state.dosMajor == 2 ? " as DOS 2 counts them" : "") + ", " + std::to_string(use.used) +
         " used, " + std::to_string(use.size >= use.used ? use.size - use.used : 0) + " free\n";
  return out;
}

// Takes the sections in nearly the same order as the text, with values left for programs to read:
// numbers stay numbers, and what does not apply is null under a key that is still there. The
// ordered JSON type writes keys in the order they are added.
std::string ShowJson(const State& state, std::uint8_t defaultConnection, const fs::path& file) {
  Json root = Json::object();
  // The output's own format and version: keys may be added within a
  // version; one removed, renamed or given another type makes the next.
  root["format"] = kShowFormat;
  root["file"] = file::HostPathText(file.string());
  // The library reads a braced list as an object only when each item is a pair that begins with a
  // string, so the two version numbers become an array.
  root["dos"] = {{"version", {state.dosMajor, state.dosMinor}},
                 {"defaultDrive", std::string(1, state.defaultDrive)},
                 {"localDrives", state.localDrives}};
  Json local = Json::array();
  for (std::size_t i = 0; i < state.localDrives && i < static_cast<std::size_t>(kLetters); ++i) {
    const Drive& drive = state.drives[i];
    // Only the first character of the drive name is kept, so drives are bare letters here, as in
    // defaultDrive.
    Json entry = {{"drive", DriveName(i).substr(0, 1)}, {"status", drive.status}};
    entry["folder"] = drive.folder.empty() ? Json() : Json(file::HostPathText(drive.folder));
    entry["currentDirectory"] =
        drive.folder.empty() ? Json()
                             : Json(file::BytesToUtf8(DosForm(drive.currentDirectory, '\\')));
    local.push_back(std::move(entry));
  }
  root["localDrives"] = std::move(local);
  Json drives = Json::array();
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    if (state.drives[i].status == 0) {
      continue;
    }
    DriveFacts facts = FactsOf(state, i);
    bool network = (facts.status & kStatusNetwork) != 0;
    Json entry = {{"drive", DriveName(i).substr(0, 1)}, {"status", facts.status}};
    // Null for a local drive, where the facts hold 0, so a reader need not know that 0 is no slot.
    entry["connection"] = network ? Json(facts.connection) : Json();
    entry["server"] = network ? Json(file::BytesToUtf8(facts.server)) : Json();
    // A local drive's folder and a network drive's directory are different
    // things, each under its own key.
    entry["folder"] =
        network || facts.directory.empty() ? Json() : Json(file::HostPathText(facts.directory));
    entry["directory"] = network ? Json(file::BytesToUtf8(facts.directory)) : Json();
    entry["fakeRoot"] = facts.fakeRoot.empty() ? Json() : Json(file::BytesToUtf8(facts.fakeRoot));
    entry["currentDirectory"] =
        facts.current.empty() ? Json() : Json(file::BytesToUtf8(facts.current));
    std::vector<pc::CaseTwin> twins;
    std::optional<std::string> host = HostFolderOf(state, i, &twins);
    entry["hostFolder"] = host ? Json(file::HostPathText(*host)) : Json();
    entry["caseTwins"] = TwinsJson(twins);
    drives.push_back(std::move(entry));
  }
  root["drives"] = std::move(drives);
  Json vector = Json::array();
  for (std::uint8_t drive : state.searchDriveVector) {
    vector.push_back(DriveName(drive).substr(0, 1));
  }
  root["searchDriveVector"] = std::move(vector);
  std::optional<std::vector<PathElement>> path = PathElements(state);
  if (!path) {
    // Null says that PATH is not set; a PATH without elements gives [] instead.
    root["path"] = Json();
  } else {
    Json elements = Json::array();
    for (std::size_t i = 0; i < path->size(); ++i) {
      const PathElement& element = (*path)[i];
      elements.push_back(
          {{"element", i + 1},
           {"text", file::BytesToUtf8(element.text)},
           {"searchDrive",
            element.searchDrive == 0 ? Json() : Json(std::string(1, element.searchDrive))},
           {"caseTwins", TwinsJson(ElementTwins(state, element.text))}});
    }
    root["path"] = std::move(elements);
  }
  Json connections = Json::array();
  for (const Connection& connection : state.connections) {
    connections.push_back({{"slot", connection.slot},
                           {"server", file::BytesToUtf8(connection.server)},
                           {"handles", connection.handles.size()},
                           {"preferred", connection.slot == state.preferredConnection},
                           {"default", connection.slot == defaultConnection},
                           {"primary", connection.slot == state.primaryConnection}});
  }
  root["connections"] = std::move(connections);
  // A slot that is not chosen is written as 0 here, where the text says "none".
  root["preferredConnection"] = state.preferredConnection;
  root["defaultConnection"] = defaultConnection;
  root["primaryConnection"] = state.primaryConnection;
  Json servers = Json::array();
  for (const Server& server : state.servers) {
    Json volumes = Json::array();
    for (const Volume& volume : server.volumes) {
      std::optional<std::string> host = HostFolderOf(state, volume);
      // folder is the path as the state holds it and hostFolder the one found on disk, null when
      // the folder is not there.
      volumes.push_back({{"name", file::BytesToUtf8(volume.name)},
                         {"folder", file::HostPathText(volume.folder)},
                         {"hostFolder", host ? Json(file::HostPathText(*host)) : Json()}});
    }
    Json bindery = Json::array();
    for (const BinderyObject& object : server.bindery) {
      bindery.push_back({{"name", file::BytesToUtf8(object.name)},
                         {"address", HexText(object.address)},
                         {"onWorkstation", object.byName}});
    }
    servers.push_back({{"name", file::BytesToUtf8(server.name)},
                       {"address", HexText(server.address)},
                       {"version", {server.versionMajor, server.versionMinor}},
                       {"volumes", std::move(volumes)},
                       {"bindery", std::move(bindery)},
                       {"binderyLocked", server.binderyLocked}});
  }
  root["servers"] = std::move(servers);
  EnvironmentUse use = UseOf(state);
  root["environment"] = {{"paragraphs", state.environmentParagraphs},
                         {"size", use.size},
                         {"used", use.used},
                         {"free", use.size >= use.used ? use.size - use.used : 0}};
  // IndentedJson stops at the closing brace, so the line end is added here.
  return IndentedJson(root) + "\n";
}

int ShowCommand(const std::optional<fs::path>& file, bool json, std::ostream& out,
                std::ostream& err) {
  Result<file::WorkstationFile> opened = OpenForReading(file);
  if (!opened.ok()) {
    return Complain(err, opened.message());
  }
  // A reference into opened, which therefore has to live until the report is written.
  const State& state = opened.value().state();
  // The report is complete before the first byte goes to out, so an exception from the model or
  // the report leaves out untouched and ends as a complaint that names the file.
  try {
    std::uint8_t defaultConnection = pc::Workstation(state).DefaultConnection();
    out << (json ? ShowJson(state, defaultConnection, opened.value().path())
                 : ShowText(state, defaultConnection, opened.value().path()));
  } catch (const std::exception& e) {
    return Complain(err, opened.value().path().string() + ": " + e.what());
  }
  return 0;
}

}  // namespace ws::cmd
