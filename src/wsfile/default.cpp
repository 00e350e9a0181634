#include "wsfile/default.h"

#include <cstdio>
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

}  // namespace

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

Status CreateDefaultFolders(const std::filesystem::path& baseFolder) {
  for (const std::string& folder : DefaultFolders()) {
    std::error_code error;
    std::filesystem::create_directories(baseFolder / folder, error);
    if (error) {
      return Status::Failure("cannot create " + (baseFolder / folder).string() + ": " +
                             error.message());
    }
  }
  for (const std::string& name : DefaultFiles()) {
    std::filesystem::path file = baseFolder / name;
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
      continue;
    }
    // Written through the C library: the C++ streams would bring their
    // locale start-up into every drivemap run.
    const std::string text =
        "Program file " + file.filename().string() + " of the default workstation.\r\n";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    const bool written =
        out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out == nullptr || std::fclose(out) != 0 || !written) {
      return Status::Failure("cannot write " + file.string());
    }
  }
  return {};
}

}  // namespace ws
