// drivemap when its workstation cannot be saved: a full disk, a file size
// limit, a folder it may not write, a read-only file system, a file that
// cannot be replaced, a failing fsync (of the file or of its folder) or no
// room for the history's records. The run says why on stderr
// and exits with 1; the old file stays byte for byte (but for a failed flush
// of the folder, after the rename) and no temporary file is left. Where no
// hard link can be made, the history keeps copies.
//
// The disk and mount faults are real: a small tmpfs and bind mounts in a
// mount namespace of the test's own (root only; skipped elsewhere). fsync
// failures are injected by strace (skipped where it is missing).
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "wsfile/history.h"
#include "wsfile/store.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FilesBelow;
using testing_support::ProgramOptions;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Mounts made here are seen by this process and its children only, and go
// when it ends.
bool PrivateMounts() {
  static const bool entered = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return entered;
}

bool HaveStrace() {
  static const bool have = std::system("strace -V >/dev/null 2>&1") == 0;
  return have;
}

// Fills the file system that holds folder until a write fails.
void FillDisk(const fs::path& folder) {
  std::ofstream filler(folder / "filler", std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), block.size())) {
  }
}

struct Place {
  fs::path folder;               // where the workstation is made
  std::vector<fs::path> mounts;  // undone after the run, last first
  ProgramOptions options;
};

struct Fault {
  const char* name;
  bool mounts;  // needs PrivateMounts()
  bool strace;  // needs strace
  // Before the workstation is made in place.folder, and after.
  std::function<bool(Place&)> before;
  std::function<bool(Place&)> after;
  std::string why;  // what follows "cannot save <file>: "
};

bool Nothing(Place&) {
  return true;
}

bool Mount(Place& place, const char* source, const fs::path& target, const char* type,
           unsigned long flags, const char* data) {
  if (::mount(source, target.c_str(), type, flags, data) != 0) {
    ADD_FAILURE() << "mount " << target << ": " << std::strerror(errno);
    return false;
  }
  place.mounts.push_back(target);
  return true;
}

TEST(SaveFaultTest, AFailedSaveIsReportedAndLeavesTheOldFile) {
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  ASSERT_FALSE(drivemap.empty());
  const std::string left = "; the file is left as it was";
  const Fault faults[] = {
      {"full disk", true, false,
       [](Place& p) {
         fs::create_directories(p.folder);
         return Mount(p, "tmpfs", p.folder, "tmpfs", 0, "size=512k");
       },
       [](Place& p) {
         FillDisk(p.folder);
         return true;
       },
       "write failed: No space left on device" + left},
      {"file size limit", false, false, Nothing,
       [](Place& p) {
         p.options.fileSizeLimit = 512;
         return true;
       },
       "write failed: File too large" + left},
      {"folder it may not write", false, false, Nothing,
       [](Place& p) {
         // Root writes anywhere; the run is made as nobody then.
         p.options.asNobody = true;
         fs::permissions(p.folder.parent_path(), fs::perms(0755));
         fs::permissions(p.folder, fs::perms(0555));
         return true;
       },
       "cannot create a temporary file: Permission denied" + left},
      {"read-only file system", true, false, Nothing,
       [](Place& p) {
         return Mount(p, p.folder.c_str(), p.folder, nullptr, MS_BIND, nullptr) &&
                ::mount(nullptr, p.folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) == 0;
       },
       "cannot create a temporary file: Read-only file system" + left},
      {"file that cannot be replaced", true, false, Nothing,
       [](Place& p) {
         // A bind mount over the file: it reads as before, but no rename
         // can replace it.
         const fs::path copy = p.folder.parent_path() / "copy.json";
         fs::copy_file(p.folder / "ws.json", copy);
         return Mount(p, copy.c_str(), p.folder / "ws.json", nullptr, MS_BIND, nullptr);
       },
       "rename failed: Device or resource busy" + left},
      {"no inode left for the history's records", true, false,
       [](Place& p) {
         fs::create_directories(p.folder);
         return Mount(p, "tmpfs", p.folder, "tmpfs", 0, "size=1m");
       },
       [](Place& p) {
         // One inode left: the temporary file takes it.
         struct statvfs disk {};
         if (::statvfs(p.folder.c_str(), &disk) != 0) {
           return false;
         }
         const std::string options =
             "size=1m,nr_inodes=" + std::to_string(disk.f_files - disk.f_ffree + 1);
         return ::mount(nullptr, p.folder.c_str(), nullptr, MS_REMOUNT, options.c_str()) == 0;
       },
       "cannot keep the state it replaces: cannot open .ws.json.history-records: No space left "
       "on device" +
           left},
      {"failing fsync", false, true, Nothing,
       [](Place& p) {
         p.options.front = {"strace",      "-f",        "-qq",
                            "-o",          "/dev/null", "-e",
                            "trace=fsync", "-e",        "inject=fsync:error=EIO:when=1"};
         return true;
       },
       "fsync failed: Input/output error" + left},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    if ((fault.mounts && !PrivateMounts()) || (fault.strace && !HaveStrace())) {
      std::cout << "skipped: " << fault.name << " (needs " << (fault.mounts ? "root" : "strace")
                << ")\n";
      continue;
    }
    TempFolder top;
    Place place;
    place.folder = top / "ws";
    place.options.folder = top.path();
    place.options.out = top / "run";
    const fs::path file = place.folder / "ws.json";
    place.options.environment = {{"DRIVEMAP_WORKSTATION", file.string()},
                                 {"DRIVEMAP_LOCK_WAIT", "0"}};
    place.options.args = {"G:=SRV/VOL1:APPS"};
    const bool ready =
        fault.before(place) && ws::file::CreateWorkstation(file, false).ok() && fault.after(place);
    const std::string before = ReadFile(file);
    if (ready && place.options.asNobody &&
        !testing_support::NobodyCanReach({drivemap, place.folder.string()})) {
      std::cout << "skipped: " << fault.name << " (user nobody cannot reach " << drivemap << " or "
                << place.folder.string() << ": a folder above them is closed to other users)\n";
    } else if (ready) {
      const testing_support::ProgramOutcome run =
          testing_support::RunProgram(drivemap, place.options);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "Argument #1: G:=SRV/VOL1:APPS\n\rG: [SRV\\VOL1:  \\APPS]\n\r");
      EXPECT_EQ(run.err, "drivemap: cannot save " + file.string() + ": " + fault.why + "\n");
      EXPECT_TRUE(ReadFile(file) == before) << "the file was changed";
      EXPECT_TRUE(testing_support::EntriesStartingWith(place.folder, "ws.json.saving-").empty());
    } else {
      ADD_FAILURE() << "the fault could not be set up";
    }
    for (auto mount = place.mounts.rbegin(); mount != place.mounts.rend(); ++mount) {
      ::umount2(mount->c_str(), MNT_DETACH);
    }
    fs::permissions(place.folder, fs::perms(0755));
    // What a mount covered (a tmpfs takes its files with it) is as it was.
    if (fs::exists(file)) {
      EXPECT_TRUE(ReadFile(file) == before) << "the file beneath the mount was changed";
    }
  }
}

TEST(SaveFaultTest, TheDefaultsFilesAreMadeWholeOrNotAtAll) {
  const std::string wsctl = testing_support::ProgramPath("WSCTL_BIN");
  ASSERT_FALSE(wsctl.empty());
  TempFolder reference;
  ASSERT_TRUE(ws::file::CreateWorkstation(reference / "ws.json", false).ok());
  fs::remove(reference / "ws.json.lock");
  const std::map<std::string, std::string> whole = FilesBelow(reference.path());
  struct Case {
    const char* name;
    bool mounts;
    rlim_t fileSizeLimit;
  };
  // 16 bytes: less than the default's program files and its file.
  const Case cases[] = {{"file size limit", false, 16}, {"full disk", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mounts && !PrivateMounts()) {
      std::cout << "skipped: " << c.name << " (needs root)\n";
      continue;
    }
    TempFolder top;
    Place place;
    place.folder = top / "ws";
    fs::create_directories(place.folder);
    if (c.mounts && (!Mount(place, "tmpfs", place.folder, "tmpfs", 0, "size=512k"))) {
      continue;
    }
    if (c.mounts) {
      FillDisk(place.folder);
    }
    place.options.folder = top.path();
    place.options.out = top / "run";
    place.options.fileSizeLimit = c.fileSizeLimit;
    place.options.environment = {{"DRIVEMAP_WORKSTATION", (place.folder / "ws.json").string()}};
    place.options.args = {"init"};
    const testing_support::ProgramOutcome failed =
        testing_support::RunProgram(wsctl, place.options);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err.rfind("wsctl: cannot ", 0), 0u) << failed.err;
    // What is there is whole; the next run, with room, makes the rest.
    fs::remove(place.folder / "filler");
    for (const auto& [name, text] : FilesBelow(place.folder)) {
      if (name != "ws.json.lock") {
        EXPECT_TRUE(whole.count(name) != 0 && whole.at(name) == text) << name << " is not whole";
      }
    }
    place.options.fileSizeLimit = 0;
    const testing_support::ProgramOutcome next = testing_support::RunProgram(wsctl, place.options);
    EXPECT_EQ(next.status, 0) << next.err;
    std::map<std::string, std::string> made = FilesBelow(place.folder);
    made.erase("ws.json.lock");
    EXPECT_TRUE(made == whole) << "a file the failed run left short was kept";
    for (auto mount = place.mounts.rbegin(); mount != place.mounts.rend(); ++mount) {
      ::umount2(mount->c_str(), MNT_DETACH);
    }
  }
}

TEST(SaveFaultTest, AFlushOfTheFolderThatFailsIsReported) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "needs strace";
  }
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  ASSERT_FALSE(drivemap.empty());
  // A save flushes the temporary file, then after the rename the
  // workstation's folder, which holds the history's entries too.
  struct Case {
    const char* fsync;
    bool saved;
    std::string why;  // after "drivemap: "; FILE stands for the file
  };
  const Case cases[] = {
      {"2", true, "saved FILE, but cannot flush its folder: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fsync);
    TempFolder folder;
    const fs::path file = folder / "ws.json";
    ASSERT_TRUE(ws::file::CreateWorkstation(file, false).ok());
    const std::string before = ReadFile(file);
    ProgramOptions options;
    options.folder = folder.path();
    options.out = folder / "run";
    options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}, {"DRIVEMAP_LOCK_WAIT", "0"}};
    options.args = {"G:=SRV/VOL1:APPS"};
    options.front = {
        "strace",      "-f",        "-qq",
        "-o",          "/dev/null", "-e",
        "trace=fsync", "-e",        std::string("inject=fsync:error=EIO:when=") + c.fsync};
    const testing_support::ProgramOutcome run = testing_support::RunProgram(drivemap, options);
    EXPECT_EQ(run.status, 1);
    std::string why = c.why;
    for (std::size_t at = why.find("FILE"); at != std::string::npos; at = why.find("FILE", at)) {
      why.replace(at, 4, file.string());
      at += file.string().size();
    }
    EXPECT_EQ(run.err, "drivemap: " + why + "\n");
    if (c.saved) {
      EXPECT_NE(ReadFile(file).find("VOL1:APPS"), std::string::npos);
    } else {
      EXPECT_TRUE(ReadFile(file) == before) << "the file was changed";
    }
    EXPECT_TRUE(testing_support::EntriesStartingWith(folder.path(), "ws.json.saving-").empty());
  }
}

TEST(SaveFaultTest, AHistoryWhereLinksCannotBeMadeKeepsCopies) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "needs strace";
  }
  const std::string drivemap = testing_support::ProgramPath("DRIVEMAP_BIN");
  ASSERT_FALSE(drivemap.empty());
  TempFolder folder;
  const fs::path file = folder / "ws.json";
  ASSERT_TRUE(ws::file::CreateWorkstation(file, false).ok());
  ProgramOptions options;
  options.folder = folder.path();
  options.out = folder / "run";
  options.environment = {{"DRIVEMAP_WORKSTATION", file.string()}, {"DRIVEMAP_LOCK_WAIT", "0"}};
  // The first link names the temporary file; the second, the history's,
  // fails as on a file system without hard links.
  options.front = {"strace",       "-f",        "-qq",
                   "-o",           "/dev/null", "-e",
                   "trace=linkat", "-e",        "inject=linkat:error=EPERM:when=2"};
  std::vector<std::string> states;
  std::vector<ino_t> inodes;
  for (const char* mapping : {"G:=SRV/VOL1:APPS", "H:=SRV2/SYS:DATA"}) {
    struct stat replaced {};
    ASSERT_EQ(::stat(file.c_str(), &replaced), 0);
    states.push_back(ReadFile(file));
    inodes.push_back(replaced.st_ino);
    options.args = {mapping};
    const testing_support::ProgramOutcome run = testing_support::RunProgram(drivemap, options);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  ws::Result<std::vector<ws::file::HistoryEntry>> kept = ws::file::ReadHistory(file);
  ASSERT_TRUE(kept.ok()) << kept.message();
  ASSERT_EQ(kept.value().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(ReadFile(kept.value()[i].state) == states[1 - i]) << i;
    struct stat copy {};
    ASSERT_EQ(::stat(kept.value()[i].state.c_str(), &copy), 0);
    EXPECT_NE(copy.st_ino, inodes[1 - i]) << "a copy, not the replaced file linked";
  }
}

}  // namespace
