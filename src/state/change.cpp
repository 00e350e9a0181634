/*
 * Compares two workstation states and puts their differences into words, changing neither.
 * DriveTarget describes one drive in a short text that both the summary and the report use.
 * ChangeSummary gathers short parts in a fixed order and joins them into one line. ChangeReport
 * writes indented blocks of before and after, then levels those blocks' subjects in copies of the
 * states and hands the copies to ChangeSummary for whatever remains. A new kind of difference
 * needs either its own block, levelled in the copies, or its own part in the summary.
 */
#include "state/change.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "state/model.h"
#include "state/names.h"

namespace ws {

namespace {

// The search drive vector as drive names, empty as the given word.
std::string SearchDrives(const State& state, const char* empty) {
  if (state.searchDriveVector.empty()) {
    // The word depends on the caller: the summary says "none" and the report "empty", both for a
    // vector without drives.
    return empty;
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

// The environment without its first PATH, which changes report apart.
std::vector<std::string> OtherVariables(const State& state) {
  std::vector<std::string> others;
  bool path = false;
  for (const std::string& variable : state.environment) {
    // Only the first entry that begins with PATH= is dropped, the same one PathVariable reads.
    // PATH=A, TEMP=B, PATH=C gives TEMP=B, PATH=C, so a later PATH counts among the other
    // variables.
    if (!path && variable.rfind("PATH=", 0) == 0) {
      path = true;
    } else {
      others.push_back(variable);
    }
  }
  return others;
}

// Two rows, "before" and "after", their first columns aligned.
void BeforeAfter(std::string& out, const std::string& before, const std::string& after,
                 const std::string& beforeMore = {}, const std::string& afterMore = {}) {
  // Taking the longer text keeps the subtraction in row from wrapping below zero. With "free" (4)
  // above "SRV/SYS:PUBLIC" (14), the first row gets 14 - 4 + 2 = 12 spaces and the second 2, so
  // the second columns line up.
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

// Tells an absent PATH from one set to nothing: PathVariable gives nullopt for the first and an
// empty view for the second.
std::string PathText(const State& state, const ReportWords& words) {
  const std::optional<std::string_view> path = PathVariable(state);
  if (!path) {
    return "not set";
  }
  return path->empty() ? "(empty)" : words.shown(*path);
}

std::string HandleText(const Connection& connection, const Handle& handle,
                       const ReportWords& words) {
  std::string text = std::to_string(handle.number) + " on connection " +
                     std::to_string(connection.slot) + " (" + words.shown(connection.server) +
                     "): " + words.shown(handle.directory) + ", " +
                     (handle.kind == HandleKind::kPermanent ? "permanent" : "temporary");
  // The handle keeps a letter, not an index, so LetterName takes it directly; 0 leaves the phrase
  // out.
  if (handle.drive != 0) {
    text += ", for " + LetterName(handle.drive);
  }
  return text;
}

// The handles of from that to does not hold (by number, or held for
// something else), one line each under label.
void HandlesGone(std::string& lines, const char* label, const State& from, const State& to,
                 const ReportWords& words) {
  for (const Connection& connection : from.connections) {
    const Connection* other = FindConnection(to, connection.slot);
    // The slot number alone does not identify a connection. When another server holds the slot in
    // the other state, all handles under it count as gone, whatever their numbers.
    const bool same = other != nullptr && other->server == connection.server;
    for (const Handle& handle : connection.handles) {
      const Handle* kept = same ? FindHandle(*other, handle.number) : nullptr;
      // A handle with the same number but other contents is listed too. ChangeReport runs this in
      // both directions, so such a handle shows as allocated with its new contents and as freed
      // with its old ones.
      if (kept == nullptr || !(*kept == handle)) {
        lines += std::string("    ") + label + HandleText(connection, handle, words) + "\n";
      }
    }
  }
}

// Goes by slot and server together. A slot 2 that passes from SRV1 to SRV2 appears in both of
// ChangeReport's calls: allocated with SRV2 and freed with SRV1.
void ConnectionsGone(std::string& lines, const char* label, const State& from, const State& to,
                     const ReportWords& words) {
  for (const Connection& connection : from.connections) {
    const Connection* other = FindConnection(to, connection.slot);
    if (other == nullptr || other->server != connection.server) {
      lines += std::string("    ") + label + std::to_string(connection.slot) + " (" +
               words.shown(connection.server) + ")\n";
    }
  }
}

}  // namespace

// The index is not checked here, so callers must keep drive within state.drives.
std::string DriveTarget(const State& state, std::size_t drive) {
  const Drive& d = state.drives[drive];
  if (d.status == 0) {
    return "free";
  }
  // Either network bit is enough: a status of 0x81 is described by its connection, not as local.
  if ((d.status & kStatusNetwork) == 0) {
    return d.folder.empty() ? "local" : "local " + d.folder;
  }
  const Connection* connection = FindConnection(state, d.connection);
  // A connection or handle that is gone still yields text, by number. Without the connection its
  // handle cannot be looked up either, so both halves turn into numbers, as in "connection
  // 3/handle 5".
  const Handle* handle = connection == nullptr ? nullptr : FindHandle(*connection, d.handle);
  std::string text =
      connection == nullptr ? "connection " + std::to_string(d.connection) : connection->server;
  text += "/" + (handle == nullptr ? "handle " + std::to_string(d.handle) : handle->directory);
  if (!d.fakeRoot.empty()) {
    text += " (fake root " + d.fakeRoot + ")";
  }
  return text;
}

std::string ChangeSummary(const State& before, const State& after,
                          std::optional<bool> sameServers) {
  std::vector<std::string> parts;
  std::vector<std::string> drives;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    if (before.drives[i] == after.drives[i]) {
      continue;
    }
    const std::string target = DriveTarget(after, i);
    // Only status 0 gives exactly this word: local texts begin with "local" and network texts
    // contain a '/'. The word must stay the same here and in DriveTarget.
    if (target == "free") {
      drives.push_back(DriveName(i) + " deleted");
    } else if ((after.drives[i].status & kStatusNetwork) == 0) {
      drives.push_back(DriveName(i) + " " + target);
    } else {
      drives.push_back(DriveName(i) + "=" + target);
    }
  }
  constexpr std::size_t kDrivesNamed = 3;
  // One drive over the limit is still named, so the count is never 1. Four changed drives are all
  // listed; five become three names and "and 2 more drives". The count is taken before resize cuts
  // the list.
  if (drives.size() > kDrivesNamed + 1) {
    const std::size_t more = drives.size() - kDrivesNamed;
    drives.resize(kDrivesNamed);
    drives.push_back("and " + std::to_string(more) + " more drives");
  }
  std::string named;
  for (const std::string& drive : drives) {
    named += (named.empty() ? "" : ", ") + drive;
  }
  if (!named.empty()) {
    parts.push_back(named);
  }
  if (PathVariable(before) != PathVariable(after)) {
    parts.push_back("PATH changed");
  }
  if (before.searchDriveVector != after.searchDriveVector) {
    parts.push_back("search drives " + SearchDrives(after, "none"));
  }
  if (OtherVariables(before) != OtherVariables(after)) {
    parts.push_back("environment changed");
  }
  for (const Connection& connection : after.connections) {
    const Connection* was = FindConnection(before, connection.slot);
    if (was == nullptr || was->server != connection.server) {
      parts.push_back("connection " + std::to_string(connection.slot) + " to " + connection.server);
    }
  }
  // Looks only for slots no longer in use. A slot that went to another server was named by the
  // loop above with its new server, so it is not also called ended.
  for (const Connection& connection : before.connections) {
    if (FindConnection(after, connection.slot) == nullptr) {
      parts.push_back("connection " + std::to_string(connection.slot) + " ended");
    }
  }
  if (before.preferredConnection != after.preferredConnection) {
    parts.push_back("preferred connection " + std::to_string(after.preferredConnection));
  }
  if (before.primaryConnection != after.primaryConnection) {
    parts.push_back("primary connection " + std::to_string(after.primaryConnection));
  }
  if (before.defaultDrive != after.defaultDrive) {
    parts.push_back("default drive " + LetterName(after.defaultDrive));
  }
  if (!sameServers.value_or(before.servers == after.servers)) {
    parts.push_back("servers changed");
  }
  // Without any part the whole states decide, so the line is never empty: a difference that none
  // of the checks above names becomes "DOS changed".
  if (parts.empty()) {
    parts.push_back(before == after ? "no change" : "DOS changed");
  }
  std::string text;
  for (const std::string& part : parts) {
    text += (text.empty() ? "" : "; ") + part;
  }
  return text;
}

// Both functions in words must be set before a report on differing states, since calling an empty
// std::function throws std::bad_function_call.
std::string ChangeReport(const State& before, const State& after, const ReportWords& words) {
  if (before == after) {
    return "";
  }
  std::string out;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLetters); ++i) {
    if (before.drives[i] == after.drives[i]) {
      continue;
    }
    out += "  Drive " + DriveName(i) + "\n";
    // The targets pass through words.shown, while the text from driveMore is printed as it comes.
    BeforeAfter(out, words.shown(DriveTarget(before, i)), words.shown(DriveTarget(after, i)),
                words.driveMore(before, i), words.driveMore(after, i));
  }
  if (PathVariable(before) != PathVariable(after)) {
    out += "  PATH\n";
    BeforeAfter(out, PathText(before, words), PathText(after, words));
  }
  if (before.searchDriveVector != after.searchDriveVector) {
    out += "  Search drive vector\n";
    BeforeAfter(out, SearchDrives(before, "empty"), SearchDrives(after, "empty"));
  }
  std::string connections;
  // Swapping the states turns "gone" into "new": what after holds and before lacks was allocated.
  ConnectionsGone(connections, "allocated  ", after, before, words);
  ConnectionsGone(connections, "freed      ", before, after, words);
  if (!connections.empty()) {
    out += "  Connections\n" + connections;
  }
  std::string handles;
  HandlesGone(handles, "allocated  ", after, before, words);
  HandlesGone(handles, "freed      ", before, after, words);
  if (!handles.empty()) {
    out += "  Directory handles\n" + handles;
  }
  // Whatever else differs, in the summary's words: the two states with all
  // of the above made equal.
  State restBefore = before;
  State restAfter = after;
  restAfter.drives = restBefore.drives;
  restAfter.searchDriveVector = restBefore.searchDriveVector;
  restAfter.connections = restBefore.connections;
  // The first PATH already has its block, so it is taken out of both copies. A changed TEMP stays
  // in and comes out as "environment changed".
  restBefore.environment = OtherVariables(before);
  restAfter.environment = OtherVariables(after);
  // Skipping equal copies keeps a line reading "Also: no change" out of the report.
  if (restBefore != restAfter) {
    out += "  Also: " + words.shown(ChangeSummary(restBefore, restAfter)) + "\n";
  }
  return out;
}

}  // namespace ws
