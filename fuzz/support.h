// What the fuzz targets share: a failed check that libFuzzer reports as a
// crash, and a workstation whose host folders live in a temporary tree.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "state/state.h"

// Stops the run with the failed condition; libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace fuzz {

// A temporary folder that lives as long as the process.
inline const std::filesystem::path& TreeRoot() {
  static const std::filesystem::path root = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "drivemap-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(TreeRoot(), error);
    });
    return std::filesystem::canonical(pattern);
  }();
  return root;
}

inline void Folder(const std::string& relative) {
  std::filesystem::create_directories(TreeRoot() / relative);
}

inline void File(const std::string& relative) {
  std::filesystem::create_directories((TreeRoot() / relative).parent_path());
  std::ofstream(TreeRoot() / relative) << "x";
}

inline void Link(const std::string& relative, const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::create_symlink(target, TreeRoot() / relative, error);
}

// A workstation like the default one, its folders in the tree, with a
// folder outside every drive and volume and links that lead there:
// local A:, B: (no folder) and C: (folder c, current directory DOS, the
// default drive); SRV (SYS, VOL1) on connection 1, the primary, with F: on
// SYS:PUBLIC/UTIL; SRV2 (SYS) on connection 2 with H: on SYS:DATA.
inline ws::State StandardState() {
  for (const char* folder :
       {"c/DOS", "srv/sys/PUBLIC/UTIL", "srv/sys/LOGIN", "srv/vol1/APPS/UTIL", "srv/vol1/HOME",
        "srv2/sys/PUBLIC", "srv2/sys/DATA", "outside/SECRET"}) {
    Folder(folder);
  }
  File("c/DOS/EDIT.COM");
  File("outside/EVIL.COM");
  for (const char* root : {"c", "srv/sys"}) {
    Link(std::string(root) + "/OUT", TreeRoot() / "outside");
    Link(std::string(root) + "/IN", "PUBLIC");
    Link(std::string(root) + "/UP", "../..");
  }
  ws::State s;
  s.baseFolder = TreeRoot();
  s.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS;F:.", "PROMPT=$P$G"};
  s.drives[0].status = 0x80;
  s.drives[1].status = 0x80;
  s.drives[2] = ws::Drive{0x80, "c", "DOS", 0, 0, ""};
  s.drives[5] = ws::Drive{0x01, "", "", 1, 1, ""};
  s.drives[7] = ws::Drive{0x02, "", "", 2, 1, ""};
  const ws::NetAddress srv{0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0x01};
  const ws::NetAddress srv2{0, 0, 0, 0x0B, 0, 0, 0, 0, 0, 0x02};
  const ws::NetAddress far{0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0x03};
  s.servers.push_back(ws::Server{"SRV",
                                 srv,
                                 3,
                                 11,
                                 {{"SYS", "srv/sys"}, {"VOL1", "srv/vol1"}},
                                 {{"SRV", srv, true}, {"SRV2", srv2, true}, {"FAR", far, false}},
                                 false});
  s.servers.push_back(ws::Server{"SRV2",
                                 srv2,
                                 2,
                                 15,
                                 {{"SYS", "srv2/sys"}},
                                 {{"SRV", srv, true}, {"SRV2", srv2, true}},
                                 true});
  s.connections.push_back(
      ws::Connection{1, "SRV", {{1, "SYS:PUBLIC/UTIL", ws::HandleKind::kPermanent, 'F'}}});
  s.connections.push_back(
      ws::Connection{2, "SRV2", {{1, "SYS:DATA", ws::HandleKind::kTemporary, 'H'}}});
  s.searchDriveVector = {5};  // F:, as PATH lists it
  s.primaryConnection = 1;
  return s;
}

}  // namespace fuzz
