// The DOS core: default drive, version and the current directory per drive.
#include <optional>
#include <string>

#include "pc/hostpath.h"
#include "pc/pc.h"
#include "state/model.h"

namespace ws::pc {

namespace {

// DOS takes paths of this length at most; a longer one is refused, not cut.
constexpr std::size_t kMaxDosPath = 255;
constexpr std::size_t kCurrentDirectoryBuffer = 64;

void Fail(seam::Registers& regs, std::uint8_t error) {
  regs.carry = true;
  regs.ax = error;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// c must already have passed IsLetter. Lower-case letters lie above the upper-case ones in ASCII,
// so one comparison picks the base: 'c' and 'C' both give 2.
int DriveOfLetter(char c) {
  return (c >= 'a' ? c - 'a' : c - 'A');
}

// Changes drive's current directory to path (without drive letter); 0 or
// the DOS error.
std::uint8_t ChangeDirectory(State& state, HeldRoots& roots, int drive, std::string_view path) {
  DriveView view;
  if (const std::uint8_t error = ViewDrive(state, drive, view); error != 0) {
    return error;
  }
  std::vector<std::string> target;
  if (const PathError error = ApplyDosPath(view, path, target); error != PathError::kNone) {
    return DosErrorFor(error);
  }
  // The move is tried on a copy, so that a directory whose text is too long is refused with the
  // state untouched.
  DriveView moved = view;
  moved.current = target;
  if (CurrentDirectoryText(moved).size() > kMaxCurrentDirectory) {
    return kDosPathNotFound;
  }
  // The folder must exist on the host before anything is stored; a failure up to here leaves the
  // drive where it was.
  if (const PathError error = Locate(roots, view.folder, target, EntryType::kDirectory);
      error != PathError::kNone) {
    return DosErrorFor(error);
  }
  Drive& d = state.drives[static_cast<std::size_t>(drive)];
  if (!view.network) {
    d.currentDirectory = Join(target, '\\');
    return 0;
  }
  // A network drive's directory is kept on its handle, not on the drive, so every drive pointing
  // at that handle shares the change.
  const std::string directory = FormatServerPath(view.volume, target);
  if (directory.size() > kMaxServerPath) {
    return kDosPathNotFound;
  }
  FindHandle(*FindConnection(state, d.connection), d.handle)->directory = directory;
  return 0;
}

}  // namespace

void DosGetDefaultDrive(Pc& pc, seam::Registers& regs) {
  regs.set_al(static_cast<std::uint8_t>(pc.state.defaultDrive - 'A'));
}

void DosGetVersion(Pc& pc, seam::Registers& regs) {
  regs.set_al(pc.state.dosMajor);
  regs.set_ah(pc.state.dosMinor);
  regs.bx = 0;
  regs.cx = 0;
}

void DosChangeDirectory(Pc& pc, seam::Registers& regs) {
  const std::optional<std::string> path = pc.memory.String({regs.ds, regs.dx}, kMaxDosPath);
  if (!path) {
    return Fail(regs, kDosPathNotFound);
  }
  std::string_view rest = *path;
  int drive = pc.state.defaultDrive - 'A';
  // "C:\DOS" gives drive 2 and leaves "\DOS"; without a letter the default drive is used.
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!IsLetter(rest[0])) {
      return Fail(regs, kDosInvalidDrive);
    }
    drive = DriveOfLetter(rest[0]);
    rest.remove_prefix(2);
  }
  // A bare "C:" names no directory and is refused; it does not change the default drive.
  if (rest.empty()) {
    return Fail(regs, kDosPathNotFound);
  }
  if (const std::uint8_t error = ChangeDirectory(pc.state, pc.roots, drive, rest); error != 0) {
    return Fail(regs, error);
  }
}

void DosGetCurrentDirectory(Pc& pc, seam::Registers& regs) {
  // DL counts from 1 with 0 for the default drive, while drive indexes count from 0: DL 3 is index
  // 2, drive C.
  const int drive = regs.dl() == 0 ? pc.state.defaultDrive - 'A' : regs.dl() - 1;
  DriveView view;
  if (const std::uint8_t error = ViewDrive(pc.state, drive, view); error != 0) {
    return Fail(regs, error);
  }
  if (!view.currentKnown) {
    return Fail(regs, kDosPathNotFound);
  }
  const std::string text = CurrentDirectoryText(view);
  if (text.size() > kMaxCurrentDirectory) {
    return Fail(regs, kDosPathNotFound);
  }
  // The longest text allowed and its closing NUL fill the caller's buffer exactly, so the store
  // below cannot run past it.
  static_assert(kMaxCurrentDirectory + 1 == kCurrentDirectoryBuffer);
  pc.memory.Store({regs.ds, regs.si}, text.c_str(), text.size() + 1);
  regs.ax = 0x0100;
}

}  // namespace ws::pc
