// The built-in default workstation: what a first run, or wsctl init, creates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "state/result.h"
#include "state/state.h"

namespace ws::file {

// DOS 5.0 with local drives A:, B: and C: (C: the default, backed by
// drives/c); servers SRV (SYS, VOL1) on connection 1, the primary, and SRV2
// (SYS) on connection 2; both binderies list SRV, SRV2 and FAR, an entry
// with an address but no server of this workstation behind it; F: mapped to
// SRV/SYS:LOGIN. baseFolder is left empty.
State DefaultState();

// The other built-in start: DefaultState()'s DOS side alone (A:, B:, C:
// backed by drives/c, COMSPEC, PATH=C:\DOS and PROMPT) without a server, a
// connection or a mapping. The first attach makes its connection the
// primary one.
State EmptyState();

// Creates the host folders of DefaultState() under baseFolder, with a few
// program files in them; with servers false only those of EmptyState() (the
// local drive C:). Folders and files that exist are kept as they are.
Status CreateDefaultFolders(const std::filesystem::path& baseFolder, bool servers = true);

// The bytes of the default workstation's file at relative (a name
// CreateDefaultFolders writes, such as servers/srv/vol1/APPS/LEDGER.EXE): a
// DOS program that prints one line naming itself and where it lives
// ("LEDGER.EXE on SRV\VOL1:APPS") and returns with ERRORLEVEL 0; a .COM
// image, which DOS runs from a .EXE name too. AUTOEXEC.BAT is a batch file
// that prints its line.
std::string DefaultFileContent(std::string_view relative);

// LINE.COM (src/dos/line.asm): a .COM image that writes line and CR LF to
// the standard output (INT 21h function 40h, handle 1) and ends with
// exitCode (function 4Ch).
std::string DosLineProgram(std::string_view line, std::uint8_t exitCode = 0);

}  // namespace ws::file
