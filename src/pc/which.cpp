/*
 * Finds the host file behind a DOS program name by trying the default drive's current directory
 * and then the PATH elements, stopping at the first hit. Each place goes through the same chain:
 * ViewDrive gives the drive's view, ApplyDosPath turns the path into directory components, and
 * Locate looks for them on the host. A single PATH element can also be resolved this way, to a
 * folder instead of a file. The state is only read, and a place that fails at any step is passed
 * over without a reason.
 */
#include "pc/which.h"

#include <array>
#include <optional>
#include <utility>

#include "pc/hostpath.h"
#include "state/model.h"

namespace ws::pc {

namespace {

// The first of names present in the directory components name on the view;
// twins receives the case twins on the way to it.
std::optional<std::filesystem::path> FindIn(HeldRoots& roots, const DriveView& view,
                                            const std::vector<std::string>& directory,
                                            const std::vector<std::string>& names,
                                            std::vector<CaseTwin>& twins) {
  // The order of names decides only within one directory: a .BAT in an earlier PATH element still
  // wins over a .COM in a later one.
  for (const std::string& name : names) {
    std::vector<std::string> components = directory;
    components.push_back(UpperAscii(name));
    std::filesystem::path found;
    if (Locate(roots, view.folder, components, EntryType::kFile, found, &twins) ==
        PathError::kNone) {
      return found;
    }
  }
  return std::nullopt;
}

// The drive (0 = A) a PATH element is on and the path after its letter;
// nullopt for a letter that names no drive.
std::optional<std::pair<int, std::string_view>> ElementDrive(const State& state,
                                                             std::string_view text) {
  // With F as the default drive, "\DOS" gives 5 and "\DOS", while "c:\DOS" gives 2 and "\DOS". The
  // path returned is a view into the caller's text, which must outlive it.
  int drive = state.defaultDrive - 'A';
  if (text.size() >= 2 && text[1] == ':') {
    const char letter = static_cast<char>(UpperAscii(text.substr(0, 1))[0]);
    if (letter < 'A' || letter > 'Z') {
      return std::nullopt;
    }
    drive = letter - 'A';
    text.remove_prefix(2);
  }
  return std::make_pair(drive, text);
}

}  // namespace

WhichResult FindProgram(const State& state, std::string_view name) {
  WhichResult result;
  if (!ValidComponent(name) || name.find_first_of("/\\") != std::string_view::npos) {
    return result;
  }
  std::vector<std::string> names;
  // A dot anywhere in the name counts as an extension, and then only the name as given is tried.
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
    // Fresh for each place, so twins met in a directory without the program do not reach the
    // result.
    std::vector<CaseTwin> twins;
    const std::optional<std::filesystem::path> found = FindIn(roots, view, directory, names, twins);
    if (!found) {
      return false;
    }
    // The result is written only on a hit, so after any number of failed places it still says not
    // found.
    result = WhichResult{
        true, *found, element, std::string(text), static_cast<char>('A' + drive), std::move(twins)};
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
    // Counted before the skips, so that the number is the element's position in PATH: in
    // "C:\A;1:\B;D:\C" the last is 3, though the second names no drive.
    ++element;
    if (text.empty()) {
      continue;
    }
    const std::optional<std::pair<int, std::string_view>> on = ElementDrive(state, text);
    if (on && tryDrive(on->first, on->second, element, text)) {
      return result;
    }
  }
  return result;
}

std::optional<ElementFolder> FindElementFolder(const State& state, std::string_view element) {
  const std::optional<std::pair<int, std::string_view>> on = ElementDrive(state, element);
  DriveView view;
  std::vector<std::string> directory;
  ElementFolder found;
  // The order matters: on is tested before it is read, and each call fills what the next one
  // needs. An empty element is refused first, as FindProgram skips it; otherwise it would resolve
  // to the default drive's current directory.
  if (element.empty() || !on || ViewDrive(state, on->first, view) != 0 ||
      ApplyDosPath(view, on->second, directory) != PathError::kNone ||
      Locate(view.folder, directory, EntryType::kDirectory, found.folder, &found.twins) !=
          PathError::kNone) {
    return std::nullopt;
  }
  found.drive = on->first;
  return found;
}

}  // namespace ws::pc
