// The built-in default workstation: what a first run, or wsctl init, creates.
#pragma once

#include <filesystem>

#include "state/result.h"
#include "state/state.h"

namespace ws {

// DOS 5.0 with local drives A:, B: and C: (C: the default, backed by
// drives/c); servers SRV (SYS, VOL1) on connection 1, the primary, and SRV2
// (SYS) on connection 2; both binderies know SRV, SRV2 and FAR, which no
// connection reaches; F: mapped to SRV/SYS:LOGIN. baseFolder is left empty.
State DefaultState();

// Creates the host folders of DefaultState() under baseFolder, with a few
// program files in them. Folders and files that exist are kept as they are.
Status CreateDefaultFolders(const std::filesystem::path& baseFolder);

}  // namespace ws
