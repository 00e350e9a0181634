#include "wsfile/default.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "state/model.h"

namespace ws {

namespace {

constexpr NetAddress kSrvAddress{0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr NetAddress kSrv2Address{0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr NetAddress kFarAddress{0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

std::vector<BinderyObject> DefaultBindery() {
  return {{"SRV", kSrvAddress, true}, {"SRV2", kSrv2Address, true}, {"FAR", kFarAddress, false}};
}

// Folders relative to the file's folder, and the files put in them.
const std::vector<std::string>& DefaultFolders() {
  static const std::vector<std::string> folders = {
      "drives/c/DOS",
      "servers/srv/sys/PUBLIC/UTIL",
      "servers/srv/sys/LOGIN",
      "servers/srv/sys/SYSTEM",
      "servers/srv/vol1/APPS/UTIL",
      "servers/srv/vol1/HOME",
      "servers/srv2/sys/PUBLIC",
      "servers/srv2/sys/DATA",
  };
  return folders;
}

const std::vector<std::string>& DefaultFiles() {
  static const std::vector<std::string> files = {
      "drives/c/COMMAND.COM",
      "drives/c/AUTOEXEC.BAT",
      "drives/c/DOS/EDIT.COM",
      "drives/c/DOS/FORMAT.COM",
      "drives/c/DOS/MEM.EXE",
      "drives/c/DOS/XCOPY.EXE",
      "servers/srv/sys/PUBLIC/MENU.EXE",
      "servers/srv/sys/PUBLIC/UTIL/DUMP.COM",
      "servers/srv/vol1/APPS/LEDGER.EXE",
      "servers/srv/vol1/APPS/UTIL/PACK.COM",
      "servers/srv2/sys/PUBLIC/REPORT.EXE",
  };
  return files;
}

bool Local(const std::string& relative) {
  return relative.rfind("drives/", 0) == 0;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// Where a file of relative lives as DOS names it: C:\DOS for
// drives/c/DOS/EDIT.COM, SRV\VOL1:APPS for servers/srv/vol1/APPS/LEDGER.EXE.
std::string DosLocation(std::string_view relative) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= relative.size();) {
    const std::size_t end = std::min(relative.find('/', at), relative.size());
    parts.emplace_back(relative.substr(at, end - at));
    at = end + 1;
  }
  parts.pop_back();  // the file's own name
  const bool local = parts.size() >= 2 && parts[0] == "drives";
  std::string where =
      local ? Upper(parts[1]) + ":\\" : Upper(parts.at(1)) + "\\" + Upper(parts.at(2)) + ":";
  for (std::size_t i = local ? 2 : 3; i < parts.size(); ++i) {
    where += (where.back() == '\\' || where.back() == ':' ? "" : "\\") + parts[i];
  }
  return where;
}

}  // namespace

std::string DosLineProgram(std::string_view line, std::uint8_t exitCode) {
  const std::string text = std::string(line) + "\r\n";
  constexpr std::size_t kCode = 18;  // the bytes before the text
  const auto size = static_cast<std::uint16_t>(text.size());
  const std::uint16_t at = 0x100 + kCode;
  const unsigned char code[kCode] = {
      0xB4,
      0x40,  // mov ah, 40h: write to a handle
      0xBB,
      0x01,
      0x00,  // mov bx, 1: the standard output
      0xB9,
      static_cast<unsigned char>(size & 0xFF),  // mov cx, the text's length
      static_cast<unsigned char>(size >> 8),    //
      0xBA,
      static_cast<unsigned char>(at & 0xFF),  // mov dx, the text's offset
      static_cast<unsigned char>(at >> 8),    //
      0xCD,
      0x21,  // int 21h
      0xB8,
      exitCode,
      0x4C,  // mov ax, 4Cxxh: end with exitCode
      0xCD,
      0x21,  // int 21h
  };
  return std::string(reinterpret_cast<const char*>(code), kCode) + text;
}

std::string DefaultFileContent(std::string_view relative) {
  const std::string name(relative.substr(relative.rfind('/') + 1));
  const std::string line = name + " on " + DosLocation(relative);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".BAT") {
    return "@ECHO OFF\r\nECHO " + line + "\r\n";
  }
  return DosLineProgram(line);
}

State DefaultState() {
  State state;
  state.dosMajor = 5;
  state.dosMinor = 0;
  state.defaultDrive = 'C';
  state.localDrives = 3;
  state.environmentParagraphs = 32;
  state.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"};
  state.drives['A' - 'A'].status = kStatusLocal;
  state.drives['B' - 'A'].status = kStatusLocal;
  Drive& c = state.drives['C' - 'A'];
  c.status = kStatusLocal;
  c.folder = "drives/c";
  Drive& f = state.drives['F' - 'A'];
  f.status = kStatusPermanent;
  f.connection = 1;
  f.handle = 1;
  state.connections = {
      {1, "SRV", {{1, "SYS:LOGIN", HandleKind::kPermanent, 'F'}}},
      {2, "SRV2", {}},
  };
  state.preferredConnection = 0;
  state.primaryConnection = 1;
  state.servers = {
      {"SRV",
       kSrvAddress,
       3,
       11,
       {{"SYS", "servers/srv/sys"}, {"VOL1", "servers/srv/vol1"}},
       DefaultBindery(),
       false},
      {"SRV2", kSrv2Address, 3, 12, {{"SYS", "servers/srv2/sys"}}, DefaultBindery(), false},
  };
  return state;
}

State EmptyState() {
  State state = DefaultState();
  state.drives['F' - 'A'] = Drive{};
  state.connections.clear();
  state.primaryConnection = 0;
  state.servers.clear();
  return state;
}

Status CreateDefaultFolders(const std::filesystem::path& baseFolder, bool servers) {
  for (const std::string& folder : DefaultFolders()) {
    if (!servers && !Local(folder)) {
      continue;
    }
    std::error_code error;
    std::filesystem::create_directories(baseFolder / folder, error);
    if (error) {
      return Status::Failure("cannot create " + (baseFolder / folder).string() + ": " +
                             error.message());
    }
  }
  for (const std::string& name : DefaultFiles()) {
    if (!servers && !Local(name)) {
      continue;
    }
    std::filesystem::path file = baseFolder / name;
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
      continue;
    }
    std::ofstream out(file, std::ios::binary);
    out << DefaultFileContent(name);
    out.close();
    if (!out) {
      return Status::Failure("cannot write " + file.string());
    }
  }
  return {};
}

}  // namespace ws
