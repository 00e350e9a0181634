#include "pc/workstation.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pc/drives.h"
#include "pc/layout.h"
#include "pc/pc.h"
#include "state/model.h"

namespace ws::pc {

namespace {

constexpr bool kMovesDrives = true;

constexpr std::array kFunctions{
    Function{0x19, kAnySubfunction, DosGetDefaultDrive},       // DOS: default drive
    Function{0x30, kAnySubfunction, DosGetVersion},            // DOS: version
    Function{0x3B, kAnySubfunction, DosChangeDirectory},       // DOS: change directory
    Function{0x47, kAnySubfunction, DosGetCurrentDirectory},   // DOS: current directory
    Function{0xBA, kAnySubfunction, ShellEnvironmentSegment},  // shell: environment segment
    Function{0xDB, kAnySubfunction, ShellLocalDrives},         // shell: number of local drives
    // server: directory requests
    Function{0xE2, kAnySubfunction, ServerDirectoryRequest, kMovesDrives},
    Function{0xE3, kAnySubfunction, ServerConnectionRequest},  // server: server and bindery
    Function{0xE9, 0x00, ShellDriveInformation},               // shell: drive status, handle
    Function{0xE9, 0x01, ShellGetSearchVector},                // shell: get search drives
    Function{0xE9, 0x02, ShellSetSearchVector},                // shell: set search drives
    Function{0xE9, 0x05, ShellMapFakeRoot, kMovesDrives},      // shell: map a fake root
    Function{0xE9, 0x06, ShellDeleteFakeRoot, kMovesDrives},   // shell: drop fake root handles
    Function{0xEF, 0x02, ShellDriveTable},                     // shell: drive connection table
    Function{0xEF, 0x03, ShellConnectionTable},                // shell: connection table
    Function{0xEF, 0x04, ShellServerNameTable},                // shell: server name table
    Function{0xF0, 0x00, ShellSetPreferred},                   // shell: set preferred connection
    Function{0xF0, 0x01, ShellGetPreferred},                   // shell: get preferred connection
    Function{0xF0, 0x02, ShellGetDefault},                     // shell: get default connection
    Function{0xF0, 0x04, ShellSetPrimary},                     // shell: set primary connection
    Function{0xF0, 0x05, ShellGetPrimary},                     // shell: get primary connection
};

}  // namespace

std::span<const Function> Functions() {
  return kFunctions;
}

namespace {

// Which function serves each AX value, as its place in kFunctions
// (kFunctions.size() for none): looked up on every call. The first entry in
// kFunctions that matches AH and AL wins.
constexpr std::array<std::uint8_t, 0x10000> kFunctionOf = [] {
  std::array<std::uint8_t, 0x10000> of{};
  of.fill(static_cast<std::uint8_t>(kFunctions.size()));
  for (std::size_t i = kFunctions.size(); i-- > 0;) {
    const Function& f = kFunctions[i];
    for (int al = 0; al < 0x100; ++al) {
      if (f.al == kAnySubfunction || f.al == al) {
        of[static_cast<std::size_t>(f.ah) << 8 | static_cast<std::size_t>(al)] =
            static_cast<std::uint8_t>(i);
      }
    }
  }
  return of;
}();
static_assert(kFunctions.size() < 256);

const Function* FindFunction(const seam::Registers& regs) {
  const std::size_t i = kFunctionOf[regs.ax];
  return i < kFunctions.size() ? &kFunctions[i] : nullptr;
}

void WriteArenaHeader(Memory& memory, std::uint16_t segment, char signature, std::uint16_t owner,
                      std::uint16_t paragraphs) {
  const seam::FarPtr header{segment, 0};
  std::array<std::uint8_t, layout::kArenaHeaderSize> zero{};
  memory.Store(header, zero.data(), zero.size());
  memory.SetByte(Advance(header, layout::kArenaSignature), static_cast<std::uint8_t>(signature));
  memory.SetWord(Advance(header, layout::kArenaOwner), owner);
  memory.SetWord(Advance(header, layout::kArenaSizeParagraphs), paragraphs);
}

// The connection table and the server name table: a PC's connections and
// servers never change while it runs, so LayOut writes these once.
void WriteConnectionTables(Pc& pc) {
  using namespace layout;
  static_assert(kServerNameTable.segment == kConnectionTable.segment &&
                kServerNameTable.offset ==
                    kConnectionTable.offset + kConnectionEntries * kConnectionEntrySize);
  static_assert(kConnectionEntries == kConnectionSlots && kServerNameEntries == kConnectionSlots);
  constexpr std::size_t kNamesAt = kServerNameTable.offset - kConnectionTable.offset;
  std::array<std::uint8_t, kNamesAt + kServerNameEntries * kServerNameEntrySize> image{};
  const State& state = pc.state;
  for (const Connection& c : state.connections) {
    if (c.slot < 1 || c.slot > kConnectionSlots) {
      continue;
    }
    const std::size_t k = c.slot - 1u;
    std::uint8_t* entry = image.data() + k * kConnectionEntrySize;
    entry[kConnectionInUse] = 0xFF;
    if (const Server* server = FindServer(state, c.server)) {
      std::copy(server->address.begin(), server->address.end(), entry + kConnectionAddress);
      const std::size_t length = std::min(server->name.size(), kServerNameEntrySize - 1);
      std::copy_n(server->name.begin(), length,
                  image.begin() + static_cast<std::ptrdiff_t>(kNamesAt + k * kServerNameEntrySize));
    }
    entry[kConnectionSocket] = 0x04;
    entry[kConnectionSocket + 1] = 0x51;
  }
  pc.memory.Store(kConnectionTable, image.data(), image.size());
}

}  // namespace

void LayOut(Pc& pc) {
  const std::uint16_t paragraphs = pc.state.environmentParagraphs;
  const std::uint16_t segment = layout::kEnvironmentSegment;
  WriteArenaHeader(pc.memory, static_cast<std::uint16_t>(segment - 1), 'M', layout::kShellPsp,
                   paragraphs);
  std::size_t at = 0;
  for (const std::string& entry : pc.state.environment) {
    pc.memory.Store({segment, static_cast<std::uint16_t>(at)}, entry.c_str(), entry.size() + 1);
    at += entry.size() + 1;
  }
  pc.memory.SetByte({segment, static_cast<std::uint16_t>(at)}, 0);
  // The running program's block follows, up to the top of conventional
  // memory; the transfer area lies in it.
  const auto program = static_cast<std::uint16_t>(segment + paragraphs);
  WriteArenaHeader(pc.memory, program, 'Z', static_cast<std::uint16_t>(program + 1),
                   static_cast<std::uint16_t>(layout::kTopOfMemory - program - 1));
  WriteConnectionTables(pc);
  SyncTables(pc);
}

void SyncTables(Pc& pc) {
  std::array<std::uint8_t, layout::kDriveTableEntries> table{};
  for (std::size_t d = 0; d < table.size() && d < kLetters; ++d) {
    if ((pc.state.drives[d].status & kStatusNetwork) != 0) {
      table[d] = pc.state.drives[d].connection;
    }
  }
  pc.memory.Store(layout::kDriveTable, table.data(), table.size());
}

std::vector<std::string> ReadEnvironment(const Pc& pc) {
  const std::size_t size = pc.state.environmentParagraphs * 16u;
  const std::vector<std::uint8_t> block = pc.memory.Bytes({layout::kEnvironmentSegment, 0}, size);
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (at < size && block[at] != 0) {
    std::size_t end = at;
    while (end < size && block[end] != 0) {
      ++end;
    }
    if (end == size) {
      break;  // not terminated inside the block: no entry
    }
    entries.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(at),
                         block.begin() + static_cast<std::ptrdiff_t>(end));
    at = end + 1;
  }
  return entries;
}

namespace {

bool EnvironmentFits(const State& state) {
  if (state.environmentParagraphs < 1 || state.environmentParagraphs > kMaxEnvironmentParagraphs) {
    return false;
  }
  std::size_t needed = 1;  // the empty entry that ends the list
  for (const std::string& entry : state.environment) {
    needed += entry.size() + 1;
  }
  return needed <= state.environmentParagraphs * 16u;
}

}  // namespace

struct Workstation::Impl {
  Pc pc;
};

Workstation::Workstation(State state) : impl_(std::make_unique<Impl>()) {
  // The file's check is the one check of a state, and every state that
  // reaches here passed it (loaded, edited or built by a test that checked
  // it). What memory could not hold is refused here too, so that no state
  // ever writes past the environment's block.
  if (!EnvironmentFits(state)) {
    throw std::invalid_argument("workstation state: the environment does not fit its block");
  }
  impl_->pc.state = std::move(state);
  LayOut(impl_->pc);
}

Workstation::~Workstation() = default;

void Workstation::Int21(seam::Registers& regs) {
  regs.carry = false;
  const Function* function = FindFunction(regs);
  if (function == nullptr) {
    regs.carry = true;
    regs.set_al(kDosInvalidFunction);
    return;
  }
  function->handler(impl_->pc, regs);
  if (function->movesDrives) {
    SyncTables(impl_->pc);
  }
}

void Workstation::Fetch(std::uint16_t segment, std::uint16_t offset, void* buffer,
                        std::size_t count) {
  impl_->pc.memory.Fetch({segment, offset}, buffer, count);
}

void Workstation::Store(std::uint16_t segment, std::uint16_t offset, const void* buffer,
                        std::size_t count) {
  impl_->pc.memory.Store({segment, offset}, buffer, count);
}

seam::TransferArea Workstation::Transfer() {
  return seam::TransferArea{layout::kTransfer, layout::kTransferSize};
}

State Workstation::Snapshot() const {
  State state = impl_->pc.state;
  state.environment = ReadEnvironment(impl_->pc);
  return state;
}

State Workstation::TakeState() {
  std::vector<std::string> environment = ReadEnvironment(impl_->pc);
  State state = std::move(impl_->pc.state);
  state.environment = std::move(environment);
  return state;
}

std::uint8_t Workstation::DefaultConnection() const {
  return DefaultConnectionOf(impl_->pc.state);
}

}  // namespace ws::pc
