// The pieces of wsctl dosbox --exec that DOS runs and leaves behind: the
// batch file that runs the line, the program that captures its output, and
// the reading of what it left (its output and its ERRORLEVEL, and whether
// DOS found its program).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ws::cmd::dosbox {

// Why --exec cannot run line; "" when it can. A control byte would end the
// line early or start another in the batch file that runs it.
std::string ExecLineRefusal(std::string_view line);

// The batch file that runs line in DOSBox: its console output (DOS's
// standard output and error) captured in OUT.TXT of drive unless capture is
// off, the line run through CALL so that a batch file comes back too, its
// ERRORLEVEL written to LEVEL.TXT. "IF ERRORLEVEL n" holds for n and above,
// so the last that holds names it. The line is taken as typed at DOS's
// prompt: its % signs are not expanded.
std::string ExecBatch(std::string_view line, char drive, bool capture);

// CAPTURE.COM (src/dos/capture.asm), which sends what its parent (DOSBox's
// shell) and the programs that it runs after write to their standard
// output and error into the file name (a DOS path, created or emptied).
std::string CaptureProgram(const std::string& name);

// The output of one line is taken whole, up to this many bytes.
inline constexpr std::size_t kExecOutputMax = 16 * 1024 * 1024;

// A file of DOS's, whole up to kExecOutputMax bytes; nullopt when it cannot
// be read. *cut tells that there was more.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, bool* cut = nullptr);

// DOS's CR LF line ends as LF.
std::string UnixLineEnds(std::string_view text);

// The ERRORLEVEL that the batch file wrote, 0 to 255; nullopt for anything
// else.
std::optional<int> LevelOf(std::string_view text);

// Whether all that line printed (output, as DOS wrote it) is DOS's message
// for a program it did not find, naming the line's first word, which is
// none of the commands of DOSBox's shell (ECHO could print the message
// itself).
bool NotFound(std::string_view line, std::string_view output);

}  // namespace ws::cmd::dosbox
