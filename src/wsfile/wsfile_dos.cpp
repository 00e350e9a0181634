// The dos and environment sections.
#include "wsfile/wsfile_sections.h"

#include <algorithm>
#include <string>

#include "wsfile/wsfile_check.h"
#include "wsfile/wsfile_key.h"
#include "wsfile/wsfile_values.h"

namespace ws::file::detail {

// Moves the dos and environment sections between JSON and the state, and checks them there. The
// two are tied by the DOS version: CheckEnvironment reads dosMajor to work out how many bytes the
// environment block offers, so the dos section must be in the state before that check. The checks
// repeat the readers' ranges and add what a single value cannot show, such as whether all entries
// fit the block together.
void ReadDos(const Json& j, State& state) {
  static constexpr Key kDos("dos");
  Fields dos(j, kDos, {"version", "defaultDrive", "localDrives"});
  Version(dos.Need("version"), dos.At("version"), state.dosMajor, state.dosMinor);
  state.defaultDrive = DriveLetter(dos.Need("defaultDrive"), dos.At("defaultDrive"));
  // This is a count of letters from A on, as CheckDrives uses it: 5 makes A to E local. Both 0 and
  // all 26 are allowed.
  state.localDrives = Byte(dos.Need("localDrives"), dos.At("localDrives"), 0, kLetters);
}

void CheckDos(const State& state) {
  if (state.dosMajor < 2) {
    Refuse("dos.version", "DOS before version 2 keeps no environment block; use 2 or later");
  }
  if (state.defaultDrive < 'A' || state.defaultDrive > 'Z') {
    Refuse("dos.defaultDrive", "expected a drive letter from A to Z");
  }
  if (state.localDrives > kLetters) {
    Refuse("dos.localDrives", "expected a number from 0 to 26");
  }
}

void WriteDos(Writer& w, const State& state, std::size_t indent) {
  Members dos(w, true, indent, false);
  // The version is written by its own function, which needs the column that Next returns for the
  // text after the key.
  WriteVersion(w, state.dosMajor, state.dosMinor, indent + 2, dos.Next("version"));
  dos.Next("defaultDrive");
  w.Char(state.defaultDrive);
  dos.Next("localDrives");
  w.Number(state.localDrives);
  dos.End();
}

void ReadEnvironment(const Json& j, State& state) {
  static constexpr Key kEnvironment("environment");
  Fields environment(j, kEnvironment, {"paragraphs", "variables"});
  // Number has already held the value to kMaxParagraphs when the cast narrows it.
  state.environmentParagraphs = static_cast<std::uint16_t>(
      Number(environment.Need("paragraphs"), environment.At("paragraphs"), 1, kMaxParagraphs));
  if (const Json* variables = environment.Find("variables")) {
    const Key key = environment.At("variables");
    state.environment.reserve(List(*variables, key).size());
    for (const Json& variable : *variables) {
      // The number of entries so far is the index of this one, so the key must be made before
      // emplace_back below adds to it. That holds as long as the list was empty on entry.
      const Key variableKey = key.Item(state.environment.size());
      ReadText(variable, variableKey, state.environment.emplace_back());
    }
  }
}

void CheckEnvironment(const State& state) {
  if (state.environmentParagraphs < 1 || state.environmentParagraphs > kMaxParagraphs) {
    Refuse("environment.paragraphs",
           "expected a number from 1 to " + std::to_string(kMaxParagraphs));
  }
  static constexpr Key kVariables("environment.variables");
  std::size_t needed = 1;  // the empty entry that ends the list
  for (std::size_t i = 0; i < state.environment.size(); ++i) {
    const std::string& variable = state.environment[i];
    if (variable.empty()) {
      Refuse(kVariables.Item(i), "empty; an empty entry would end the list");
    }
    // Entries are told apart by the zero byte that ends them, so one inside would split the entry
    // in two.
    if (variable.find('\0') != std::string::npos) {
      Refuse(kVariables.Item(i), "an entry cannot hold character U+0000");
    }
    // The entry's own bytes and its ending zero: a single "A=1" takes 3 + 1, which makes 5 with
    // the end of the list.
    needed += variable.size() + 1;
  }
  // The system sizes the block one paragraph smaller under DOS 2, so the list
  // must fit in what it will read there.
  bool dos2 = state.dosMajor == 2;
  // Ten paragraphs give 160 bytes, or 144 under DOS 2. The count is at least 1 here, so the
  // subtraction cannot wrap; one paragraph under DOS 2 leaves 0 bytes, too few even for an empty
  // list.
  std::size_t usable = (state.environmentParagraphs - (dos2 ? 1u : 0u)) * 16u;
  if (needed > usable) {
    Refuse(kVariables, "the entries need " + std::to_string(needed) + " bytes, but a block of " +
                           std::to_string(state.environmentParagraphs) + " paragraphs holds " +
                           std::to_string(usable) + (dos2 ? " under DOS 2" : ""));
  }
}

void WriteEnvironment(Writer& w, const State& state, std::size_t indent, std::size_t column) {
  // The paragraphs are written even when there are no variables, because ReadEnvironment requires
  // them.
  if (state.environment.empty()) {
    Flat(w, true, indent, column, [&](Members& m) {
      m.Next("paragraphs");
      w.Number(state.environmentParagraphs);
      m.Empty("variables", false);
    });
    return;
  }
  Members environment(w, true, indent, false);
  environment.Next("paragraphs");
  w.Number(state.environmentParagraphs);
  Flat(w, false, indent + 2, environment.Next("variables"), [&](Members& m) {
    for (const std::string& variable : state.environment) {
      m.Next();
      w.Bytes(variable);
    }
  });
  environment.End();
}

}  // namespace ws::file::detail
