// Placeholder until the emulator is built.
#include "ws/workstation.h"

namespace ws {

struct Workstation::Impl {};

Workstation::Workstation(State) : impl_(std::make_unique<Impl>()) {}
Workstation::~Workstation() = default;
void Workstation::Int21(seam::Registers& regs) { regs.carry = true; }
void Workstation::Fetch(std::uint16_t, std::uint16_t, void*, std::size_t) {}
void Workstation::Store(std::uint16_t, std::uint16_t, const void*, std::size_t) {}
seam::TransferArea Workstation::Transfer() { return {}; }
State Workstation::Snapshot() const { return {}; }
std::uint8_t Workstation::DefaultConnection() const { return 0; }

}  // namespace ws
