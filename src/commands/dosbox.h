// The workstation as DOS sees it, booted in DOSBox 0.74: a configuration
// whose [autoexec] section mounts the drives, sets their current
// directories and the environment, and makes the default drive current; and
// the command that runs DOSBox with it.
//
// The interface of the folder commands/dosbox: configuration.cpp builds the
// configuration (the export's rules), autoexec.cpp counts DOSBox's
// autoexec bytes, exec.cpp holds what --exec gives DOS and reads back,
// dos_prompt.cpp serves DRIVEMAP at the prompt of the DOS that runs, and
// commands.cpp the entry points; the child process runs through
// host/process.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/state.h"

namespace ws::cmd {

// What DOSBox 0.74 takes, as found by running it.
// The longest host path its mount takes: a longer one aborts DOSBox.
inline constexpr std::size_t kDosboxMountPathMax = 238;
// The bytes of [autoexec] that fit beside what DOSBox adds with its default
// settings; past them DOSBox stops with "Autoexec.bat file overflow". Each
// -c command takes its length and two more.
inline constexpr std::size_t kDosboxAutoexecRoom = 4063;
// The longest current directory DOSBox's CD takes, in characters from its
// first backslash (\DIR\SUB): a longer one leaves the drive at its root.
inline constexpr std::size_t kDosboxCurrentDirectoryMax = 79;
// A mounted folder is searched for links leading out of it up to this many
// entries and this depth (deeper than any DOS path reaches).
inline constexpr std::size_t kDosboxLinkWalkEntries = 20000;
inline constexpr int kDosboxLinkWalkDepth = 40;

struct DosboxConfiguration {
  std::string text;  // the configuration file
  // What DOSBox will not see as the workstation has it, one line each
  // (without the program's name): left out, or reachable only in DOSBox.
  std::vector<std::string> problems;
  // What DOSBox gives in its own way, said but not a problem: its own shell
  // for COMSPEC.
  std::vector<std::string> notices;
  // The bytes of [autoexec] as DOSBox counts them: each line that is not a
  // comment, and its line end.
  std::size_t autoexecBytes = 0;
  // The highest drive letter from D: to Y: that the workstation leaves
  // free (0 when none is): where wsctl dosbox --exec mounts its own folder.
  char spareDrive = 0;
  // With hold: descriptors on the folders mounted, which the mount lines
  // name as /proc/self/fd/N, so that DOSBox mounts the folders checked; open
  // until the last copy goes.
  std::shared_ptr<const std::vector<int>> held;
  // Each drive mounted: its letter, its host folder, its descriptor's index
  // in held (-1 without hold), and the directory CD makes current on it
  // (\DIR\SUB, "" at its root).
  struct Mount {
    char letter = 0;
    std::string host;
    int held = -1;
    std::string current;
  };
  std::vector<Mount> mounts;
  // The PATH that DOS gets ("Z:\" when the workstation has none).
  std::string path;
};

// The configuration of the workstation held in state (read from file, which
// the header names). With hold, for a run: each drive is mounted through a
// descriptor held on its folder (see held), its host path in a comment.
// With promptDrive, the drive of the DOS side's own folder (DRIVEMAP.COM)
// goes last in PATH, after DOSBox's Z:\; kPromptOnSpareDrive puts it on
// spareDrive.
inline constexpr char kPromptOnSpareDrive = '*';
DosboxConfiguration BuildDosboxConfiguration(const State& state, const std::filesystem::path& file,
                                             bool hold = false, char promptDrive = 0);

// The bytes DOSBox 0.74 adds to its autoexec for the arguments args of its
// command line, as it reads them: each -c command (the option in any case)
// its length and two; the [autoexec] lines of each -conf file and of
// -userconf's file; -securemode's line; and for a folder or file argument
// the lines DOSBox mounts and runs it with (the most any one argument adds:
// DOSBox takes one). folder is where relative names are looked for.
std::size_t DosboxArgumentBytes(const std::vector<std::string>& args,
                                const std::filesystem::path& folder);

// What DOSBox would not show of the workstation in state as it has it, one
// line each as the export says it: the configuration's problems, and an
// [autoexec] section too long for DOSBox to run. wsctl check says them too.
std::vector<std::string> DosboxProblems(const State& state, const std::filesystem::path& file);

// wsctl export dosbox [FILE] [--strict]: the configuration on out, the
// problems and notices on err; with strict a problem (not a notice) fails
// the command (status 1, nothing on out).
int ExportDosboxCommand(const std::optional<std::filesystem::path>& file, bool strict,
                        std::ostream& out, std::ostream& err);

// wsctl dosbox [FILE] [--strict] [--verbose] [-- ARGS...]: writes the
// configuration to a private temporary file, runs $DOSBOX (else dosbox on
// PATH) with -conf and that file followed by args, removes the file and
// returns DOSBox's exit status (128 + the signal when a signal ended it; 127
// when there is no DOSBox, 126 when it cannot be started). DRIVEMAP runs at
// DOS's prompt (see dosbox/dos_prompt.h). Quiet unless verbose: the
// configuration's notices and DOSBox's own output are said only with
// verbose, or what of them explains a failure. Without a display (none of
// DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER) a run with args goes headless,
// one without is refused (status 1).
int DosboxCommand(const std::optional<std::filesystem::path>& file, bool strict,
                  const std::vector<std::string>& args, std::ostream& err, bool verbose = false);

// What wsctl dosbox --exec runs, and how.
struct DosboxExec {
  std::string line;         // a DOS command line, as typed at DOS's prompt
  bool window = false;      // DOSBox's window, the output left in it; else SDL's dummy drivers
  int timeoutSeconds = 60;  // the longest wait for DOSBox to come back
  bool verbose = false;     // the configuration's notices and all DOSBox printed, on err
};
// The status of a line that DOSBox did not come back from in time, and of
// one whose ERRORLEVEL could not be read (DOSBox ended first).
inline constexpr int kExecTimedOut = 124;
inline constexpr int kExecNoLevel = 125;
// The status of a line whose program DOS did not find, as a shell's.
inline constexpr int kExecNotFound = 127;

// wsctl dosbox --exec LINE [FILE] [--window] [--timeout S] [--strict] [--
// ARGS...]: runs the DOS command line in DOSBox on the workstation, as
// DosboxCommand does, with a private folder of its own mounted on
// spareDrive; through CALL, so that a batch file comes back too; then ends
// DOSBox. The line's console output (DOS's standard output and error)
// goes to out, CR LF as LF (in the window instead with window). The
// status is the line's ERRORLEVEL; kExecTimedOut after the wait, DOSBox
// ended; kExecNoLevel when DOSBox ended before the line came back; 128 and
// the signal when a signal ended DOSBox; 127 and 126 as DosboxCommand, and
// kExecNotFound when DOS found no program for the line; 1 when nothing
// ran; 2 for a line that cannot be run.
int DosboxExecCommand(const std::optional<std::filesystem::path>& file, bool strict,
                      const DosboxExec& exec, const std::vector<std::string>& args,
                      std::ostream& out, std::ostream& err);

}  // namespace ws::cmd
