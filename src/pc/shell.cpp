// The resident network shell: drive information, the search drive vector,
// fake roots, table addresses and connection selection.
#include <optional>
#include <string>
#include <vector>

#include "pc/drives.h"
#include "pc/hostpath.h"
#include "pc/layout.h"
#include "pc/pc.h"
#include "state/model.h"

namespace ws::pc {

namespace {

// One byte longer than the longest vector, so that even a full one still ends in kVectorEnd.
constexpr std::size_t kVectorBytes = kMaxSearchDrives + 1;
constexpr std::uint8_t kVectorEnd = 0xFF;

// Reports an error both ways a caller may test for it. Int21 clears the carry before each handler,
// so a handler that succeeds need not touch it.
void Fail(seam::Registers& regs, std::uint8_t code) {
  regs.carry = true;
  regs.set_al(code);
}

// Hands out only an address: the contents are already in the PC's memory, put there by LayOut and
// SyncTables.
void ReportTable(seam::Registers& regs, seam::FarPtr table) {
  regs.es = table.segment;
  regs.si = table.offset;
  regs.set_al(0);
}

// Maps drive as a fake root of path (VOLUME:DIR) on connection slot; 0 or
// the completion code.
std::uint8_t MapFakeRoot(Pc& pc, int drive, std::uint8_t slot, std::string_view path) {
  State& state = pc.state;
  Connection* connection = FindConnection(state, slot);
  const Server* server = ServerOf(state, slot);
  if (connection == nullptr || server == nullptr) {
    return kNoConnection;
  }
  // This is the scratch path that server requests also use, so its contents hold for this call
  // alone.
  ServerPath& root = pc.path;
  const Volume* volume = ParseServerPath(path, root) ? FindVolume(*server, root.volume) : nullptr;
  if (volume == nullptr) {
    return kPathNotFound;
  }
  HostFolder(state, volume->folder, pc.folder);
  if (const PathError error = Locate(pc.roots, pc.folder, root.components, EntryType::kDirectory);
      error != PathError::kNone) {
    return CompletionCodeFor(error);
  }
  const std::string directory = FormatServerPath(volume->name, root.components);
  // The text is rebuilt from the volume's own name, so the limit on the caller's string does not
  // cover it. GetDirectoryPath refuses a handle whose path is longer than this.
  if (directory.size() > kMaxServerPath) {
    return kPathNotFound;
  }
  const char letter = static_cast<char>('A' + drive);
  std::uint8_t number = 0;
  if (const std::uint8_t code =
          AllocateHandle(*connection, HandleKind::kPermanent, letter, directory, number);
      code != 0) {
    return code;
  }
  // The drive moves last, after every step that can fail. AllocateHandle has just given out number
  // on this connection, so the lookup finds it. Passing directory here, where a plain drive
  // mapping passes an empty text, makes it the fake root.
  PointDrive(state, drive, slot, *FindHandle(*connection, number), directory);
  return 0;
}

}  // namespace

// A program can edit its environment in place at this segment; ReadEnvironment later reads the
// entries back from there.
void ShellEnvironmentSegment(Pc&, seam::Registers& regs) {
  regs.dx = layout::kEnvironmentSegment;
}

void ShellLocalDrives(Pc& pc, seam::Registers& regs) {
  regs.set_al(pc.state.localDrives);
}

// DX counts drives from 0, so 5 is F. From kLetters up, both status and handle are answered as 0.
void ShellDriveInformation(Pc& pc, seam::Registers& regs) {
  if (regs.dx >= kLetters) {
    regs.ax = 0;
    return;
  }
  const Drive& d = pc.state.drives[regs.dx];
  regs.set_ah(d.status);
  regs.set_al((d.status & kStatusNetwork) != 0 ? d.handle : 0);
}

// Fills all kVectorBytes bytes at DS:DX, however few drives are set, so the caller's buffer must
// hold that many. A vector of 2, 5 is stored as 2, 5 and then FFh to the end.
void ShellGetSearchVector(Pc& pc, seam::Registers& regs) {
  std::uint8_t vector[kVectorBytes];
  for (std::size_t i = 0; i < kVectorBytes; ++i) {
    vector[i] = i < pc.state.searchDriveVector.size() && i < kMaxSearchDrives
                    ? pc.state.searchDriveVector[i]
                    : kVectorEnd;
  }
  pc.memory.Store({regs.ds, regs.dx}, vector, kVectorBytes);
}

// Replaces the whole vector; a first byte of FFh empties it. Bytes 2, 30, 5, FFh, 7 leave 2, 5. A
// full vector needs no end mark, since no more than kMaxSearchDrives bytes are read.
void ShellSetSearchVector(Pc& pc, seam::Registers& regs) {
  std::uint8_t vector[kMaxSearchDrives];
  pc.memory.Fetch({regs.ds, regs.dx}, vector, kMaxSearchDrives);
  std::uint8_t taken[kMaxSearchDrives];
  std::size_t count = 0;
  for (const std::uint8_t drive : vector) {
    // This test has to come before the range test, which would drop FFh like any other large
    // number and go on to take the bytes after it.
    if (drive == kVectorEnd) {
      break;
    }
    // Only letters A to Z can be searched; other numbers are dropped.
    if (drive < kLetters) {
      taken[count++] = drive;
    }
  }
  pc.state.searchDriveVector.assign(taken, taken + count);
}

void ShellMapFakeRoot(Pc& pc, seam::Registers& regs) {
  // BL counts drives from 1. Numbers 27 to 32 name drives past Z, which are
  // always free and cannot be mapped.
  if (regs.bl() < 1 || regs.bl() > kLetters) {
    return Fail(regs, kDosInvalidDrive);
  }
  const std::optional<std::string> path = pc.memory.String({regs.ds, regs.dx}, kMaxServerPath);
  if (!path) {
    return Fail(regs, kPathNotFound);
  }
  const std::uint8_t slot = DefaultConnectionOf(pc.state);
  // BL 6 becomes drive 5, which is F. Int21 then refreshes the drive table, because this function
  // is marked kMovesDrives.
  if (const std::uint8_t code = MapFakeRoot(pc, regs.bl() - 1, slot, *path); code != 0) {
    return Fail(regs, code);
  }
  regs.set_al(0);
}

// Releases the default connection's handles that carry this drive's letter but that the drive no
// longer stands on. It sets no register, so a call that does nothing looks the same as one that
// released handles.
void ShellDeleteFakeRoot(Pc& pc, seam::Registers& regs) {
  const int drive = regs.bl();
  Connection* connection = FindConnection(pc.state, DefaultConnectionOf(pc.state));
  if (drive >= kLetters || connection == nullptr) {
    return;
  }
  const Drive& d = pc.state.drives[static_cast<std::size_t>(drive)];
  // Handle numbers belong to one connection, so the drive's handle counts only if the drive is on
  // this one; otherwise 0 means there is none to keep.
  const std::uint8_t keep =
      (d.status & kStatusNetwork) != 0 && d.connection == connection->slot ? d.handle : 0;
  const char letter = static_cast<char>('A' + drive);
  // The numbers are collected first because ReleaseHandle works on the same connection whose
  // handles the loop walks. With handles 1, 3 and 4 on the letter and the drive on 4, 1 and 3 go.
  std::vector<std::uint8_t> release;
  for (const Handle& h : connection->handles) {
    if (h.drive == letter && h.number != keep) {
      release.push_back(h.number);
    }
  }
  for (std::uint8_t number : release) {
    ReleaseHandle(pc.state, *connection, number);
  }
}

// The table has one byte a drive: the connection slot of a network drive, 0 for others.
void ShellDriveTable(Pc&, seam::Registers& regs) {
  ReportTable(regs, layout::kDriveTable);
}

void ShellConnectionTable(Pc&, seam::Registers& regs) {
  ReportTable(regs, layout::kConnectionTable);
}

void ShellServerNameTable(Pc&, seam::Registers& regs) {
  ReportTable(regs, layout::kServerNameTable);
}

// Slots count from 1, and 0 is accepted as no slot. A larger number is ignored without an error,
// and the old choice stays.
void ShellSetPreferred(Pc& pc, seam::Registers& regs) {
  if (regs.dl() <= kConnectionSlots) {
    pc.state.preferredConnection = regs.dl();
  }
}

void ShellGetPreferred(Pc& pc, seam::Registers& regs) {
  regs.set_al(pc.state.preferredConnection);
}

// Worked out from the state on each call, by the same rule that routes server requests.
void ShellGetDefault(Pc& pc, seam::Registers& regs) {
  regs.set_al(DefaultConnectionOf(pc.state));
}

void ShellSetPrimary(Pc& pc, seam::Registers& regs) {
  if (regs.dl() <= kConnectionSlots) {
    pc.state.primaryConnection = regs.dl();
  }
}

void ShellGetPrimary(Pc& pc, seam::Registers& regs) {
  regs.set_al(pc.state.primaryConnection);
}

}  // namespace ws::pc
