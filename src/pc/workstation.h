// The emulated PC: 1 MiB of real-mode memory, DOS, the resident network shell
// and the file servers behind it, reached through the seam.
#pragma once

#include <memory>

#include "seam/machine.h"
#include "state/state.h"

namespace ws::pc {

class Workstation final : public seam::Machine {
 public:
  // Builds the PC from a state that the workstation file's check
  // (ValidateState) accepts: loading and every edit apply it. Host folders
  // are resolved against state.baseFolder. Throws std::invalid_argument
  // ("workstation state: ...") for an environment that its block cannot
  // hold.
  explicit Workstation(State state);
  ~Workstation() override;
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  void Int21(seam::Registers& regs) override;
  void Fetch(std::uint16_t segment, std::uint16_t offset, void* buffer, std::size_t count) override;
  void Store(std::uint16_t segment, std::uint16_t offset, const void* buffer,
             std::size_t count) override;
  seam::TransferArea Transfer() override;

  // The state as it stands now, environment read back from memory.
  State Snapshot() const;
  // Snapshot's state, moved out of the PC instead of copied: the PC's last
  // use (it holds no state after it, and may only be destroyed).
  State TakeState();

  // The shell's default connection, 0 for none.
  std::uint8_t DefaultConnection() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ws::pc
