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

#include "fixtures/standard_state.h"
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

// The standard state (fixtures/standard_state.h) with its folders in the
// tree, and a folder outside every drive and volume with links that lead
// there (OUT in C: and SRV's SYS; IN and UP stay inside); C:'s current
// directory is DOS, F: is on SYS:PUBLIC/UTIL, PATH has F: as a search drive,
// SRV2's bindery is locked and H: is on a temporary handle of SRV2's SYS:DATA.
inline ws::State StandardState() {
  for (const std::string& folder : ws_fixture::StandardFolders()) {
    Folder(folder);
  }
  Folder("outside/SECRET");
  File("c/DOS/EDIT.COM");
  File("outside/EVIL.COM");
  for (const char* root : {"c", "srv/sys"}) {
    Link(std::string(root) + "/OUT", TreeRoot() / "outside");
    Link(std::string(root) + "/IN", "PUBLIC");
    Link(std::string(root) + "/UP", "../..");
  }
  ws::State s = ws_fixture::StandardState(TreeRoot());
  s.environment[1] = "PATH=C:\\DOS;F:.";
  s.drives['C' - 'A'].currentDirectory = "DOS";
  s.drives['H' - 'A'] = {.status = ws::kStatusTemporary, .connection = 2, .handle = 1};
  s.connections[0].handles[0].directory = "SYS:PUBLIC/UTIL";
  s.connections[1].handles = {
      {.number = 1, .directory = "SYS:DATA", .kind = ws::HandleKind::kTemporary, .drive = 'H'}};
  s.servers[1].binderyLocked = true;
  s.searchDriveVector = {'F' - 'A'};  // as PATH lists it
  return s;
}

}  // namespace fuzz
