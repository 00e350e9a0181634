#include "wsfile/default.h"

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
  return {{.name = "SRV", .address = kSrvAddress, .byName = true},
          {.name = "SRV2", .address = kSrv2Address, .byName = true},
          {.name = "FAR", .address = kFarAddress}};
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
  State state{
      .dosMajor = 5,
      .dosMinor = 0,
      .defaultDrive = 'C',
      .localDrives = 3,
      .environmentParagraphs = 32,
      .environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"},
      .connections = {{.slot = 1,
                       .server = "SRV",
                       .handles = {{.number = 1,
                                    .directory = "SYS:LOGIN",
                                    .kind = HandleKind::kPermanent,
                                    .drive = 'F'}}},
                      {.slot = 2, .server = "SRV2"}},
      .preferredConnection = 0,
      .primaryConnection = 1,
      .servers = {{.name = "SRV",
                   .address = kSrvAddress,
                   .versionMajor = 3,
                   .versionMinor = 11,
                   .volumes = {{.name = "SYS", .folder = "servers/srv/sys"},
                               {.name = "VOL1", .folder = "servers/srv/vol1"}},
                   .bindery = DefaultBindery()},
                  {.name = "SRV2",
                   .address = kSrv2Address,
                   .versionMajor = 3,
                   .versionMinor = 12,
                   .volumes = {{.name = "SYS", .folder = "servers/srv2/sys"}},
                   .bindery = DefaultBindery()}},
  };
  state.drives['A' - 'A'] = {.status = kStatusLocal};
  state.drives['B' - 'A'] = {.status = kStatusLocal};
  state.drives['C' - 'A'] = {.status = kStatusLocal, .folder = "drives/c"};
  state.drives['F' - 'A'] = {.status = kStatusPermanent, .connection = 1, .handle = 1};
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
    std::ofstream out(file, std::ios::binary);
    out << "Program file " << file.filename().string() << " of the default workstation.\r\n";
    out.close();
    if (!out) {
      return Status::Failure("cannot write " + file.string());
    }
  }
  return {};
}

}  // namespace ws
