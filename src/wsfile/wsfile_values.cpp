/*
 * Turns parsed JSON values into the program's own types, refusing a value of the wrong kind or
 * range with a message that names its key. Control runs one way: the typed readers test the kind
 * first, then convert, and end in Refuse or Expected, neither of which returns, so code after a
 * check may rely on it. Strings pass through Utf8ToBytes, except host folders, which FolderBytes
 * may read in either of two forms. No state is kept between calls.
 */
#include "wsfile/wsfile_values.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "wsfile/wsfile.h"

namespace ws::file::detail {

namespace {

std::string KindOf(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "true or false";
    case Json::value_t::null:
      return "null";
    case Json::value_t::number_float:
      return "a number with a fraction or exponent";
    // Whole numbers of either sign land here, and so do binary values, which Number handles before
    // it reaches Expected.
    default:
      return "a number";
  }
}

std::string Range(std::uint64_t lo, std::uint64_t hi) {
  return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Whether text is 20 hexadecimal digits, and if so the address they give.
bool ParseAddress(std::string_view text, NetAddress& address) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  };
  if (text.size() != 2 * address.size()) {
    return false;
  }
  // Each pair of digits gives one byte, high digit first: "1F" is 1 * 16 + 15 = 31. A bad digit
  // stops the loop with the earlier bytes already stored, so address means something only when the
  // result is true.
  for (std::size_t i = 0; i < address.size(); ++i) {
    int high = digit(text[2 * i]);
    int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    address[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace

std::string Dumped(const Json& j) {
  // A binary value carries the digits of a whole number past 64 bits, so its bytes are the text to
  // show.
  if (j.is_binary()) {
    return {j.get_binary().begin(), j.get_binary().end()};
  }
  return j.dump();
}

std::string_view StringOf(const Json& j) {
  // The view points into j, which must be a string and must outlive it.
  return j.get_ref<const std::string&>();
}

[[noreturn]] void Expected(std::string_view key, const std::string& what, const Json& got) {
  Refuse(key, "expected " + what + ", got " + KindOf(got));
}

[[noreturn]] void Expected(const Key& key, const std::string& what, const Json& got) {
  Expected(key.Text(), what, got);
}

const Json* Member(const Json& object, std::string_view name) {
  // A linear search that returns the first match; the pointer is into object and lasts only as
  // long as that member does.
  for (const auto& member : object.get_ref<const Object&>()) {
    if (member.first == name) {
      return &member.second;
    }
  }
  return nullptr;
}

Fields::Fields(const Json& json, const Key& key, std::initializer_list<std::string_view> allowed)
    : json_(json), key_(key) {
  // This must come before the loop, and it also lets Find search json_ later without testing its
  // kind. The top level has an empty key, so the message names it in words.
  if (!json.is_object()) {
    std::string text = key_.Text();
    Expected(text.empty() ? "top level" : text, "an object", json);
  }
  for (const auto& member : json.get_ref<const Object&>()) {
    if (std::find(allowed.begin(), allowed.end(), member.first) == allowed.end()) {
      Refuse(key_.Child(member.first), "unknown key");
    }
  }
}

std::uint64_t Number(const Json& j, const Key& key, std::uint64_t lo, std::uint64_t hi) {
  if (j.is_number_unsigned()) {
    const auto value = j.get<std::uint64_t>();
    if (value >= lo && value <= hi) {
      return value;
    }
    Refuse(key, "expected " + Range(lo, hi) + ", got " + std::to_string(value));
  }
  // Reached for signed values only. A negative one skips the cast, which would turn -1 into a huge
  // number, and is refused with its sign shown.
  if (j.is_number_integer()) {
    const auto value = j.get<std::int64_t>();
    if (value >= 0) {
      auto natural = static_cast<std::uint64_t>(value);
      if (natural >= lo && natural <= hi) {
        return natural;
      }
    }
    Refuse(key, "expected " + Range(lo, hi) + ", got " + std::to_string(value));
  }
  if (j.is_binary()) {
    Refuse(key, "expected " + Range(lo, hi) + ", got " + Dumped(j));
  }
  Expected(key, Range(lo, hi), j);
}

std::uint8_t Byte(const Json& j, const Key& key, std::uint8_t lo, std::uint8_t hi) {
  // The cast loses nothing, since hi is at most 255.
  return static_cast<std::uint8_t>(Number(j, key, lo, hi));
}

void ReadText(const Json& j, const Key& key, std::string& bytes) {
  if (!j.is_string()) {
    Expected(key, "a string", j);
  }
  if (!Utf8ToBytes(StringOf(j), bytes)) {
    Refuse(key, "has a character above U+00FF; strings are 8-bit (U+0000 to U+00FF)");
  }
}

void ReadFolder(const Json& j, const Key& key, const std::filesystem::path& base,
                std::string& bytes) {
  if (!j.is_string()) {
    Expected(key, "a string", j);
  }
  FolderBytes(StringOf(j), base, bytes);
}

void FolderBytes(std::string_view text, const std::filesystem::path& base, std::string& bytes) {
  if (HostPathBytes(text, bytes)) {
    return;  // only this version writes byte escapes
  }
  std::string oldForm;
  // Plain ASCII reads the same both ways, and a code point above U+00FF rules out the earlier
  // form; bytes then keeps what HostPathBytes gave.
  if (!Utf8ToBytes(text, oldForm) || oldForm == text) {
    return;
  }
  auto isFolder = [&](const std::string& folder) {
    // A NUL would cut the path short at c_str(), so stat would test a different folder.
    if (folder.empty() || folder.find('\0') != std::string::npos) {
      return false;
    }
    const std::filesystem::path path = base / folder;  // an absolute folder replaces base
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  // The text C3 83 C2 A9 gives C3 A9, which is UTF-8, so the earlier form wins without a look at
  // the disk. The text C3 A9 gives E9, which is not, so it wins only if folder E9 exists and C3 A9
  // does not.
  if (IsUtf8(oldForm) || (isFolder(oldForm) && !isFolder(bytes))) {
    bytes = std::move(oldForm);
  }
}

std::string Text(const Json& j, const Key& key) {
  std::string bytes;
  ReadText(j, key, bytes);
  return bytes;
}

bool Flag(const Json& j, const Key& key) {
  if (!j.is_boolean()) {
    Expected(key, "true or false", j);
  }
  return j.get<bool>();
}

const Json& List(const Json& j, const Key& key) {
  if (!j.is_array()) {
    Expected(key, "an array", j);
  }
  return j;
}

char DriveLetter(const Json& j, const Key& key) {
  // A valid letter returns here without a string being built; anything else goes on to the slower
  // path for its refusal. Lower case is not accepted.
  if (j.is_string() && StringOf(j).size() == 1 && StringOf(j)[0] >= 'A' && StringOf(j)[0] <= 'Z') {
    return StringOf(j)[0];
  }
  std::string text = Text(j, key);
  if (text.size() != 1 || text[0] < 'A' || text[0] > 'Z') {
    Refuse(key, "expected a drive letter from A to Z, got \"" + Shown(text) + "\"");
  }
  return text[0];
}

NetAddress Address(const Json& j, const Key& key) {
  NetAddress address{};
  // Hexadecimal digits are the same in UTF-8 and as bytes.
  if (j.is_string() && ParseAddress(StringOf(j), address)) {
    return address;
  }
  std::string text = Text(j, key);
  // A second parse starts again from the first byte, overwriting what a failed first one left.
  if (!ParseAddress(text, address)) {
    Refuse(key, "expected 20 hexadecimal digits (10 bytes), got \"" + Shown(text) + "\"");
  }
  return address;
}

void Version(const Json& j, const Key& key, std::uint8_t& major, std::uint8_t& minor) {
  // The size is checked before j[0] and j[1] are read. A bad minor is refused after major has been
  // stored.
  if (!j.is_array() || j.size() != 2) {
    Refuse(key, "expected [major, minor]");
  }
  major = Byte(j[0], key.Item(0));
  minor = Byte(j[1], key.Item(1));
}

}  // namespace ws::file::detail
