// Reading the values of the workstation file's tree: objects whose keys are
// checked, numbers in a range, 8-bit strings, drive letters, addresses and
// versions. Each refuses a wrong value naming its key.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "state/state.h"
#include "wsfile/wsfile_json.h"
#include "wsfile/wsfile_key.h"

namespace ws::file::detail {

// Where a list of too many items is refused: at the list's key, or at the
// key of its first item too many.
enum class Excess { kAtList, kAtItem };

// Reads the list j at key into items, read(item, itemKey) giving each; a
// list of more than most items is refused, "more than <most> <what>",
// before the first item too many is read.
template <typename Items, typename Read>
void ReadList(const Json& j, const Key& key, std::size_t most, std::string_view what, Items& items,
              Read read, Excess excess = Excess::kAtList);

// A value as a refusal shows it: as the library writes it, a whole number
// past 64 bits as its digits.
std::string Dumped(const Json& j);

// The text of a string value.
std::string_view StringOf(const Json& j);

// Refuses: "KEY: expected WHAT, got KIND".
[[noreturn]] void Expected(std::string_view key, const std::string& what, const Json& got);
[[noreturn]] void Expected(const Key& key, const std::string& what, const Json& got);

// Objects: the member with this key, null when there is none.
const Json* Member(const Json& object, std::string_view name);

// An object whose keys are checked against the ones it may hold.
class Fields {
 public:
  Fields(const Json& json, const Key& key, std::initializer_list<std::string_view> allowed);

  const Json* Find(std::string_view name) const { return Member(json_, name); }
  const Json& Need(std::string_view name) const {
    const Json* found = Find(name);
    if (found == nullptr) {
      Refuse(At(name), "missing");
    }
    return *found;
  }
  Key At(std::string_view name) const { return key_.Child(name); }

 private:
  const Json& json_;
  Key key_;
};

std::uint64_t Number(const Json& j, const Key& key, std::uint64_t lo, std::uint64_t hi);
std::uint8_t Byte(const Json& j, const Key& key, std::uint8_t lo = 0, std::uint8_t hi = 255);

// The bytes of a string: 8-bit strings are written as code points U+0000 to
// U+00FF.
void ReadText(const Json& j, const Key& key, std::string& bytes);
std::string Text(const Json& j, const Key& key);

// The bytes of a host path (see HostPathText in wsfile/wsfile.h). A text
// with no byte escape whose code points all lie in U+0000 to U+00FF, some
// past U+007F, may be the form earlier versions wrote, one code point a
// byte: it is read so when those bytes are UTF-8 (a UTF-8 name written byte
// by byte), or when they name a folder below base and the text's own UTF-8
// does not.
void ReadFolder(const Json& j, const Key& key, const std::filesystem::path& base,
                std::string& bytes);
// The same reading of a string's text, for a reader without the tree.
void FolderBytes(std::string_view text, const std::filesystem::path& base, std::string& bytes);

// Whether text is UTF-8 as RFC 3629 has it.
bool IsUtf8(std::string_view text);
// Whether a byte escape (ED B2 80 to ED B3 BF) begins at text[at], and the
// byte it stands for.
bool ByteEscapeAt(std::string_view text, std::size_t at);
char EscapedByte(std::string_view text, std::size_t at);
// Whether text, UTF-8, reads as the earlier form: its code points are bytes
// (U+00FF or lower, some past U+007F) that are UTF-8 themselves, given in
// oldForm.
bool ReadsAsOldForm(std::string_view text, std::string& oldForm);

bool Flag(const Json& j, const Key& key);
// j, which must be an array.
const Json& List(const Json& j, const Key& key);
char DriveLetter(const Json& j, const Key& key);
// 20 hexadecimal digits.
NetAddress Address(const Json& j, const Key& key);
// [major, minor].
void Version(const Json& j, const Key& key, std::uint8_t& major, std::uint8_t& minor);

template <typename Items, typename Read>
void ReadList(const Json& j, const Key& key, std::size_t most, std::string_view what, Items& items,
              Read read, Excess excess) {
  items.reserve(std::min<std::size_t>(List(j, key).size(), most));
  for (const Json& item : j) {
    const Key itemKey = key.Item(items.size());
    if (items.size() == most) {
      Refuse(excess == Excess::kAtList ? key : itemKey,
             "more than " + std::to_string(most) + " " + std::string(what));
    }
    items.push_back(read(item, itemKey));
  }
}

}  // namespace ws::file::detail
