// Reads a file as the writer lays it out straight into a state. Nothing here
// refuses: at anything unexpected the reading gives up, and the strict
// reader decides. What it reads is taken only when the writer writes that
// state as exactly this text, and the text of a state that passes the checks
// reads back as that state: so whatever this accepts, the strict reader
// reads as the same state.
#include "wsfile/wsfile_written.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "wsfile/wsfile.h"
#include "wsfile/wsfile_check.h"
#include "wsfile/wsfile_key.h"
#include "wsfile/wsfile_layout.h"
#include "wsfile/wsfile_values.h"

namespace ws::file::detail {

namespace {

// The bytes a string holds as they are: printable ASCII but the quote and
// the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (std::size_t c = 0x20; c < 0x7F; ++c) {
    plain[c] = c != '"' && c != '\\';
  }
  return plain;
}();

// The value of each upper-case hexadecimal digit; kNoDigit for any other
// byte.
constexpr int kNoDigit = 0x100;
constexpr std::array<int, 256> kDigit = [] {
  std::array<int, 256> digit{};
  digit.fill(kNoDigit);
  for (int c = '0'; c <= '9'; ++c) {
    digit[static_cast<std::size_t>(c)] = c - '0';
  }
  for (int c = 'A'; c <= 'F'; ++c) {
    digit[static_cast<std::size_t>(c)] = c - 'A' + 10;
  }
  return digit;
}();

// Whether any of the eight bytes of word is not plain (kPlain), at once:
// below 20h, above 7Eh, a quote or a backslash.
bool AnyNotPlain(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  auto anyZero = [&](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const bool below = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
  const bool above = (((word + kOnes * 0x01) | word) & kHighs) != 0;
  return below || above || anyZero(word ^ (kOnes * '"')) || anyZero(word ^ (kOnes * '\\'));
}

class TextReader {
 public:
  TextReader(std::string_view text, const std::filesystem::path& base) : text_(text), base_(base) {}

  bool AtEnd() {
    Space();
    return at_ == text_.size();
  }

  // The next character after white space is c, taken.
  bool Take(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Reads a container's members up to close: each calls item(), after the
  // first a comma before it.
  template <typename Item>
  bool Items(char close, Item item) {
    if (Take(close)) {
      return true;
    }
    do {
      if (!item()) {
        return false;
      }
    } while (Take(','));
    return Take(close);
  }

  // An object's members: member(key) reads the value after the colon.
  template <typename Member>
  bool Object(Member member) {
    if (!Take('{')) {
      return false;
    }
    return Items('}', [&] {
      std::string_view key;
      return Key(key) && Take(':') && member(key);
    });
  }

  template <typename Item>
  bool Array(Item item) {
    return Take('[') && Items(']', item);
  }

  // A key: plain ASCII, no escape.
  bool Key(std::string_view& key) {
    if (!Take('"')) {
      return false;
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '\\' || c < 0x20 || c >= 0x7F) {
        return false;
      }
      ++at_;
    }
    if (at_ == text_.size()) {
      return false;
    }
    key = text_.substr(start, at_ - start);
    ++at_;
    return true;
  }

  // A string of printable ASCII and the short escapes.
  bool String(std::string& value) {
    if (!Take('"')) {
      return false;
    }
    value.clear();
    for (;;) {
      std::size_t run = at_;
      while (run < text_.size() && kPlain[static_cast<unsigned char>(text_[run])]) {
        ++run;
      }
      value.append(text_.data() + at_, run - at_);
      at_ = run;
      if (at_ + 1 >= text_.size()) {
        return false;
      }
      if (text_[at_] == '"') {
        ++at_;
        return true;
      }
      if (text_[at_] != '\\') {
        return false;
      }
      const char escaped = JsonShortEscape(text_[at_ + 1]);
      if (escaped == 0) {
        return false;
      }
      value.push_back(escaped);
      at_ += 2;
    }
  }

  // A whole number up to limit.
  template <typename Int>
  bool Number(Int& value, std::uint64_t limit) {
    Space();
    std::uint64_t read = 0;
    std::size_t digits = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && digits < 18) {
      read = read * 10 + static_cast<std::uint64_t>(text_[at_++] - '0');
      ++digits;
    }
    if (digits == 0 || read > limit) {
      return false;
    }
    value = static_cast<Int>(read);
    return true;
  }

  bool Flag(bool& value) {
    Space();
    for (const bool word : {true, false}) {
      const std::string_view text = word ? "true" : "false";
      if (text_.substr(at_, text.size()) == text) {
        at_ += text.size();
        value = word;
        return true;
      }
    }
    return false;
  }

  bool Letter(char& letter) {
    std::string text;
    if (!String(text) || text.size() != 1 || text[0] < 'A' || text[0] > 'Z') {
      return false;
    }
    letter = text[0];
    return true;
  }

  // Upper-case digits, as the writer writes them.
  bool Address(NetAddress& address) {
    if (!Take('"') || text_.size() - at_ < 2 * address.size() + 1 ||
        text_[at_ + 2 * address.size()] != '"') {
      return false;
    }
    int faulty = 0;
    for (std::uint8_t& byte : address) {
      const int high = kDigit[static_cast<unsigned char>(text_[at_])];
      const int low = kDigit[static_cast<unsigned char>(text_[at_ + 1])];
      faulty |= high | low;
      byte = static_cast<std::uint8_t>(high * 16 + low);
      at_ += 2;
    }
    if ((faulty & kNoDigit) != 0) {
      return false;
    }
    ++at_;  // the closing quote
    return true;
  }

  // Where the reading is, and what follows it.
  std::size_t at() const { return at_; }
  std::string_view Rest() const { return text_.substr(at_); }

  // The reading of a text as the writer lays it out, which takes no white
  // space but what is given.

  // Exactly text, taken.
  template <std::size_t N>
  bool Exact(const char (&text)[N]) {
    constexpr std::size_t length = N - 1;  // without the literal's NUL
    if (text_.size() - at_ < length || std::memcmp(text_.data() + at_, text, length) != 0) {
      return false;
    }
    at_ += length;
    return true;
  }

  // A line's end and the next line's indent.
  bool NewLine(std::size_t indent) {
    if (at_ + 1 + indent > text_.size() || text_[at_] != '\n') {
      return false;
    }
    for (std::size_t i = 1; i <= indent; ++i) {
      if (text_[at_ + i] != ' ') {
        return false;
      }
    }
    at_ += 1 + indent;
    return true;
  }

  // A string of plain bytes alone, which the writer writes as they are.
  bool Plain(std::string& value) {
    if (at_ >= text_.size() || text_[at_] != '"') {
      return false;
    }
    std::size_t end = at_ + 1;
    // Eight bytes at a time while all are plain, then byte by byte.
    for (std::uint64_t word = 0; end + 8 <= text_.size(); end += 8) {
      std::memcpy(&word, text_.data() + end, 8);
      if (AnyNotPlain(word)) {
        break;
      }
    }
    while (end < text_.size() && kPlain[static_cast<unsigned char>(text_[end])]) {
      ++end;
    }
    if (end == text_.size() || text_[end] != '"') {
      return false;
    }
    value = std::string(text_.data() + at_ + 1, end - at_ - 1);
    at_ = end + 1;
    return true;
  }

  // A byte's number as the writer writes it: no leading zero.
  bool Decimal(std::uint8_t& value) {
    unsigned read = 0;
    std::size_t digits = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && digits < 4) {
      read = read * 10 + static_cast<unsigned>(text_[at_++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || read > 255 || (digits > 1 && text_[at_ - digits] == '0')) {
      return false;
    }
    value = static_cast<std::uint8_t>(read);
    return true;
  }

  bool ExactFlag(bool& value) {
    value = Exact("true");
    return value || Exact("false");
  }

  bool ExactAddress(NetAddress& address) {
    return at_ < text_.size() && text_[at_] == '"' && Address(address);
  }

  bool Version(std::uint8_t& major, std::uint8_t& minor) {
    return Take('[') && Number(major, 255) && Take(',') && Number(minor, 255) && Take(']');
  }

  // A host folder: its string's text read to bytes as the strict reader
  // reads it.
  bool Folder(std::string& bytes) {
    if (!String(folderText_)) {
      return false;
    }
    FolderBytes(folderText_, base_, bytes);
    return true;
  }

 private:
  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  const std::filesystem::path& base_;
  std::string folderText_;  // a folder's text before its bytes
};

bool ReadServer(TextReader& in, Server& server) {
  return in.Object([&](std::string_view key) {
    if (key == "name") {
      return in.String(server.name);
    }
    if (key == "address") {
      return in.Address(server.address);
    }
    if (key == "version") {
      return in.Version(server.versionMajor, server.versionMinor);
    }
    if (key == "volumes") {
      return in.Array([&] {
        Volume& volume = server.volumes.emplace_back();
        return in.Object([&](std::string_view member) {
          return member == "name"     ? in.String(volume.name)
                 : member == "folder" ? in.Folder(volume.folder)
                                      : false;
        });
      });
    }
    if (key == "bindery") {
      return in.Array([&] {
        BinderyObject& object = server.bindery.emplace_back();
        if (in.Take('{')) {
          // The brace taken, the members follow as in any object.
          return in.Items('}', [&] {
            std::string_view member;
            if (!in.Key(member) || !in.Take(':')) {
              return false;
            }
            return member == "name"      ? in.String(object.name)
                   : member == "address" ? in.Address(object.address)
                                         : false;
          });
        }
        object.byName = true;
        return in.String(object.name);
      });
    }
    if (key == "binderyLocked") {
      return in.Flag(server.binderyLocked);
    }
    return false;
  });
}

// The servers as WriteServers lays them out at the top level: every
// container one member a line but those of scalars that fit on one line
// (kLineWidth with a comma after), the members of each in the writer's order,
// strings of plain bytes. The layouts the writer writes that this does not
// read (a volume or bindery object too long for its line) are left to the
// reading that proves itself by a format.
constexpr std::size_t kServerIndent = 4;
constexpr std::size_t kServerMembers = kServerIndent + 2;
constexpr std::size_t kItems = kServerMembers + 2;        // a volume's or bindery entry's column
constexpr std::size_t kListColumn = kServerMembers + 11;  // "volumes": and "bindery": end here

// A one-line object beginning at the column of a list's item.
bool FitsAsItem(std::size_t length) {
  return kItems + length + 1 <= kLineWidth;
}

bool ReadLaidOutVolumes(TextReader& in, std::vector<Volume>& volumes) {
  if (in.Exact("[]")) {
    return true;
  }
  if (!in.Exact("[")) {
    return false;
  }
  do {
    Volume& volume = volumes.emplace_back();
    if (!in.NewLine(kItems)) {
      return false;
    }
    // A folder of plain bytes is those bytes, and written as they are.
    const std::size_t start = in.at();
    if (!in.Exact("{ \"name\": ") || !in.Plain(volume.name) || !in.Exact(", \"folder\": ") ||
        !in.Plain(volume.folder) || !in.Exact(" }") || !FitsAsItem(in.at() - start)) {
      return false;
    }
  } while (in.Exact(","));
  return in.NewLine(kServerMembers) && in.Exact("]");
}

bool ReadLaidOutBindery(TextReader& in, std::vector<BinderyObject>& bindery) {
  if (in.Exact("[]")) {
    return true;
  }
  const std::size_t start = in.at();
  if (in.Rest().starts_with("[\"") && in.Exact("[")) {
    // Names alone, on one line where they fit.
    do {
      BinderyObject& object = bindery.emplace_back();
      object.byName = true;
      if (!in.Plain(object.name)) {
        return false;
      }
    } while (in.Exact(", "));
    return in.Exact("]") && kListColumn + (in.at() - start) + 1 <= kLineWidth;
  }
  if (!in.Exact("[")) {
    return false;
  }
  bool named = true;     // every entry a name alone
  std::size_t line = 0;  // the length of their one line
  do {
    BinderyObject& object = bindery.emplace_back();
    if (!in.NewLine(kItems)) {
      return false;
    }
    if (in.Rest().starts_with('"')) {
      object.byName = true;
      if (!in.Plain(object.name)) {
        return false;
      }
      line += object.name.size() + 4;  // quoted, and ", " or the brackets
      continue;
    }
    named = false;
    const std::size_t item = in.at();
    if (!in.Exact("{ \"name\": ") || !in.Plain(object.name) || !in.Exact(", \"address\": ") ||
        !in.ExactAddress(object.address) || !in.Exact(" }") || !FitsAsItem(in.at() - item)) {
      return false;
    }
  } while (in.Exact(","));
  // Names alone have a line each only where they do not fit on one.
  return in.NewLine(kServerMembers) && in.Exact("]") &&
         (!named || kListColumn + line + 1 > kLineWidth);
}

bool ReadLaidOutServer(TextReader& in, Server& server) {
  auto member = [&]<std::size_t N>(const char(&key)[N], bool first) {
    return (first || in.Exact(",")) && in.NewLine(kServerMembers) && in.Exact("\"") &&
           in.Exact(key) && in.Exact("\": ");
  };
  return in.Exact("{") && member("name", true) && in.Plain(server.name) &&
         member("address", false) && in.ExactAddress(server.address) && member("version", false) &&
         in.Exact("[") && in.Decimal(server.versionMajor) && in.Exact(", ") &&
         in.Decimal(server.versionMinor) && in.Exact("]") && member("volumes", false) &&
         ReadLaidOutVolumes(in, server.volumes) && member("bindery", false) &&
         ReadLaidOutBindery(in, server.bindery) && member("binderyLocked", false) &&
         in.ExactFlag(server.binderyLocked) && in.NewLine(kServerIndent) && in.Exact("}");
}

bool ReadLaidOut(TextReader& in, std::vector<Server>& servers) {
  if (!in.Exact("[]")) {
    if (!in.Exact("[")) {
      return false;
    }
    do {
      Server& server = servers.emplace_back();
      if (servers.size() > 1) {
        // The servers of a file are much alike: room for as many as the
        // last one's, instead of the growth by doubling.
        const Server& last = servers[servers.size() - 2];
        server.volumes.reserve(last.volumes.size());
        server.bindery.reserve(last.bindery.size());
      }
      if (!in.NewLine(kServerIndent) || !ReadLaidOutServer(in, server)) {
        return false;
      }
    } while (in.Exact(","));
    if (!in.NewLine(2) || !in.Exact("]")) {
      return false;
    }
  }
  return in.Rest() == "\n}\n";
}

bool ReadConnection(TextReader& in, Connection& connection) {
  return in.Object([&](std::string_view key) {
    if (key == "slot") {
      return in.Number(connection.slot, kConnectionSlots);
    }
    if (key == "server") {
      return in.String(connection.server);
    }
    if (key == "handles") {
      return in.Array([&] {
        Handle& handle = connection.handles.emplace_back();
        return in.Object([&](std::string_view member) {
          if (member == "number") {
            return in.Number(handle.number, 255);
          }
          if (member == "directory") {
            return in.String(handle.directory);
          }
          if (member == "kind") {
            std::string kind;
            if (!in.String(kind) || (kind != "permanent" && kind != "temporary")) {
              return false;
            }
            handle.kind = kind == "permanent" ? HandleKind::kPermanent : HandleKind::kTemporary;
            return true;
          }
          return member == "drive" && in.Letter(handle.drive);
        });
      });
    }
    return false;
  });
}

bool ReadDrive(TextReader& in, Drive& drive) {
  return in.Object([&](std::string_view key) {
    if (key == "status") {
      return in.Number(drive.status, 255);
    }
    if (key == "folder") {
      return in.Folder(drive.folder);
    }
    if (key == "currentDirectory") {
      return in.String(drive.currentDirectory);
    }
    if (key == "connection") {
      return in.Number(drive.connection, kConnectionSlots);
    }
    if (key == "handle") {
      return in.Number(drive.handle, 255);
    }
    if (key == "fakeRoot") {
      return in.String(drive.fakeRoot);
    }
    return false;
  });
}

// Where the servers' value begins in a text whose servers were read as laid
// out (npos: they were not), and whether a reading of them so failed.
struct LaidOutServers {
  std::size_t at = std::string_view::npos;
  bool missed = false;
};

// laidOut null: the servers are read as any other member.
bool ReadTop(TextReader& in, State& state, LaidOutServers* laidOut) {
  return in.Object([&](std::string_view key) {
    if (key == "format") {
      std::string format;
      return in.String(format) && format == kFormatName;
    }
    if (key == "dos") {
      return in.Object([&](std::string_view member) {
        if (member == "version") {
          return in.Version(state.dosMajor, state.dosMinor);
        }
        if (member == "defaultDrive") {
          return in.Letter(state.defaultDrive);
        }
        return member == "localDrives" && in.Number(state.localDrives, kLetters);
      });
    }
    if (key == "environment") {
      return in.Object([&](std::string_view member) {
        if (member == "paragraphs") {
          return in.Number(state.environmentParagraphs, kMaxParagraphs);
        }
        return member == "variables" &&
               in.Array([&] { return in.String(state.environment.emplace_back()); });
      });
    }
    if (key == "drives") {
      return in.Object([&](std::string_view letter) {
        return letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z' &&
               ReadDrive(in, state.drives[static_cast<std::size_t>(letter[0] - 'A')]);
      });
    }
    if (key == "searchDriveVector") {
      return in.Array([&] {
        char letter = 0;
        if (!in.Letter(letter)) {
          return false;
        }
        state.searchDriveVector.push_back(static_cast<std::uint8_t>(letter - 'A'));
        return true;
      });
    }
    if (key == "connections") {
      return in.Array([&] { return ReadConnection(in, state.connections.emplace_back()); });
    }
    if (key == "preferredConnection") {
      return in.Number(state.preferredConnection, kConnectionSlots);
    }
    if (key == "primaryConnection") {
      return in.Number(state.primaryConnection, kConnectionSlots);
    }
    if (key == "servers" && laidOut != nullptr) {
      if (in.Exact(" ")) {
        laidOut->at = in.at();
        if (ReadLaidOut(in, state.servers)) {
          return true;
        }
      }
      laidOut->missed = true;
      return false;
    }
    if (key == "servers") {
      return in.Array([&] { return ReadServer(in, state.servers.emplace_back()); });
    }
    return false;
  });
}

}  // namespace

bool ReadWrittenText(std::string_view text, const std::filesystem::path& baseFolder, State& state,
                     std::size_t* serversAt) {
  // The servers, most of a large file, are read as the writer lays them
  // out, which proves their text; where they are laid out otherwise, the
  // whole text is read again and proved by its format.
  LaidOutServers laidOut;
  if (TextReader in(text, baseFolder); !ReadTop(in, state, &laidOut) || !in.AtEnd()) {
    if (!laidOut.missed) {
      return false;
    }
    state = State{};
    laidOut.at = std::string_view::npos;
    if (TextReader again(text, baseFolder); !ReadTop(again, state, nullptr) || !again.AtEnd()) {
      return false;
    }
  }
  // As the strict reader does: a bindery entry by name has its server's
  // address.
  const ServerNames names(state.servers);
  for (Server& server : state.servers) {
    for (BinderyObject& object : server.bindery) {
      if (const Server* named = object.byName ? names.Written(object.name) : nullptr) {
        object.address = named->address;
      }
    }
  }
  try {
    CheckState(state);
  } catch (const Refusal&) {
    return false;
  }
  std::size_t at = 0;
  if (laidOut.at != std::string_view::npos) {
    if (FormatBeforeServers(state, laidOut.at) != text.substr(0, laidOut.at)) {
      return false;
    }
    at = laidOut.at;
  } else if (FormatWithServers(state, text.size() + 1, &at, {}) != text) {
    return false;
  }
  if (serversAt != nullptr) {
    *serversAt = at;
  }
  return true;
}

bool ReadLaidOutServers(std::string_view text, std::vector<Server>& servers) {
  TextReader in(text, {});
  return ReadLaidOut(in, servers);
}

}  // namespace ws::file::detail
