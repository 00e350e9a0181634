/*
 * Lists the changes kept in a workstation's history and puts an earlier state back. Both commands
 * work on the same list of entries, newest first, so the row number that the listing prints is the
 * count that undo takes. Undo picks the entry at that count, parses the state kept with it and
 * compares it with the current one before it saves, so a kept state that does not parse never
 * reaches the file. Both go on with a file that does not load, since its history can still be
 * read.
 */
#include "commands/history.h"

#include <time.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>

#include "commands/report.h"
#include "commands/show.h"
#include "wsfile/history.h"
#include "wsfile/store.h"
#include "wsfile/wsfile.h"

namespace ws::cmd {

namespace {

namespace fs = std::filesystem;

// Falls back to the bare number of the time value when the local time cannot be worked out or
// strftime returns 0, so a row still shows something for an odd time.
std::string WhenText(std::time_t when) {
  struct tm local {};
  char text[32];
  if (::localtime_r(&when, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
    return std::to_string(static_cast<long long>(when));
  }
  return text;
}

// Columns as a terminal counts them: one for each UTF-8 character.
std::size_t Width(std::string_view utf8) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a two-byte letter
  // such as é (C3 A9) counts once.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string RunText(const file::HistoryEntry& entry) {
  return CommandLineText(entry.program, entry.arguments);
}

}  // namespace

std::string CommandLineText(const std::string& program, const std::vector<std::string>& words) {
  std::string text = file::ShownHost(program);
  for (const std::string& word : words) {
    // An empty word has to be quoted, or it would vanish from the line. Bytes above 7Fh pass as
    // plain, so names in UTF-8 stay unquoted; the space and the control bytes do not.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte > 0x20 && byte != 0x7F &&
             std::string_view("\"'\\$`;&|<>()*?[]{}~#!").find(c) == std::string_view::npos;
    });
    text += ' ';
    if (plain) {
      text += file::ShownHost(word);
      continue;
    }
    std::string quoted;
    for (char c : word) {
      // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
      // escaped quote and opens them again: it's becomes 'it'\''s'.
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    text += '\'' + file::ShownHost(quoted) + '\'';
  }
  return text;
}

int HistoryCommand(const std::optional<fs::path>& file, std::ostream& out, std::ostream& err) {
  // The shared lock keeps writers out while the history is read; a file
  // that does not load has its history all the same: undo puts a state back.
  Result<file::WorkstationFile> opened = OpenForReading(file, true);
  if (!opened.ok()) {
    return Complain(err, opened.message());
  }
  // This complaint is a warning only: its return value is dropped and the listing goes on, so the
  // user can see what undo would put back.
  if (!opened.value().broken().empty()) {
    Complain(err, opened.value().broken() + "; " + ProgramName() +
                      " undo puts back the state before the newest change");
  }
  const fs::path& path = opened.value().path();
  Result<std::vector<file::HistoryEntry>> history = file::ReadHistory(path);
  if (!history.ok()) {
    return Complain(err, history.message());
  }
  if (history.value().empty()) {
    out << "No changes of " << file::ShownHost(path.string()) << " are in its history\n";
    return 0;
  }
  out << "Changes of " << file::ShownHost(path.string())
      << ", newest first (wsctl undo N undoes the first N):\n";
  // The runs are built in a first pass because the summary column can be placed only once the
  // widest run is known.
  std::vector<std::string> runs;
  std::size_t width = 0;
  for (const file::HistoryEntry& entry : history.value()) {
    runs.push_back(RunText(entry));
    width = std::max(width, Width(runs.back()));
  }
  const std::size_t numberWidth = std::to_string(history.value().size()).size();
  for (std::size_t i = 0; i < history.value().size(); ++i) {
    const file::HistoryEntry& entry = history.value()[i];
    std::string number = std::to_string(i + 1);
    // With 12 entries numberWidth is 2, so row 3 gets three spaces before its number and row 12
    // gets two. The second padding cannot go below zero, as width is the maximum over these same
    // runs.
    out << std::string(2 + numberWidth - number.size(), ' ') << number << "  "
        << WhenText(entry.when) << "  " << runs[i] << std::string(width - Width(runs[i]) + 2, ' ')
        << file::Shown(entry.summary) << "\n";
  }
  return 0;
}

int UndoCommand(int count, const std::optional<fs::path>& file, std::ostream& out,
                std::ostream& err) {
  const std::string left = "; the file is left as it was";
  // Checked before the file is located or opened; the casts of count to an unsigned type further
  // down rely on it being positive.
  if (count < 1) {
    return Complain(err, "undo: the number of changes to undo must be 1 or more" + left);
  }
  Result<fs::path> located = file::WorkstationFileOf(file);
  if (!located.ok()) {
    return Complain(err, located.message());
  }
  // A file that does not load is replaced all the same, and kept in the
  // history as the save keeps every file it replaces.
  Result<file::WorkstationFile> opened = file::WorkstationFile::Open(
      located.value(),
      {file::Access::kWrite, file::LockWaitFromEnvironment(), !file, nullptr, true});
  if (!opened.ok()) {
    return Complain(err, opened.message());
  }
  file::WorkstationFile& workstation = opened.value();
  const fs::path& path = workstation.path();
  // Read while the workstation is open for writing, so the entries counted here are still the
  // newest ones when the save comes.
  Result<std::vector<file::HistoryEntry>> history = file::ReadHistory(path);
  if (!history.ok()) {
    return Complain(err, history.message());
  }
  const std::size_t held = history.value().size();
  if (held < static_cast<std::size_t>(count)) {
    return Complain(err, "undo: the history of " + path.string() + " holds " +
                             (held == 0   ? std::string("no changes")
                              : held == 1 ? std::string("1 change")
                                          : std::to_string(held) + " changes") +
                             left);
  }
  // Each entry keeps the state from before its change, so undoing 3 changes needs only the entry
  // at index 2; the newer ones are not replayed.
  const file::HistoryEntry& oldest = history.value()[static_cast<std::size_t>(count) - 1];
  Result<std::string> text = file::ReadHistoryState(oldest);
  if (!text.ok()) {
    return Complain(err, "undo: " + text.message() + left);
  }
  Result<State> state = file::ParseWorkstation(text.value(), path.parent_path());
  if (!state.ok()) {
    return Complain(err, "undo: the state kept in " + oldest.state.string() +
                             " does not load: " + state.message() + left);
  }
  const std::string changes = count == 1 ? "1 change" : std::to_string(count) + " changes";
  const std::string change =
      WhenText(oldest.when) + "  " + RunText(oldest) + "  (" + file::Shown(oldest.summary) + ")";
  // A file that did not load has no state to compare with, so it is replaced in any case. With
  // equal states nothing is saved, which keeps an empty change out of the history.
  if (workstation.broken().empty() && state.value() == workstation.state()) {
    out << "The workstation is already as it was before\n  " << change << "\nNothing changed\n";
    return 0;
  }
  // The state is moved away here and must not be read after this call.
  Status saved =
      workstation.Save(std::move(state.value()), "undid " + changes + ", back to before " +
                                                     WhenText(oldest.when) + " " + RunText(oldest));
  if (!saved.ok()) {
    return Complain(err, saved.message());
  }
  out << "Undid " << changes << "; the workstation is as it was before\n  " << change << "\n"
      << "Files in the drives' and volumes' host folders are not part of the workstation: undo "
         "left them as they are\n"
      << "The undo is a change in the history too: wsctl undo takes it back\n";
  return 0;
}

}  // namespace ws::cmd
