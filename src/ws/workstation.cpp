/*
 * Serves INT 21h calls on a modelled PC whose state and memory sit side by side in one Pc.
 * Construction takes over a State, and LayOut checks it before writing the environment block, its
 * arena headers and the tables into memory. Int21 picks a handler by AH and AL, runs it on the Pc
 * and then rewrites the tables from the state, so for them the state leads and memory follows. For
 * the environment it is the other way round: once laid out it is read back from memory, which is
 * where Snapshot takes it from.
 */
#include "ws/workstation.h"

#include <array>
#include <stdexcept>

#include "ws/drives.h"
#include "ws/layout.h"
#include "ws/model.h"
#include "ws/pc.h"

namespace ws {

namespace {

using Handler = void (*)(Pc&, seam::Registers&);

// AL is 0 to 255, so -1 cannot be mistaken for a subfunction; this is why Function::al is an int.
constexpr int kAnySubfunction = -1;

// One INT 21h function the PC serves: AH, and AL where AH alone does not
// tell the functions apart.
struct Function {
  std::uint8_t ah;
  int al;
  Handler handler;
};

// FindFunction takes the first match. An AH listed with subfunctions has no catch-all entry, so
// AH=E9h with AL=03h finds nothing and is refused.
constexpr std::array kFunctions{
    Function{0x19, kAnySubfunction, DosGetDefaultDrive},       // DOS: default drive
    Function{0x30, kAnySubfunction, DosGetVersion},            // DOS: version
    Function{0x3B, kAnySubfunction, DosChangeDirectory},       // DOS: change directory
    Function{0x47, kAnySubfunction, DosGetCurrentDirectory},   // DOS: current directory
    Function{0xBA, kAnySubfunction, ShellEnvironmentSegment},  // shell: environment segment
    Function{0xDB, kAnySubfunction, ShellLocalDrives},         // shell: number of local drives
    Function{0xE2, kAnySubfunction, ServerDirectoryRequest},   // server: directory requests
    Function{0xE3, kAnySubfunction, ServerConnectionRequest},  // server: server and bindery
    Function{0xE9, 0x00, ShellDriveInformation},               // shell: drive status, handle
    Function{0xE9, 0x01, ShellGetSearchVector},                // shell: get search drives
    Function{0xE9, 0x02, ShellSetSearchVector},                // shell: set search drives
    Function{0xE9, 0x05, ShellMapFakeRoot},                    // shell: map a fake root
    Function{0xE9, 0x06, ShellDeleteFakeRoot},                 // shell: drop fake root handles
    Function{0xEF, 0x02, ShellDriveTable},                     // shell: drive connection table
    Function{0xEF, 0x03, ShellConnectionTable},                // shell: connection table
    Function{0xEF, 0x04, ShellServerNameTable},                // shell: server name table
    Function{0xF0, 0x00, ShellSetPreferred},                   // shell: set preferred connection
    Function{0xF0, 0x01, ShellGetPreferred},                   // shell: get preferred connection
    Function{0xF0, 0x02, ShellGetDefault},                     // shell: get default connection
    Function{0xF0, 0x04, ShellSetPrimary},                     // shell: set primary connection
    Function{0xF0, 0x05, ShellGetPrimary},                     // shell: get primary connection
};

const Function* FindFunction(const seam::Registers& regs) {
  for (const Function& f : kFunctions) {
    if (f.ah == regs.ah() && (f.al == kAnySubfunction || f.al == regs.al())) {
      return &f;
    }
  }
  return nullptr;
}

// index counts from 0: index 2 with size 32 lies 2 * 32 = 64 bytes past the table.
seam::FarPtr Entry(seam::FarPtr table, std::size_t index, std::size_t size) {
  return Advance(table, index * size);
}

void Refuse(const std::string& what) {
  throw std::invalid_argument("workstation state: " + what);
}

// Runs before anything is written to memory and throws on the first broken rule. LayOut and
// SyncTables rely on these limits and do not test them again.
void CheckState(const State& state) {
  const std::uint16_t paragraphs = state.environmentParagraphs;
  if (paragraphs < 1 || paragraphs > layout::kMaxEnvironmentParagraphs) {
    Refuse("environment size out of 1 to 4095 paragraphs");
  }
  std::size_t used = 1;  // the NUL that ends the list
  for (const std::string& entry : state.environment) {
    // ReadEnvironment would take an empty entry for the end of the list, and a NUL inside an entry
    // would split it in two.
    if (entry.empty() || entry.find('\0') != std::string::npos) {
      Refuse("environment entry empty or with a NUL");
    }
    used += entry.size() + 1;
  }
  // "A=1" and "B=22" need 1 + 4 + 5 = 10 bytes and fit in one paragraph of 16.
  if (used > paragraphs * 16u) {
    Refuse("environment entries do not fit its block");
  }
  std::array<bool, kConnectionSlots + 1> seen{};
  for (const Connection& c : state.connections) {
    // The range is tested first, so that seen is not indexed past its end; its element 0 stays
    // unused.
    if (c.slot < 1 || c.slot > kConnectionSlots || seen[c.slot]) {
      Refuse("connection slot out of 1 to 8 or used twice");
    }
    seen[c.slot] = true;
  }
  for (const Server& s : state.servers) {
    // SyncTables copies the name into a fixed-size table entry without looking at its length, so
    // this limit is what bounds that copy.
    if (s.name.size() > kMaxServerName) {
      Refuse("server name longer than 47 characters");
    }
  }
}

void WriteArenaHeader(Memory& memory, std::uint16_t segment, char signature, std::uint16_t owner,
                      std::uint16_t paragraphs) {
  const seam::FarPtr header{segment, 0};
  // The whole header is cleared first, so bytes that no field below covers are zero.
  std::array<std::uint8_t, layout::kArenaHeaderSize> zero{};
  memory.Store(header, zero.data(), zero.size());
  memory.SetByte(Advance(header, layout::kArenaSignature), static_cast<std::uint8_t>(signature));
  memory.SetWord(Advance(header, layout::kArenaOwner), owner);
  memory.SetWord(Advance(header, layout::kArenaSizeParagraphs), paragraphs);
}

}  // namespace

void LayOut(Pc& pc) {
  CheckState(pc.state);
  const std::uint16_t paragraphs = pc.state.environmentParagraphs;
  const std::uint16_t segment = layout::kEnvironmentSegment;
  // The header takes the paragraph just before its block. 'M' says that another block follows; 'Z'
  // below marks the last one in the chain.
  WriteArenaHeader(pc.memory, static_cast<std::uint16_t>(segment - 1), 'M', layout::kShellPsp,
                   paragraphs);
  std::size_t at = 0;
  for (const std::string& entry : pc.state.environment) {
    // size() + 1 bytes take in the NUL that c_str() puts after the entry. The offset fits 16 bits,
    // as CheckState keeps the list within 4095 * 16 = 65520 bytes.
    pc.memory.Store({segment, static_cast<std::uint16_t>(at)}, entry.c_str(), entry.size() + 1);
    at += entry.size() + 1;
  }
  pc.memory.SetByte({segment, static_cast<std::uint16_t>(at)}, 0);
  // The running program's block follows, up to the top of conventional
  // memory; the transfer area lies in it.
  const auto program = static_cast<std::uint16_t>(segment + paragraphs);
  // The header itself fills the paragraph at program, so the block begins at program + 1, which is
  // also its owner. Its size makes it end exactly at kTopOfMemory.
  WriteArenaHeader(pc.memory, program, 'Z', static_cast<std::uint16_t>(program + 1),
                   static_cast<std::uint16_t>(layout::kTopOfMemory - program - 1));
  SyncTables(pc);
}

// Writes both tables in full from the state, so whatever a program stored in them lasts until the
// next call that has a handler.
void SyncTables(Pc& pc) {
  const State& state = pc.state;
  for (std::size_t d = 0; d < layout::kDriveTableEntries; ++d) {
    // The letter test comes first because the table may have more entries than there are drives in
    // the state.
    const bool mapped = d < kLetters && (state.drives[d].status & kStatusNetwork) != 0;
    pc.memory.SetByte(Advance(layout::kDriveTable, d), mapped ? state.drives[d].connection : 0);
  }
  for (std::size_t k = 0; k < layout::kConnectionEntries; ++k) {
    // Slots count from 1 and table entries from 0: slot 1 is entry 0.
    const auto slot = static_cast<std::uint8_t>(k + 1);
    std::array<std::uint8_t, layout::kConnectionEntrySize> entry{};
    std::array<char, layout::kServerNameEntrySize> name{};
    if (FindConnection(state, slot) != nullptr) {
      entry[layout::kConnectionInUse] = 0xFF;
      // Without a server the entry is still marked in use, with address and name left zero.
      if (const Server* server = ServerOf(state, slot)) {
        std::copy(server->address.begin(), server->address.end(),
                  entry.begin() + layout::kConnectionAddress);
        std::copy(server->name.begin(), server->name.end(), name.begin());
      }
      entry[layout::kConnectionSocket] = 0x04;
      entry[layout::kConnectionSocket + 1] = 0x51;
    }
    pc.memory.Store(Entry(layout::kConnectionTable, k, entry.size()), entry.data(), entry.size());
    pc.memory.Store(Entry(layout::kServerNameTable, k, name.size()), name.data(), name.size());
  }
}

std::vector<std::string> ReadEnvironment(const Pc& pc) {
  const std::size_t size = pc.state.environmentParagraphs * 16u;
  const std::vector<std::uint8_t> block = pc.memory.Bytes({layout::kEnvironmentSegment, 0}, size);
  std::vector<std::string> entries;
  std::size_t at = 0;
  // "A=1", NUL, "B=2", NUL, NUL gives entries at offsets 0 and 4; the NUL at 8 ends the list.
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

struct Workstation::Impl {
  Pc pc;
};

// A state that CheckState refuses leaves here as std::invalid_argument, and no workstation comes
// into being.
Workstation::Workstation(State state) : impl_(std::make_unique<Impl>()) {
  impl_->pc.state = std::move(state);
  LayOut(impl_->pc);
}

// Defined here, where Impl is complete, because destroying the unique_ptr needs its full type.
Workstation::~Workstation() = default;

void Workstation::Int21(seam::Registers& regs) {
  // Cleared before the lookup, so a handler starts with carry clear and an unknown function is the
  // case that sets it here.
  regs.carry = false;
  const Function* function = FindFunction(regs);
  if (function == nullptr) {
    regs.carry = true;
    regs.set_al(kDosInvalidFunction);
    return;
  }
  function->handler(impl_->pc, regs);
  // Handlers may change drives or connections in the state; this carries the change into the
  // tables that programs read directly.
  SyncTables(impl_->pc);
}

void Workstation::Fetch(std::uint16_t segment, std::uint16_t offset, void* buffer,
                        std::size_t count) {
  impl_->pc.memory.Fetch({segment, offset}, buffer, count);
}

// Goes straight to memory: the state is not updated and the tables are not rewritten.
void Workstation::Store(std::uint16_t segment, std::uint16_t offset, const void* buffer,
                        std::size_t count) {
  impl_->pc.memory.Store({segment, offset}, buffer, count);
}

seam::TransferArea Workstation::Transfer() {
  return seam::TransferArea{layout::kTransfer, layout::kTransferSize};
}

// Returns a copy whose environment comes from the block in memory, so entries a program has
// changed there are included.
State Workstation::Snapshot() const {
  State state = impl_->pc.state;
  state.environment = ReadEnvironment(impl_->pc);
  return state;
}

std::uint8_t Workstation::DefaultConnection() const {
  return DefaultConnectionOf(impl_->pc.state);
}

}  // namespace ws
