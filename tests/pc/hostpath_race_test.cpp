// A process that may write inside a volume folder swaps a folder a lookup
// has just passed for a link out of the volume, over and over
// (RENAME_EXCHANGE, so that the name is always there, one way or the
// other). No lookup ends outside: what only exists outside is never found,
// and what is found is reported at its place inside.
#include <fcntl.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ws_test_state.h"
#include "pc/hostpath.h"

namespace {

namespace fs = std::filesystem;
using ws::PathError;
using ws::pc::EntryType;

constexpr int kRounds = 1000;

TEST(HostPathRaceTest, SwappingAFolderForALinkOutNeverLeadsOut) {
  ws_test::HostTree tree;
  // The same names inside and outside, so that an escape shows in the path
  // found; ONLYOUT, OnlyOut2 and EVIL.COM exist only outside.
  for (const char* at : {"vol/PUBLIC", "outside"}) {
    tree.Folder(std::string(at) + "/INSIDE");
    tree.File(std::string(at) + "/GOOD.COM");
  }
  tree.Folder("outside/ONLYOUT");
  tree.Folder("outside/OnlyOut2");  // found by reading the folder
  tree.File("outside/EVIL.COM");
  tree.Link("vol/SWAP", tree.root() / "outside");
  const std::string root = tree.root() / "vol";
  const std::string a = root + "/PUBLIC";
  const std::string b = root + "/SWAP";

  // The first exchange is made before the lookups start, so that they run
  // against a swapper that works.
  ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0)
      << std::strerror(errno);
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{1};
  std::thread swapper([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        swaps.fetch_add(1, std::memory_order_relaxed);
      }
    }
  });

  int lookups = 0;
  std::vector<std::string> escapes;
  for (int round = 0; round < kRounds; ++round) {
    for (const char* name : {"ONLYOUT", "ONLYOUT2"}) {
      ++lookups;
      if (ws::pc::Locate(root, {"PUBLIC", name}, EntryType::kDirectory) == PathError::kNone) {
        escapes.push_back(std::string("PUBLIC/") + name);
      }
    }
    ++lookups;
    fs::path found;
    if (ws::pc::Locate(root, {"PUBLIC", "EVIL.COM"}, EntryType::kFile, found) == PathError::kNone) {
      escapes.push_back(found.string());
    }
    for (const auto& [name, want] :
         {std::pair{"GOOD.COM", EntryType::kFile}, std::pair{"INSIDE", EntryType::kDirectory}}) {
      ++lookups;
      // Not found is a fair answer while PUBLIC is the link; a path found
      // is the entry inside.
      if (ws::pc::Locate(root, {"PUBLIC", name}, want, found) == PathError::kNone &&
          found != fs::path(a) / name) {
        escapes.push_back(found.string());
      }
    }
  }
  stop = true;
  swapper.join();
  if (swaps % 2 != 0) {
    ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
  }
  EXPECT_TRUE(escapes.empty()) << escapes.size() << " of " << lookups << " lookups ended outside ("
                               << swaps << " swaps), the first: " << escapes.front();
  // Left alone, the folder is found again.
  fs::path found;
  ASSERT_EQ(ws::pc::Locate(root, {"PUBLIC", "GOOD.COM"}, EntryType::kFile, found),
            PathError::kNone);
  EXPECT_EQ(found, fs::path(a) / "GOOD.COM");
}

}  // namespace
