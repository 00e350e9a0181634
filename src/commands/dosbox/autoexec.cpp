#include "commands/dosbox/autoexec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "state/names.h"

namespace ws::cmd {

namespace fs = std::filesystem;

namespace dosbox {

std::string Overflow(const DosboxConfiguration& configuration, std::size_t commandBytes) {
  const std::size_t bytes = configuration.autoexecBytes + commandBytes;
  if (bytes <= kDosboxAutoexecRoom) {
    return "";
  }
  return std::string(commandBytes == 0 ? "the [autoexec] section is "
                                       : "the [autoexec] section and the lines the DOSBox "
                                         "arguments add come to ") +
         std::to_string(bytes) + " bytes, more than the " + std::to_string(kDosboxAutoexecRoom) +
         " that DOSBox 0.74 runs";
}

}  // namespace dosbox

namespace {

// An autoexec line DOSBox adds: its text and CR LF.
constexpr std::size_t AddedLine(std::size_t length) {
  return length + 2;
}

// The bytes of the [autoexec] lines of a DOSBox configuration file, as DOSBox
// reads them: each line stripped of the blanks around it, and a line end;
// blank lines and those beginning with # or % are skipped. 0 when the file
// cannot be read (DOSBox reads nothing from it either).
std::size_t ConfigurationFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::size_t bytes = 0;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
      continue;
    }
    const std::string_view text =
        std::string_view(line).substr(first, line.find_last_not_of(" \t\r\n") + 1 - first);
    if (text.front() == '#' || text.front() == '%') {
      continue;
    }
    if (text.front() == '[') {
      const std::size_t close = text.find(']');
      inside = close != std::string_view::npos &&
               EqualIgnoringCase(text.substr(1, close - 1), "autoexec");
      continue;
    }
    if (inside) {
      bytes += text.size() + 1;
    }
  }
  return bytes;
}

// What DOSBox adds to its autoexec for arg taken as the folder or file to
// start with: MOUNT C "FOLDER" and C:, and for a file the line that runs it
// (CALL NAME and exit after -exit for a batch file, BOOT or IMGMOUNT for
// disk images, else NAME and exit). 0 when arg names nothing there.
std::size_t StartArgumentBytes(const std::string& arg, const fs::path& folder, bool exit) {
  constexpr std::size_t kLongest = 512;  // DOSBox skips longer arguments
  if (arg.size() > kLongest) {
    return 0;
  }
  const std::string here = folder.native() + "/";
  std::string path = arg;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    path = here + arg;
    if (::stat(path.c_str(), &info) != 0) {
      return 0;
    }
  }
  const std::size_t mount = AddedLine(std::string_view("MOUNT C \"\"").size()) + AddedLine(2);
  if (S_ISDIR(info.st_mode)) {
    return mount + path.size();
  }
  if (path.find('/') == std::string::npos) {
    path = here + path;
  }
  const std::size_t slash = path.rfind('/');
  const std::string parent = path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  if (::access(parent.c_str(), F_OK) != 0) {
    return 0;
  }
  const std::string upper = UpperAscii(name);
  const std::size_t exitLine = exit ? AddedLine(4) : 0;
  std::size_t run = 0;
  if (upper.find(".BAT") != std::string::npos) {
    run = AddedLine(5 + name.size()) + exitLine;  // CALL NAME
  } else if (upper.find(".IMG") != std::string::npos || upper.find(".IMA") != std::string::npos) {
    run = AddedLine(5 + name.size());  // BOOT NAME
  } else if (upper.find(".ISO") != std::string::npos || upper.find(".CUE") != std::string::npos) {
    run = AddedLine(std::string_view("IMGMOUNT D \"\" -t iso").size() + name.size());
  } else {
    run = AddedLine(name.size()) + exitLine;
  }
  return mount + parent.size() + run;
}

}  // namespace

std::size_t DosboxArgumentBytes(const std::vector<std::string>& args, const fs::path& folder) {
  bool exit = false;
  for (const std::string& arg : args) {
    exit = exit || EqualIgnoringCase(arg, "-exit");
  }
  std::size_t bytes = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool valued = i + 1 < args.size();
    if (EqualIgnoringCase(arg, "-c") && valued) {
      bytes += AddedLine(args[++i].size());
    } else if (EqualIgnoringCase(arg, "-conf") && valued) {
      bytes += ConfigurationFileBytes(args[++i]);
    } else if (EqualIgnoringCase(arg, "-userconf")) {
      if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        bytes += ConfigurationFileBytes(fs::path(home) / ".dosbox/dosbox-0.74-3.conf");
      }
    } else if (EqualIgnoringCase(arg, "-securemode")) {
      bytes += AddedLine(std::string_view("z:\\config.com -securemode").size());
    } else {
      start = std::max(start, StartArgumentBytes(arg, folder, exit));
    }
  }
  return bytes + start;
}

std::vector<std::string> DosboxProblems(const State& state, const fs::path& file) {
  const DosboxConfiguration configuration = BuildDosboxConfiguration(state, file);
  std::vector<std::string> problems = configuration.problems;
  if (std::string overflow = dosbox::Overflow(configuration, 0); !overflow.empty()) {
    problems.push_back(std::move(overflow));
  }
  return problems;
}

}  // namespace ws::cmd
