#include "state/names.h"

#include <algorithm>
#include <array>

#include "state/model.h"

namespace ws {

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::uint8_t DosErrorFor(PathError error) {
  return error == PathError::kNoFolder ? kDosInvalidDrive : kDosPathNotFound;
}

std::uint8_t CompletionCodeFor(PathError) {
  return kPathNotFound;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  MakeUpperAscii(out);
  return out;
}

void MakeUpperAscii(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(), UpperChar);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Names are mostly compared with names of the same case: equal bytes are
  // taken as they are, only differing ones are folded.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return x == y || UpperChar(x) == UpperChar(y);
         });
}

char LetterOf(std::string_view word) {
  if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':')) {
    return 0;
  }
  char letter = word[0];
  if (letter >= 'a' && letter <= 'z') {
    letter = static_cast<char>(letter - 'a' + 'A');
  }
  return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

std::string DriveName(std::size_t drive) {
  return LetterName(static_cast<char>('A' + drive));
}

std::string LetterName(char letter) {
  return std::string(1, letter) + ":";
}

namespace {

// The bytes a path component may hold: none below 20h, not 7Fh, none of
// * ? : " < > |.
constexpr std::array<bool, 256> kNameBytes = [] {
  std::array<bool, 256> allowed{};
  for (int b = 0x20; b < 0x100; ++b) {
    allowed[static_cast<std::size_t>(b)] = b != 0x7F;
  }
  for (char c : std::string_view("*?:\"<>|")) {
    allowed[static_cast<unsigned char>(c)] = false;
  }
  return allowed;
}();

}  // namespace

bool ValidComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return kNameBytes[static_cast<unsigned char>(c)]; });
}

namespace {

// Calls each(part) for the parts of path between separators, in order,
// until each returns false; true when every part was taken.
template <typename Each>
bool ForEachPart(std::string_view path, Each each) {
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) {
      ++end;
    }
    if (!each(path.substr(at, end - at))) {
      return false;
    }
    at = end + 1;
  }
  return true;
}

}  // namespace

PathError Walk(std::vector<std::string>& components, std::string_view path, std::size_t floor) {
  // The path is checked in full before components changes, so that a
  // failure leaves it as it was without a copy to go back to.
  PathError error = PathError::kNone;
  std::size_t depth = components.size();
  std::size_t deepest = depth;
  ForEachPart(path, [&](std::string_view part) {
    if (part == "..") {
      if (depth <= floor) {
        error = PathError::kLeavesRoot;
        return false;
      }
      --depth;
    } else if (!part.empty() && part != ".") {
      if (!ValidComponent(part)) {
        error = PathError::kBadName;
        return false;
      }
      deepest = std::max(deepest, ++depth);
    }
    return true;
  });
  if (error != PathError::kNone) {
    return error;
  }
  components.reserve(deepest);
  ForEachPart(path, [&](std::string_view part) {
    if (part == "..") {
      components.pop_back();
    } else if (!part.empty() && part != ".") {
      MakeUpperAscii(components.emplace_back(part));
    }
    return true;
  });
  return PathError::kNone;
}

std::string Join(const std::vector<std::string>& components, char separator) {
  std::string out;
  for (const std::string& c : components) {
    if (!out.empty()) {
      out.push_back(separator);
    }
    out += c;
  }
  return out;
}

}  // namespace ws
