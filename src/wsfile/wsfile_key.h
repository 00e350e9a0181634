// Keys of the workstation file as refusals name them
// ("servers[0].volumes[1].name"), the refusal that unwinds the reader and
// the checks, the file's limits, and values as a message shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/model.h"
#include "wsfile/wsfile.h"

namespace ws::file::detail {

inline constexpr std::size_t kMaxDirectory = 254;  // the system's path buffers hold 254 characters
inline constexpr std::size_t kMaxFolder = 4095;
inline constexpr std::size_t kMaxServers = 64;
inline constexpr std::size_t kMaxVolumes = 64;
inline constexpr std::size_t kMaxBindery = 256;
// The block's size in bytes must fit 16 bits.
inline constexpr std::uint16_t kMaxParagraphs = kMaxEnvironmentParagraphs;

// A refusal unwinds the reader and the checks to ParseWorkstation or
// ValidateState, which turn it into the result; it never leaves the file's
// code.
struct Refusal {
  std::string message;
};

// Throws "KEY: WHY", or WHY alone for the empty key.
[[noreturn]] void Refuse(std::string_view key, const std::string& why);

// "base.key", or "key" at the top level.
std::string ChildText(const std::string& base, std::string_view key);
// "base[index]".
std::string ItemText(const std::string& base, std::size_t index);

// Drive i's letter; i is below kLetters.
std::string_view Letter(std::size_t drive);

// Two upper-case hexadecimal digits.
std::string Hex2(unsigned value);

// A value from the state as a message shows it is Shown (wsfile/wsfile.h).
// A key as the file wrote it (UTF-8 already), as ShownHost shows text.
std::string ShownKey(std::string_view utf8);
// 'c', shown as above.
std::string ShownChar(char c);

bool IsLower(char c);

// The key of a value, as a refusal names it: "servers[0].volumes[1].name".
// Its text is put together only when a refusal is raised. A key points at
// the key it lies in, which must outlive it, so keys are made only from
// named keys (Child and Item refuse a temporary).
class Key {
 public:
  // A key given whole, such as "environment.variables"; "" is the top level.
  explicit constexpr Key(std::string_view path = {}) : name_(path) {}

  Key Child(std::string_view name) const& { return Key(this, name, 0, true); }
  Key Item(std::size_t index) const& { return Key(this, {}, index, false); }
  Key Child(std::string_view) const&& = delete;
  Key Item(std::size_t) const&& = delete;

  std::string Text() const {
    if (parent_ == nullptr) {
      return std::string(name_);
    }
    std::string base = parent_->Text();
    return member_ ? ChildText(base, ShownKey(name_)) : ItemText(base, index_);
  }

 private:
  Key(const Key* parent, std::string_view name, std::size_t index, bool member)
      : parent_(parent), name_(name), index_(index), member_(member) {}

  const Key* parent_ = nullptr;
  std::string_view name_;
  std::size_t index_ = 0;
  bool member_ = false;
};

inline constexpr Key kTop;

[[noreturn]] void Refuse(const Key& key, const std::string& why);

}  // namespace ws::file::detail
