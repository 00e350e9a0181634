// A scripted shell for the search list: answers the drive status (E900h) from
// a table, hands out a stale search drive vector (E901h) and takes new ones
// (E902h), which tests read back from the recorded calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/scripted_machine.h"

namespace testing_support {

class SearchShell {
 public:
  static constexpr std::uint8_t kDefaultStatus = 0x01;  // mapped, permanent handle

  explicit SearchShell(ScriptedMachine& machine) : machine_(machine) {
    machine_.AllowAx(0xE900, [this](seam::Registers& r, ScriptedMachine&) {
      const auto found = status_.find(r.dl());
      const std::uint8_t status = found != status_.end() ? found->second : kDefaultStatus;
      r.ax = static_cast<std::uint16_t>((status << 8) | 0x07);
    });
    // A stale vector: nothing of it may survive a rebuild.
    machine_.AllowAx(0xE901, [](seam::Registers& r, ScriptedMachine& m) {
      m.Poke({r.ds, r.dx}, std::vector<std::uint8_t>(17, 0x0C));
    });
    machine_.AllowAx(0xE902, [](seam::Registers&, ScriptedMachine&) {});
  }

  // Status of a drive letter for E900h; others answer kDefaultStatus.
  void SetStatus(char letter, std::uint8_t status) {
    status_[static_cast<std::uint8_t>(letter - 'A')] = status;
  }

  // Number of vectors handed to the shell so far.
  int VectorsSet() const {
    int count = 0;
    for (const auto& call : machine_.calls()) {
      count += call.in.ax == 0xE902 ? 1 : 0;
    }
    return count;
  }

  // The bytes of the last E902h call's buffer, as the shell saw them at DS:DX.
  std::vector<std::uint8_t> LastVector() const {
    for (auto call = machine_.calls().rbegin(); call != machine_.calls().rend(); ++call) {
      if (call->in.ax != 0xE902) {
        continue;
      }
      for (const auto& stored : call->stores) {
        if (stored.at == seam::FarPtr{call->in.ds, call->in.dx}) {
          return stored.bytes;
        }
      }
      ADD_FAILURE() << "E902h without a buffer at DS:DX";
      return {};
    }
    ADD_FAILURE() << "no search drive vector was set";
    return {};
  }

  // An 18-byte vector of the given drive letters, FFh after them.
  static std::vector<std::uint8_t> Vector(const std::string& letters) {
    std::vector<std::uint8_t> vector(18, 0xFF);
    for (std::size_t i = 0; i < letters.size(); ++i) {
      vector[i] = static_cast<std::uint8_t>(letters[i] - 'A');
    }
    return vector;
  }

 private:
  ScriptedMachine& machine_;
  std::map<std::uint8_t, std::uint8_t> status_;
};

}  // namespace testing_support
