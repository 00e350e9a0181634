// An emulated workstation for the micro-benchmarks: the built-in default
// workstation with its host folders in a fresh temporary folder, built in
// memory (no workstation file, no lock) and bound as the system's machine.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "pc/workstation.h"
#include "state/state.h"
#include "system/shell/bound_machine.h"
#include "wsfile/default.h"

namespace bench {

// The default workstation with an environment block of blockBytes bytes
// (a multiple of 16): COMSPEC and PROMPT, filler variables up to 64 bytes
// short of the block's end, and PATH last with pathValue, so that every
// lookup of PATH walks the whole list.
inline ws::State DefaultWith(std::size_t blockBytes, const std::string& pathValue) {
  ws::State state = ws::file::DefaultState();
  state.environmentParagraphs = static_cast<std::uint16_t>(blockBytes / 16);
  state.environment = {"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G"};
  std::size_t used = 1;  // the list's final NUL
  for (const std::string& entry : state.environment) {
    used += entry.size() + 1;
  }
  const std::string path = "PATH=" + pathValue;
  const std::size_t keep = 64 + path.size() + 1;
  for (int n = 0; used + 32 + keep <= blockBytes; ++n) {
    std::string entry = "VAR" + std::to_string(n) + "=";
    entry.resize(31, 'x');
    state.environment.push_back(entry);
    used += entry.size() + 1;
  }
  if (used + path.size() + 1 > blockBytes) {
    throw std::invalid_argument("PATH does not fit the block");
  }
  state.environment.push_back(path);
  return state;
}

// A temporary host folder with the default workstation's folders, and a
// workstation built over it, bound for the system's calls while it lives.
class Workstation {
 public:
  explicit Workstation(ws::State state) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "drivemap-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary folder");
    }
    folder_ = pattern;
    if (!ws::file::CreateDefaultFolders(folder_).ok()) {
      throw std::runtime_error("cannot create the default folders");
    }
    state.baseFolder = folder_;
    pc_ = std::make_unique<ws::pc::Workstation>(std::move(state));
    drivemap::BindMachine(pc_.get());
  }
  explicit Workstation(std::size_t blockBytes = 512, const std::string& path = "C:\\DOS")
      : Workstation(DefaultWith(blockBytes, path)) {}
  ~Workstation() {
    drivemap::BindMachine(nullptr);
    pc_.reset();
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  ws::pc::Workstation& pc() { return *pc_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<ws::pc::Workstation> pc_;
};

}  // namespace bench
