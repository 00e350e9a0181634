// A small emulated network for behaviour tests of the mapping engine and the
// report: DOS 5.0 with local drives A to C (C: backed by a folder with DOS),
// server SRV on connection 1 (SYS with PUBLIC, PUBLIC/UTIL, LOGIN; VOL1 with
// APPS, APPS/UTIL, HOME), server SRV2 on connection 2 (SYS with PUBLIC and
// DATA), a bindery that also knows FAR, which no connection reaches, and F:
// mapped to SRV/SYS:PUBLIC. PATH=C:\DOS. Tests change state before Start().
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "pc/workstation.h"
#include "state/state.h"
#include "support/scripted_machine.h"

namespace testing_support {

class MappingWorkstationTest : public ::testing::Test {
 protected:
  MappingWorkstationTest();
  ~MappingWorkstationTest() override;

  // Builds the PC from state and binds it for the system's calls.
  void Start();
  // Drops the PC and makes state the small network again, for the next case
  // of a table.
  void Reset();

  // Points letter at directory (VOLUME:DIR) through a new handle of the
  // given kind on connection slot, in state (before Start()).
  void MapInState(char letter, int slot, const std::string& directory,
                  ws::HandleKind kind = ws::HandleKind::kPermanent,
                  const std::string& fakeRoot = "");
  // Sets PATH in state (before Start()); the search drive vector follows it.
  void SetPathInState(const std::string& value);

  // The PC's state as it stands now.
  ws::State Now() const;
  // The value of PATH now, "<none>" when it is absent.
  std::string Path() const;
  // The search drive vector now, as letters.
  std::string Vector() const;
  // The drive now.
  ws::Drive Drive(char letter) const;
  // The handles connection slot keeps now.
  std::vector<ws::Handle> Handles(int slot) const;
  // The directory of drive letter now, "" when it has no handle.
  std::string DirectoryOf(char letter) const;

  std::filesystem::path folder;
  ws::State state;
  std::unique_ptr<ws::pc::Workstation> pc;

 private:
  std::unique_ptr<BoundScope> scope_;
};

}  // namespace testing_support
