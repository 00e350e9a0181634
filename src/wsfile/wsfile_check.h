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

namespace ws::file::detail {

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
// is equivalent to its own, or kNoEarlier, into first: what a check of every
// earlier item finds first, in n log n. less(i, j) orders the keys of items i
// and j. order is room to work in; both keep their storage from call to call.
template <typename Less>
void FirstEarlier(std::size_t count, Less less, std::vector<std::size_t>& first,
                  std::vector<std::size_t>& order) {
  // A merge sort of the indices, bottom up: stable, so equivalent keys keep
  // their items in index order, the earliest first. first holds the runs
  // being merged, order receives them.
  first.resize(count);
  order.resize(count);
  std::iota(first.begin(), first.end(), std::size_t{0});
  for (std::size_t width = 1; width < count; width *= 2) {
    for (std::size_t low = 0; low < count; low += 2 * width) {
      const std::size_t middle = std::min(low + width, count);
      const std::size_t high = std::min(low + 2 * width, count);
      std::merge(first.begin() + static_cast<std::ptrdiff_t>(low),
                 first.begin() + static_cast<std::ptrdiff_t>(middle),
                 first.begin() + static_cast<std::ptrdiff_t>(middle),
                 first.begin() + static_cast<std::ptrdiff_t>(high),
                 order.begin() + static_cast<std::ptrdiff_t>(low), less);
    }
    first.swap(order);
  }
  first.swap(order);  // the sorted indices into order
  first.assign(count, kNoEarlier);
  for (std::size_t at = 1; at < count; ++at) {
    const std::size_t before = order[at - 1];
    if (!less(before, order[at])) {
      first[order[at]] = first[before] == kNoEarlier ? before : first[before];
    }
  }
}

template <typename Less>
std::vector<std::size_t> FirstEarlier(std::size_t count, Less less) {
  std::vector<std::size_t> first;
  std::vector<std::size_t> order;
  FirstEarlier(count, less, first, order);
  return first;
}

// A hash of a name's bytes, with a to z taken as A to Z where folded: the
// same for names equal ignoring case (folded) or equal.
std::size_t NameHash(std::string_view name, bool folded);

// The size of an open table for count keys: a power of two, at least twice
// count.
std::size_t TableSize(std::size_t count);

// FirstEarlier for keys that hash: equal(i, j) tells whether the keys of
// items i and j are equivalent, and hash(i) is the same for equivalent keys.
// Linear; slots is room to work in.
template <typename Hash, typename Equal>
void FirstEarlierHashed(std::size_t count, Hash hash, Equal equal, std::vector<std::size_t>& first,
                        std::vector<std::size_t>& slots) {
  const std::size_t mask = TableSize(count) - 1;
  slots.assign(mask + 1, kNoEarlier);
  first.assign(count, kNoEarlier);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t slot = hash(i) & mask;; slot = (slot + 1) & mask) {
      if (slots[slot] == kNoEarlier) {
        slots[slot] = i;  // the first of its key
        break;
      }
      if (equal(slots[slot], i)) {
        first[i] = slots[slot];
        break;
      }
    }
  }
}

// The servers of a state by name, for the lookups of the names that the
// binderies and connections give: each in constant time.
class ServerNames {
 public:
  explicit ServerNames(const std::vector<Server>& servers);

  // The server that a name in the file refers to: the first whose name
  // equals it ignoring case, when it is written as the server keeps it. The
  // file writes a server's name so, upper case: a name in another case is
  // none.
  const Server* Written(std::string_view name) const;
  // For each server, the first earlier one of its name ignoring case
  // (kNoEarlier for none), as FirstEarlier gives it.
  const std::vector<std::size_t>& FirstOfName() const { return first_; }

 private:
  const std::vector<Server>& servers_;
  std::vector<std::size_t> first_;
  // An open table of the first server of each name ignoring case.
  std::vector<std::size_t> slots_;
};

// Every check of every section, in the order the messages rely on; with
// serversAccepted (the servers are those of a state that passed them) the
// servers are not checked again (their check reads them alone).
void CheckState(const State& state, bool serversAccepted = false);

}  // namespace ws::file::detail
