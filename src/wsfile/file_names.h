// The names a workstation file may not have, refused before anything is
// made: one too long to leave room for its temporary file's and history's
// names, a folder, and a name that another workstation's history gives its
// files.
#pragma once

#include <filesystem>

#include "host/file_ops.h"
#include "state/result.h"

namespace ws::file::detail {

// A name whose temporary file's or history entries' names would not fit in
// a folder entry could be read but never saved.
Status CheckNameLength(const std::filesystem::path& file);

// A folder is never a workstation file; a path that ends in "/", "." or
// ".." names one whatever is there.
Status CheckNotAFolder(host::FileOps& ops, const std::filesystem::path& file);

// A name that the history of another workstation file in the same folder
// gives its files (.OTHER.history-N.json, .OTHER.history-records,
// .OTHER.history-spare, and N.json or N.change in the earlier versions'
// folder OTHER.history): that workstation's saves would count it, remove it
// or write into it.
Status CheckNotInAHistory(const std::filesystem::path& file);

}  // namespace ws::file::detail
