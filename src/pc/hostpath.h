// Names on the DOS side and the host entries they stand for. A drive or a
// volume is a host folder; nothing a name reaches lies outside that folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/names.h"

namespace ws::pc {

enum class EntryType { kDirectory, kFile };

// Finds the host entry that components name below root. Every component
// but the last names a directory; the last one of type want (an empty list
// names root itself). Each component matches an entry of the kind it needs
// whose name equals it ignoring ASCII case: the exact upper-case name wins,
// then the first in byte order. The walk holds a descriptor on root and
// opens each entry from the folder before it without following links; a
// symbolic link is followed by the walk itself, only to where it stays
// below root (at most 40 links), so renames during the walk cannot lead it
// out. found is the host path of the entry opened: root's own path followed
// by the names walked, checked to be where the entry still is.
PathError Locate(const std::string& root, const std::vector<std::string>& components,
                 EntryType want, std::filesystem::path& found);
// A DOS name matched to a host entry whose folder also holds another entry
// of the same name in another case: a lookup of its own (DOSBox's) may take
// that one.
struct CaseTwin {
  std::string entry;  // the host path of the entry the name was matched to
  std::string twin;   // the host path of the sibling differing only in case
};

// As Locate with found, and more. twins, when given, receives each case
// twin of the components on the way (the names links lead through are the
// host's own, exact). held, when given, receives an O_PATH descriptor on
// the entry found (close-on-exec, the caller's to close): the entry that
// was checked, wherever it is renamed to afterwards.
PathError Locate(const std::string& root, const std::vector<std::string>& components,
                 EntryType want, std::filesystem::path& found, std::vector<CaseTwin>* twins,
                 int* held = nullptr);
// As Locate, when only whether the entry is there matters; found costs two
// more system calls.
PathError Locate(const std::string& root, const std::vector<std::string>& components,
                 EntryType want);

// Test use only: false makes every lookup walk a component at a time, as on
// a kernel without openat2.
extern bool oneCallWalks;

// The root folders of one run (a PC's, or one command's), each opened at its
// first lookup and held until this goes, so that a run of many lookups opens
// a volume's folder once. Every lookup below a root still reads the host
// folders as they are now; only the root is the folder it was at its first
// use, even when it has since been renamed or removed. A root that cannot be
// opened is not held: the next lookup tries it afresh.
class HeldRoots {
 public:
  HeldRoots() = default;
  ~HeldRoots();
  HeldRoots(HeldRoots&& other) noexcept;
  HeldRoots& operator=(HeldRoots&& other) noexcept;
  HeldRoots(const HeldRoots&) = delete;
  HeldRoots& operator=(const HeldRoots&) = delete;

  // The descriptor held for root (O_PATH), opened now when it is not yet
  // held; -1 when it cannot be opened as a folder.
  int Open(const std::string& root);

 private:
  void Close();
  std::vector<std::pair<std::string, int>> held_;
};

// As the Locates above, with root's descriptor taken from roots.
//
// Every Locate first tries a path of several components in one openat2 call
// (beneath the root, through no link, each name as given in upper case) and
// walks a component at a time wherever that finds nothing.
PathError Locate(HeldRoots& roots, const std::string& root,
                 const std::vector<std::string>& components, EntryType want,
                 std::filesystem::path& found);
PathError Locate(HeldRoots& roots, const std::string& root,
                 const std::vector<std::string>& components, EntryType want);
PathError Locate(HeldRoots& roots, const std::string& root,
                 const std::vector<std::string>& components, EntryType want,
                 std::filesystem::path& found, std::vector<CaseTwin>* twins);

}  // namespace ws::pc
