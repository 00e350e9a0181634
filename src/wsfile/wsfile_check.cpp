/*
 * Decides whether a workstation state is sound and words the first fault found. CheckState runs
 * the checks of the sections one after another; a fault is thrown as a Refusal, which the
 * ValidateState overloads turn into a failed Status. The checks of names, directories and folders
 * are the rules that sections share. ServerNames hashes the server list once for lookups by name;
 * it keeps a reference to the list and indices into it, so the list must outlive it and stay
 * unchanged.
 */
#include "wsfile/wsfile_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "state/names.h"
#include "wsfile/validate.h"
#include "wsfile/wsfile_sections.h"

namespace ws::file::detail {

namespace {

// The bytes no name holds: controls, space, DEL and / \ : ; , * ? ".
constexpr std::array<bool, 256> kNotInNames = [] {
  // Bytes from 80h up stay false, so a name may hold them.
  std::array<bool, 256> table{};
  for (std::size_t byte = 0; byte <= 0x20; ++byte) {
    table[byte] = true;
  }
  table[0x7F] = true;
  for (char c : std::string_view("/\\:;,*?\"")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

// The bytes a name may not hold and the lower-case letters: a name with
// none of them passes at one look a byte.
constexpr std::array<bool, 256> kFaultyInNames = [] {
  std::array<bool, 256> table = kNotInNames;
  for (std::size_t byte = 'a'; byte <= 'z'; ++byte) {
    table[byte] = true;
  }
  return table;
}();

// Folds ASCII letters alone, whatever the locale.
char Folded(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void CheckName(const Key& key, std::string_view name, std::size_t maxLength) {
  if (name.empty()) {
    Refuse(key, "empty");
  }
  if (name.size() > maxLength) {
    Refuse(key, "longer than " + std::to_string(maxLength) + " characters");
  }
  // Gathers without leaving the loop early, as sound names have to be read to their end anyway.
  bool faulty = false;
  for (char c : name) {
    faulty |= kFaultyInNames[static_cast<unsigned char>(c)];
  }
  if (!faulty) {
    return;
  }
  // The first faulty byte says why.
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (kNotInNames[byte]) {
      Refuse(key, "character " + ShownChar(c) + " cannot be part of a name");
    }
    if (IsLower(c)) {
      Refuse(key, "names are upper case: " + Shown(name));
    }
  }
}

// The volume returned is a view into directory's own storage. "SYS:PUBLIC/BIN" gives "SYS" after
// PUBLIC and BIN are checked; "SYS:" alone is the volume's root and passes.
std::string_view CheckDirectory(const Key& key, std::string_view directory) {
  if (directory.size() > kMaxDirectory) {
    Refuse(key, "longer than " + std::to_string(kMaxDirectory) + " characters");
  }
  std::size_t colon = directory.find(':');
  if (colon == std::string_view::npos) {
    Refuse(key, "expected VOLUME:DIRECTORY, got \"" + Shown(directory) + "\"");
  }
  std::string_view volume = directory.substr(0, colon);
  CheckName(key, volume, kMaxVolumeName);
  std::string_view rest = directory.substr(colon + 1);
  if (rest.empty()) {
    return volume;
  }
  std::size_t start = 0;
  // Equality counts: in "SYS:PUBLIC/" start reaches 7, the size of the rest, and the empty part
  // found there is refused. With < the trailing slash would pass.
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) {
      end = rest.size();
    }
    std::string_view part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      // Appended, not added to a literal: GCC 12 at -O3 sees a false overlap there.
      std::string why = "\"";
      why += Shown(directory);
      Refuse(key, why + "\" is not in the servers' form VOLUME:DIR/SUB");
    }
    for (char c : part) {
      auto byte = static_cast<unsigned char>(c);
      // Looser than CheckName: spaces and characters such as * and ? pass here. A second colon is
      // refused, as only the first one splits off the volume.
      if (byte < 0x20 || byte == 0x7F || c == '\\' || c == ':') {
        Refuse(key, "character " + ShownChar(c) + " cannot be part of a directory name");
      }
      if (IsLower(c)) {
        Refuse(key, "directories are upper case: " + Shown(directory));
      }
    }
    start = end + 1;
  }
  return volume;
}

// An empty folder passes, and the host is not asked whether the folder exists.
void CheckFolder(const Key& key, std::string_view folder) {
  if (folder.size() > kMaxFolder) {
    Refuse(key, "longer than " + std::to_string(kMaxFolder) + " characters");
  }
  if (folder.find('\0') != std::string_view::npos) {
    Refuse(key, "a folder name cannot hold character U+0000");
  }
}

bool LessIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return a.size() < b.size();
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      const char x = Folded(a[i]);
      const char y = Folded(b[i]);
      if (x != y) {
        // Compared unsigned, so that the order does not depend on whether char is signed.
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
      }
    }
  }
  return false;
}

// Long names that differ only in the middle share a hash, and folding also joins pairs such as [
// and {, so equal hashes must be followed by a comparison of the names.
std::size_t NameHash(std::string_view name, bool folded) {
  // The length and at most the first and the last eight bytes, where the
  // names of one list tell one another apart, read as words and mixed.
  // Folded, every byte loses the bit that tells a letter's cases apart.
  const std::uint64_t mask = folded ? ~0x2020202020202020u : ~std::uint64_t{0};
  // count must not exceed 8, the size of value.
  auto word = [&](std::size_t from, std::size_t count) {
    std::uint64_t value = 0;
    std::memcpy(&value, name.data() + from, count);
    return value & mask;
  };
  const std::size_t head = std::min<std::size_t>(name.size(), 8);
  const std::uint64_t first = word(0, head);
  // Up to 16 bytes the two words cover the whole name, overlapping where they must: of 10 bytes, 0
  // to 7 and 2 to 9.
  const std::uint64_t last = name.size() > 8 ? word(name.size() - head, head) : 0;
  std::uint64_t hash = (name.size() * 0x9E3779B97F4A7C15u) ^ first;
  // The product is formed before last is mixed in, so equal first and last words do not cancel
  // out.
  hash = (hash ^ (hash >> 32)) * 0xD6E8FEB86659FD93u ^ last;
  hash = (hash ^ (hash >> 32)) * 0xD6E8FEB86659FD93u;
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

// At most half the slots are filled, so a probe always meets a free one and ends: 8 keys take 16
// slots, 9 take 32.
std::size_t TableSize(std::size_t count) {
  std::size_t size = 16;
  while (size < 2 * count) {
    size *= 2;
  }
  return size;
}

ServerNames::ServerNames(const std::vector<Server>& servers) : servers_(servers) {
  FirstEarlierHashed(
      servers.size(), [&](std::size_t i) { return NameHash(servers[i].name, true); },
      [&](std::size_t a, std::size_t b) {
        return EqualIgnoringCase(servers[a].name, servers[b].name);
      },
      first_, slots_);
}

const Server* ServerNames::Written(std::string_view name) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = NameHash(name, true) & mask; slots_[slot] != kNoEarlier;
       slot = (slot + 1) & mask) {
    // The slot's server is the first of its name ignoring case.
    const Server& server = servers_[slots_[slot]];
    if (server.name == name) {
      return &server;
    }
    // The table holds one server for each name ignoring case, so no later slot can match: with
    // "ALPHA" stored, "alpha" ends here.
    if (EqualIgnoringCase(server.name, name)) {
      return nullptr;
    }
  }
  return nullptr;
}

void CheckState(const State& state, bool serversAccepted) {
  // The first fault ends the whole check, so this order decides which of several is reported.
  CheckDos(state);
  CheckEnvironment(state);
  if (!serversAccepted) {
    CheckServers(state);
  }
  CheckConnections(state);
  CheckDrives(state);
  CheckVector(state);
}

}  // namespace ws::file::detail

namespace ws::file {

// Only a Refusal becomes a Status; other exceptions, such as a failed allocation, go on to the
// caller.
Status ValidateState(const State& state) {
  try {
    detail::CheckState(state);
    return {};
  } catch (const detail::Refusal& refusal) {
    return Status::Failure(refusal.message);
  }
}

Status ValidateState(const State& state, const State& accepted) {
  // Whether accepted really passed is not tested here; the caller answers for it.
  return ValidateState(state, state.servers == accepted.servers);
}

Status ValidateState(const State& state, bool serversAccepted) {
  try {
    detail::CheckState(state, serversAccepted);
    return {};
  } catch (const detail::Refusal& refusal) {
    return Status::Failure(refusal.message);
  }
}

}  // namespace ws::file
