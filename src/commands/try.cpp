#include "commands/try.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "commands/wsctl.h"
#include "pc/workstation.h"
#include "session/usage.h"
#include "state/model.h"
#include "system/driver/console.h"
#include "system/driver/driver.h"
#include "system/shell/machine.h"
#include "wsfile/history.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace tools {

namespace {

namespace fs = std::filesystem;
using ws::State;

std::string DriveName(std::size_t drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// Two rows, "before" and "after", their first columns aligned.
void BeforeAfter(std::string& out, const std::string& before, const std::string& after,
                 const std::string& beforeMore = {}, const std::string& afterMore = {}) {
  const std::size_t width = std::max(before.size(), after.size());
  auto row = [&](const char* label, const std::string& text, const std::string& more) {
    std::string line = std::string("    ") + label + text;
    if (!more.empty()) {
      line += std::string(width - text.size() + 2, ' ') + more;
    }
    out += line + "\n";
  };
  row("before  ", before, beforeMore);
  row("after   ", after, afterMore);
}

std::string HostFolderText(const State& state, std::size_t drive) {
  if (state.drives[drive].status == 0) {
    return "-";
  }
  const std::optional<std::string> host = ws::DriveHostFolder(state, drive);
  if (host) {
    return ws::Shown(*host);
  }
  const bool hasFolder =
      (state.drives[drive].status & ws::kStatusNetwork) != 0 || !state.drives[drive].folder.empty();
  return hasFolder ? "(host folder not found)" : "-";
}

std::string PathText(const State& state) {
  const std::optional<std::string_view> path = ws::PathVariable(state);
  if (!path) {
    return "not set";
  }
  return path->empty() ? "(empty)" : ws::Shown(*path);
}

std::string VectorText(const State& state) {
  if (state.searchDriveVector.empty()) {
    return "empty";
  }
  std::string text;
  for (std::uint8_t drive : state.searchDriveVector) {
    if (!text.empty()) {
      text += ' ';
    }
    text += DriveName(drive);
  }
  return text;
}

std::string HandleText(const ws::Connection& connection, const ws::Handle& handle) {
  std::string text = std::to_string(handle.number) + " on connection " +
                     std::to_string(connection.slot) + " (" + ws::Shown(connection.server) +
                     "): " + ws::Shown(handle.directory) + ", " +
                     (handle.kind == ws::HandleKind::kPermanent ? "permanent" : "temporary");
  if (handle.drive != 0) {
    text += ", for " + std::string(1, handle.drive) + ":";
  }
  return text;
}

// The handles of from that to does not hold (by number, or held for
// something else), one line each under label.
void HandlesGone(std::string& lines, const char* label, const State& from, const State& to) {
  for (const ws::Connection& connection : from.connections) {
    const ws::Connection* other = ws::FindConnection(to, connection.slot);
    const bool same = other != nullptr && other->server == connection.server;
    for (const ws::Handle& handle : connection.handles) {
      const ws::Handle* kept = same ? ws::FindHandle(*other, handle.number) : nullptr;
      if (kept == nullptr || !(*kept == handle)) {
        lines += std::string("    ") + label + HandleText(connection, handle) + "\n";
      }
    }
  }
}

void ConnectionsGone(std::string& lines, const char* label, const State& from, const State& to) {
  for (const ws::Connection& connection : from.connections) {
    const ws::Connection* other = ws::FindConnection(to, connection.slot);
    if (other == nullptr || other->server != connection.server) {
      lines += std::string("    ") + label + std::to_string(connection.slot) + " (" +
               ws::Shown(connection.server) + ")\n";
    }
  }
}

// The environment without its first PATH, which the report shows apart.
std::vector<std::string> OtherVariables(const State& state) {
  std::vector<std::string> others = state.environment;
  const auto path = std::find_if(others.begin(), others.end(), [](const std::string& variable) {
    return variable.rfind("PATH=", 0) == 0;
  });
  if (path != others.end()) {
    others.erase(path);
  }
  return others;
}

int Complain(std::ostream& err, const std::string& message) {
  err << "wsctl: " << message << "\n";
  return 1;
}

}  // namespace

std::string ChangeReport(const State& before, const State& after) {
  if (before == after) {
    return "";
  }
  std::string out;
  for (std::size_t i = 0; i < static_cast<std::size_t>(ws::kLetters); ++i) {
    if (before.drives[i] == after.drives[i]) {
      continue;
    }
    out += "  Drive " + DriveName(i) + "\n";
    BeforeAfter(out, ws::Shown(ws::DriveTarget(before, i)), ws::Shown(ws::DriveTarget(after, i)),
                HostFolderText(before, i), HostFolderText(after, i));
  }
  if (ws::PathVariable(before) != ws::PathVariable(after)) {
    out += "  PATH\n";
    BeforeAfter(out, PathText(before), PathText(after));
  }
  if (before.searchDriveVector != after.searchDriveVector) {
    out += "  Search drive vector\n";
    BeforeAfter(out, VectorText(before), VectorText(after));
  }
  std::string connections;
  ConnectionsGone(connections, "allocated  ", after, before);
  ConnectionsGone(connections, "freed      ", before, after);
  if (!connections.empty()) {
    out += "  Connections\n" + connections;
  }
  std::string handles;
  HandlesGone(handles, "allocated  ", after, before);
  HandlesGone(handles, "freed      ", before, after);
  if (!handles.empty()) {
    out += "  Directory handles\n" + handles;
  }
  // Whatever else differs, in the history's words: the two states with all
  // of the above made equal.
  State restBefore = before;
  State restAfter = after;
  restAfter.drives = restBefore.drives;
  restAfter.searchDriveVector = restBefore.searchDriveVector;
  restAfter.connections = restBefore.connections;
  restBefore.environment = OtherVariables(before);
  restAfter.environment = OtherVariables(after);
  if (restBefore != restAfter) {
    out += "  Also: " + ws::Shown(ws::ChangeSummary(restBefore, restAfter)) + "\n";
  }
  return out;
}

int TryCommand(const std::vector<std::string>& args, const std::optional<fs::path>& file,
               std::ostream& out, std::ostream& err) {
  // drivemap answers --help and --version before it looks for a workstation;
  // so does try, and the run changes nothing.
  if (const std::optional<std::string> answer = ws::DrivemapHostAnswer(args)) {
    out << *answer << "\nThe run would change nothing (nothing was saved)\n";
    return 0;
  }
  ws::Result<fs::path> located = ws::WorkstationFileOf(file);
  if (!located.ok()) {
    return Complain(err, located.message());
  }
  // Read as show reads: the file drivemap would use is made on first use, as
  // drivemap would; a file named on the command line must exist.
  ws::Result<ws::WorkstationFile> opened = ws::WorkstationFile::Open(
      located.value(), {ws::Access::kRead, ws::LockWaitFromEnvironment(), !file, nullptr});
  if (!opened.ok()) {
    return Complain(err, opened.message());
  }
  std::unique_ptr<ws::Workstation> pc;
  try {
    pc = std::make_unique<ws::Workstation>(opened.value().state());
  } catch (const std::exception& e) {
    return Complain(err, opened.value().path().string() + ": " + e.what());
  }
  const State before = pc->Snapshot();

  std::vector<std::string> words{"drivemap"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  std::string console;
  drivemap::SetConsoleCapture(&console);
  drivemap::BindMachine(pc.get());
  const int status = drivemap::main(static_cast<int>(words.size()), argv.data());
  drivemap::BindMachine(nullptr);
  drivemap::SetConsoleCapture(nullptr);
  out << console;

  const std::string report = ChangeReport(before, pc->Snapshot());
  if (report.empty()) {
    out << "\nThe run would change nothing (nothing was saved)\n";
  } else {
    out << "\nWhat the run would change (nothing was saved):\n" << report;
  }
  return status;
}

}  // namespace tools
