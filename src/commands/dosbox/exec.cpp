/*
 * Turns one DOS command line into a batch file and a capture program for DOSBox, and reads back
 * what they leave. ExecLineRefusal has to pass the line before ExecBatch gets it, because
 * ExecBatch writes it in unchecked. Afterwards ReadSmallFile fetches the bytes, LevelOf reads the
 * status and NotFound judges the output. NotFound compares CR LF line ends, so UnixLineEnds may be
 * applied only after it.
 */
#include "commands/dosbox/exec.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <system_error>

#include "commands/dosbox/text.h"
#include "dos/capture.h"
#include "host/descriptor.h"
#include "host/io.h"
#include "state/names.h"

namespace ws::cmd::dosbox {

namespace {

// The longest line of a batch file that DOSBox 0.74's shell reads whole:
// its bytes before the CR LF (measured: one more loses the line's last
// byte, two more its last two).
constexpr std::size_t kBatchLineMax = 4094;
// What ExecBatch writes before the line on its line.
constexpr std::string_view kCallPrefix = "@CALL ";

}  // namespace

std::string ExecLineRefusal(std::string_view line) {
  if (line.find_first_not_of(' ') == std::string_view::npos) {
    return "give a DOS command line";
  }
  if (HasControlByte(line) || line.find('\x7F') != std::string_view::npos) {
    return "a DOS command line holds no control byte";
  }
  // The limit counts the line as ExecBatch writes it: the six bytes of "@CALL " and each %
  // doubled. That leaves 4088 bytes, so 4088 letters pass, while 4087 letters and one % come to
  // 4089 and are refused.
  if (kCallPrefix.size() + ProtectPercent(line, 1).size() > kBatchLineMax) {
    return "longer than the " + std::to_string(kBatchLineMax - kCallPrefix.size()) +
           " bytes DOSBox's shell reads" +
           (line.find('%') != std::string_view::npos ? ", each % counting twice" : "");
  }
  return "";
}

std::string ExecBatch(std::string_view line, char drive, bool capture) {
  const std::string at = std::string(1, drive) + ":\\";
  std::string batch = "@ECHO OFF\r\n";
  if (capture) {
    batch += "@" + at + "CAPTURE\r\n";
  }
  batch += std::string(kCallPrefix) + ProtectPercent(line, 1) + "\r\n@SET WSCTL_EL=0\r\n";
  // Counts upwards because a status of 3 satisfies the tests for 1, 2 and 3, and the last SET to
  // run must be the right one. With a status of 0 no test holds and the 0 set before the loop
  // stays.
  for (int level = 1; level <= 255; ++level) {
    batch += "@IF ERRORLEVEL " + std::to_string(level) + " SET WSCTL_EL=" + std::to_string(level) +
             "\r\n";
  }
  return batch + "@ECHO %WSCTL_EL%>" + at + "LEVEL.TXT\r\n";
}

std::string CaptureProgram(const std::string& name) {
  // The program reads the name right after its code (at its label name).
  return std::string(reinterpret_cast<const char*>(dos::kCapture), sizeof dos::kCapture) + name +
         std::string(1, '\0');
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, bool* cut) {
  const host::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.ok()) {
    return std::nullopt;
  }
  std::string text;
  if (!host::ReadWhole(host::RealFileOps(), fd.get(), kExecOutputMax, text) && errno == EFBIG) {
    text.resize(kExecOutputMax);
    if (cut != nullptr) {
      *cut = true;
    }
  }
  return text;
}

std::string UnixLineEnds(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only directly before an LF; a CR anywhere else is output and stays.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<int> LevelOf(std::string_view text) {
  int level = 0;
  const auto end = text.find_first_of("\r\n");
  const std::string_view digits = text.substr(0, end);
  auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), level);
  // The number must fill the whole first line: 3 with a CR LF gives 3, while an empty file, "3 "
  // and "256" give nullopt.
  if (digits.empty() || error != std::errc() || at != digits.data() + digits.size() || level < 0 ||
      level > 255) {
    return std::nullopt;
  }
  return level;
}

bool NotFound(std::string_view line, std::string_view output) {
  static constexpr std::string_view kShellCommands[] = {
      "ATTRIB", "CALL",     "CD",    "CHDIR", "CHOICE", "CLS",   "COPY", "DEL",
      "DELETE", "DIR",      "ECHO",  "ERASE", "EXIT",   "GOTO",  "HELP", "IF",
      "LH",     "LOADHIGH", "MD",    "MKDIR", "PATH",   "PAUSE", "RD",   "REM",
      "REN",    "RENAME",   "RMDIR", "SET",   "SHIFT",  "SUBST", "TYPE", "VER"};
  const std::size_t start = line.find_first_not_of(' ');
  const std::string_view rest = line.substr(start == std::string_view::npos ? line.size() : start);
  const std::string_view word = rest.substr(0, rest.find(' '));
  // For the line "foo /x" this is "Illegal command: foo." and CR LF. Output with anything before
  // or after it differs in size, so the program counts as found.
  const std::string expected = "Illegal command: " + std::string(word) + ".\r\n";
  const std::string upper = UpperAscii(word);
  return !word.empty() && output.size() == expected.size() &&
         UpperAscii(output) == UpperAscii(expected) &&
         std::find(std::begin(kShellCommands), std::end(kShellCommands), upper) ==
             std::end(kShellCommands);
}

}  // namespace ws::cmd::dosbox
