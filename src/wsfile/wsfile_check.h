// The checks of a workstation state that its file and the workstation built
// from it rely on: shared by the reader, ValidateState and each section's
// own check. Each throws Refusal naming the key of the file that would hold
// the fault.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

#include "state/state.h"
#include "wsfile/wsfile_key.h"

namespace ws::wsfile {

// Server, volume and bindery names: printable, upper case, none of the
// characters that the system's path syntax or a bindery name reserves.
void CheckName(const Key& key, std::string_view name, std::size_t maxLength);

// VOLUME:DIR/SUB or VOLUME: as the servers keep it. Returns the volume.
std::string_view CheckDirectory(const Key& key, std::string_view directory);

// A host folder as the file writes it.
void CheckFolder(const Key& key, std::string_view folder);

// A strict order of names in which the names that EqualIgnoringCase finds
// equal, and only those, are equivalent: shorter first, then by their bytes
// with a to z taken as A to Z.
bool LessIgnoringCase(std::string_view a, std::string_view b);

inline constexpr std::size_t kNoEarlier = static_cast<std::size_t>(-1);

// For each of count items, the index of the first item before it whose key
// is equivalent to its own, or kNoEarlier: what a check of every earlier item
// finds first, in n log n. less(i, j) orders the keys of items i and j.
template <typename Less>
std::vector<std::size_t> FirstEarlier(std::size_t count, Less less) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable: equivalent keys keep their items in index order.
  std::stable_sort(order.begin(), order.end(), less);
  std::vector<std::size_t> first(count, kNoEarlier);
  for (std::size_t at = 1; at < count; ++at) {
    const std::size_t before = order[at - 1];
    if (!less(before, order[at])) {
      first[order[at]] = first[before] == kNoEarlier ? before : first[before];
    }
  }
  return first;
}

// The servers of a state by name, for the lookups of the names that the
// binderies and connections give: each in log n.
class ServerNames {
 public:
  explicit ServerNames(const std::vector<Server>& servers);

  // The server that a name in the file refers to: the first whose name
  // equals it ignoring case, when it is written as the server keeps it. The
  // file writes a server's name so, upper case: a name in another case is
  // none.
  const Server* Written(std::string_view name) const;

 private:
  const std::vector<Server>& servers_;
  std::vector<std::size_t> order_;  // by name ignoring case, then by index
};

// Every check of every section, in the order the messages rely on.
void CheckState(const State& state);

}  // namespace ws::wsfile
