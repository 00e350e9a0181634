#include "pc/which.h"

#include <array>
#include <optional>

#include "pc/hostpath.h"
#include "state/model.h"

namespace ws {

namespace {

// The first of names present in the directory components name on the view.
std::optional<std::filesystem::path> FindIn(HeldRoots& roots, const DriveView& view,
                                            const std::vector<std::string>& directory,
                                            const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::vector<std::string> components = directory;
    components.push_back(UpperAscii(name));
    std::filesystem::path found;
    if (Locate(roots, view.folder, components, EntryType::kFile, found) == PathError::kNone) {
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace

WhichResult FindProgram(const State& state, std::string_view name) {
  WhichResult result;
  if (!ValidComponent(name) || name.find_first_of("/\\") != std::string_view::npos) {
    return result;
  }
  std::vector<std::string> names;
  if (name.find('.') != std::string_view::npos) {
    names.emplace_back(name);
  } else {
    for (const char* extension : {".COM", ".EXE", ".BAT"}) {
      names.push_back(std::string(name) + extension);
    }
  }
  const int defaultDrive = state.defaultDrive - 'A';
  HeldRoots roots;  // for this search alone
  auto tryDrive = [&](int drive, std::string_view path, int element,
                      std::string_view text) -> bool {
    DriveView view;
    std::vector<std::string> directory;
    // An empty path names the drive's current directory.
    if (ViewDrive(state, drive, view) != 0 ||
        ApplyDosPath(view, path, directory) != PathError::kNone) {
      return false;
    }
    const std::optional<std::filesystem::path> found = FindIn(roots, view, directory, names);
    if (!found) {
      return false;
    }
    result = WhichResult{true, *found, element, std::string(text), static_cast<char>('A' + drive)};
    return true;
  };
  if (tryDrive(defaultDrive, "", 0, "")) {
    return result;
  }
  const std::optional<std::string_view> path = PathVariable(state);
  if (!path) {
    return result;
  }
  int element = 0;
  for (const std::string_view text : SplitPath(*path)) {
    ++element;
    if (text.empty()) {
      continue;
    }
    int drive = defaultDrive;
    std::string_view rest = text;
    if (rest.size() >= 2 && rest[1] == ':') {
      const char letter = static_cast<char>(UpperAscii(rest.substr(0, 1))[0]);
      if (letter < 'A' || letter > 'Z') {
        continue;
      }
      drive = letter - 'A';
      rest.remove_prefix(2);
    }
    if (tryDrive(drive, rest, element, text)) {
      return result;
    }
  }
  return result;
}

}  // namespace ws
