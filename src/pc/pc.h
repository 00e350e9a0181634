// The inside of the emulated PC: its state and memory, and the functions
// that serve each INT 21h call. Private to the workstation library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pc/hostpath.h"
#include "pc/memory.h"
#include "seam/registers.h"
#include "state/model.h"
#include "state/state.h"

namespace ws::pc {

struct Pc {
  State state;
  Memory memory;
  // The request packet being served, copied out of memory; kept from call to
  // call so that a request does not allocate.
  std::vector<std::uint8_t> packet;
  // The volume and drive folders, each opened once for the PC's run.
  HeldRoots roots;
  // The server path a request names and its volume's host folder, as the
  // request is served; kept from call to call like packet.
  ServerPath path;
  std::string folder;
};

// One INT 21h function the PC serves: AH, and AL where AH alone does not
// tell the functions apart (kAnySubfunction where it does).
inline constexpr int kAnySubfunction = -1;
struct Function {
  std::uint8_t ah;
  int al;
  void (*handler)(Pc&, seam::Registers&);
  // Whether the function can point a drive elsewhere or unmap it (allocate
  // or release directory handles, map fake roots): only then is the drive
  // connection table brought up to date after it.
  bool movesDrives = false;
};
// Every function the PC serves, in the order the look-up tries them
// (workstation.cpp). A new function that moves drives must say so.
std::span<const Function> Functions();

// Lays the state out in memory: the shell's tables and the environment with
// its arena headers. The state is one that ValidateState accepts.
void LayOut(Pc& pc);
// Rewrites the shell's drive connection table from the drives; after every
// call that can point a drive elsewhere (drives change nowhere else, see
// drives.h). LayOut writes the connection and server name tables, which stay as
// they are: a PC's connections and servers never change while it runs.
void SyncTables(Pc& pc);
// The environment entries as memory holds them now.
std::vector<std::string> ReadEnvironment(const Pc& pc);

// DOS (dos.cpp).
void DosGetDefaultDrive(Pc& pc, seam::Registers& regs);
void DosGetVersion(Pc& pc, seam::Registers& regs);
void DosChangeDirectory(Pc& pc, seam::Registers& regs);
void DosGetCurrentDirectory(Pc& pc, seam::Registers& regs);

// The shell (shell.cpp).
void ShellEnvironmentSegment(Pc& pc, seam::Registers& regs);
void ShellLocalDrives(Pc& pc, seam::Registers& regs);
void ShellDriveInformation(Pc& pc, seam::Registers& regs);
void ShellGetSearchVector(Pc& pc, seam::Registers& regs);
void ShellSetSearchVector(Pc& pc, seam::Registers& regs);
void ShellMapFakeRoot(Pc& pc, seam::Registers& regs);
void ShellDeleteFakeRoot(Pc& pc, seam::Registers& regs);
void ShellDriveTable(Pc& pc, seam::Registers& regs);
void ShellConnectionTable(Pc& pc, seam::Registers& regs);
void ShellServerNameTable(Pc& pc, seam::Registers& regs);
void ShellSetPreferred(Pc& pc, seam::Registers& regs);
void ShellGetPreferred(Pc& pc, seam::Registers& regs);
void ShellGetDefault(Pc& pc, seam::Registers& regs);
void ShellSetPrimary(Pc& pc, seam::Registers& regs);
void ShellGetPrimary(Pc& pc, seam::Registers& regs);

// Request packets to the file servers (server.cpp).
void ServerDirectoryRequest(Pc& pc, seam::Registers& regs);   // E2h
void ServerConnectionRequest(Pc& pc, seam::Registers& regs);  // E3h

}  // namespace ws::pc
