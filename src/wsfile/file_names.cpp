#include "wsfile/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "wsfile/history.h"
#include "wsfile/history_record.h"
#include "wsfile/store.h"

namespace ws::file::detail {

namespace {

namespace fs = std::filesystem;

// The number of the history's names: digits that ParseNumber takes.
bool HistoryNumber(std::string_view digits) {
  unsigned long long number = 0;
  return ParseNumber(digits, number);
}

// A name that the history of another workstation file in the same folder
// gives its files (.OTHER.history-N.json, .OTHER.history-records,
// .OTHER.history-spare, and N.json or N.change in the earlier versions'
// folder OTHER.history): that workstation's saves would count it, remove it
// or write into it.
std::optional<fs::path> HistoryOwnerOf(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::string folder = file.parent_path().filename().string();
  constexpr std::string_view kOld = ".history";
  for (std::string_view suffix : {std::string_view(".json"), std::string_view(".change")}) {
    if (folder.size() > kOld.size() && folder.ends_with(kOld) && name.ends_with(suffix) &&
        HistoryNumber(std::string_view(name).substr(0, name.size() - suffix.size()))) {
      return file.parent_path().parent_path() / folder.substr(0, folder.size() - kOld.size());
    }
  }
  constexpr std::string_view kMark = ".history-";
  if (name.empty() || name[0] != '.') {
    return std::nullopt;
  }
  for (std::size_t at = name.find(kMark, 2); at != std::string::npos;
       at = name.find(kMark, at + 1)) {
    const std::string_view rest = std::string_view(name).substr(at + kMark.size());
    const bool entry =
        rest == "records" || rest == "records-new" || rest == "spare" ||
        (rest.ends_with(".json") && HistoryNumber(rest.substr(0, rest.size() - 5))) ||
        (rest.ends_with(".change") && HistoryNumber(rest.substr(0, rest.size() - 7)));
    if (entry) {
      return file.parent_path() / name.substr(1, at - 1);
    }
  }
  return std::nullopt;
}

}  // namespace

// A name whose temporary file's or history entries' names would not fit in
// a folder entry could be read but never saved.
Status CheckNameLength(const std::filesystem::path& file) {
  const std::size_t length = file.filename().string().size();
  if (length <= kMaxFileNameLength) {
    return {};
  }
  return Status::Failure("cannot use " + file.string() + " as a workstation file: its name is " +
                         std::to_string(length) + " bytes long, and at most " +
                         std::to_string(kMaxFileNameLength) +
                         " leave room for the names of its temporary file and its history");
}

// A folder is never a workstation file; a path that ends in "/", "." or
// ".." names one whatever is there, and is refused before anything is made,
// as any file that is not a regular one is.
Status CheckNotAFolder(host::FileOps& ops, const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  struct stat info {};
  if (name.empty() || name == "." || name == ".." ||
      (ops.Stat(AT_FDCWD, file.c_str(), info) == 0 && S_ISDIR(info.st_mode))) {
    return Status::Failure(file.string() + " is not a regular file");
  }
  return {};
}

Status CheckNotInAHistory(const std::filesystem::path& file) {
  const std::optional<fs::path> owner = HistoryOwnerOf(file);
  if (!owner) {
    return {};
  }
  return Status::Failure("cannot use " + file.string() + " as a workstation file: the history of " +
                         owner->string() +
                         " gives its files such names, and its saves would remove it");
}

}  // namespace ws::file::detail
