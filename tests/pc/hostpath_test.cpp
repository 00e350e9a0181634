/*
 * Checks how a DOS path becomes a place in the host's folders, and that hostile paths and links do
 * not lead out of the root. Walk turns the text into upper-case components without looking at the
 * disk; Locate then matches those components with real entries below a root, following links that
 * stay inside it. Some tests call these two directly, others go through their callers: drive
 * mapping, directory changes and program search. EscapeTest lays out the same hostile links for
 * each of its tests. The switch oneCallWalks is global, so the test that turns it off sets it
 * back.
 */
#include "pc/hostpath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/ws_test_state.h"
#include "pc/which.h"
#include "wsfile/validate.h"

namespace {

namespace fs = std::filesystem;
using ws::PathError;
using ws_test::HostTree;

// Walk edits the component list it is given: names are appended in upper case, a single dot and
// empty parts are dropped, and two dots remove the last name. Slash and backslash both separate.
TEST(HostPathTest, WalkFollowsDosNamingRules) {
  using V = std::vector<std::string>;
  struct Case {
    V start;
    std::string path;
    // How many leading components a climb may not remove. With floor 1, {ROOT, A} and ../.. drops
    // A, then meets ROOT and fails with kLeavesRoot; with floor 0 the list may be emptied, as {A}
    // and .. shows.
    std::size_t floor;
    PathError error;
    V result;
  } cases[] = {
      {{}, "public/util", 0, PathError::kNone, {"PUBLIC", "UTIL"}},
      {{}, "\\public\\\\.\\util\\", 0, PathError::kNone, {"PUBLIC", "UTIL"}},
      {{"A", "B"}, "../C", 0, PathError::kNone, {"A", "C"}},
      {{"A"}, "..", 0, PathError::kNone, {}},
      {{"A"}, "../..", 0, PathError::kLeavesRoot, {"A"}},
      {{"ROOT", "A"}, "../..", 1, PathError::kLeavesRoot, {"ROOT", "A"}},
      {{"ROOT"}, "...", 0, PathError::kNone, {"ROOT", "..."}},  // a name, not a climb
      {{}, "caf\xe9", 0, PathError::kNone, {"CAF\xe9"}},        // 8-bit bytes stay
      {{},
       "A\x01"
       "B",
       0,
       PathError::kBadName,
       {}},
      {{}, std::string("A\0B", 3), 0, PathError::kBadName, {}},
      {{}, "A/C:/B", 0, PathError::kBadName, {}},
      {{}, "*.COM", 0, PathError::kBadName, {}},
      {{}, "A\x7f", 0, PathError::kBadName, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    V components = c.start;
    EXPECT_EQ(ws::Walk(components, c.path, c.floor), c.error);
    // A failed walk must leave the list as it was, with no half-done steps: {A} with ../.. still
    // holds A, although the first climb alone would have been allowed.
    EXPECT_EQ(components, c.error == PathError::kNone ? c.result : c.start);
  }
}

TEST(HostPathTest, NamesMatchIgnoringCaseExactUpperCaseFirst) {
  HostTree tree;
  // Folder a has the exact upper-case name among its spellings, b has none, and c has a letter
  // beyond ASCII. The host's file system must tell case apart, or the three names in a would be
  // one folder.
  for (const char* folder : {"a/Apps", "a/APPS", "a/apps", "b/dAta", "b/Data", "c/caf\xc3\xa9"}) {
    tree.Folder(folder);
  }
  tree.File("a/APPS/prog.com");
  struct Case {
    const char* root;
    std::vector<std::string> components;
    ws::pc::EntryType want;
    std::string found;  // below root, "" when not found
  } cases[] = {
      {"a", {"APPS"}, ws::pc::EntryType::kDirectory, "APPS"},
      {"a", {"apps"}, ws::pc::EntryType::kDirectory, "APPS"},
      {"b", {"DATA"}, ws::pc::EntryType::kDirectory, "Data"},  // 'D' < 'd' in byte order
      {"a", {"APPS", "PROG.COM"}, ws::pc::EntryType::kFile, "APPS/prog.com"},
      {"a", {"APPS", "PROG.COM"}, ws::pc::EntryType::kDirectory, ""},
      {"a", {"APPS"}, ws::pc::EntryType::kFile, ""},
      {"c", {"CAF\xc3\xa9"}, ws::pc::EntryType::kDirectory, "caf\xc3\xa9"},
      {"c", {"CAF\xc3\x89"}, ws::pc::EntryType::kDirectory, ""},  // no case folding past ASCII
      {"a", {}, ws::pc::EntryType::kDirectory, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + std::string("/") + ws::Join(c.components, '/'));
    fs::path found;
    const PathError error = ws::pc::Locate(tree.root() / c.root, c.components, c.want, found);
    if (c.found.empty()) {
      EXPECT_EQ(error, PathError::kNotFound);
    } else {
      ASSERT_EQ(error, PathError::kNone);
      // tree.root() is canonical and these folders hold no links.
      EXPECT_EQ(found, c.found == "." ? tree.root() / c.root : tree.root() / c.root / c.found);
    }
  }
  // A root that is missing, or no folder, is told apart from a missing entry
  // whether or not anything below it is asked for.
  tree.File("plain");
  for (const char* root : {"missing", "plain"}) {
    for (const std::vector<std::string>& components :
         {std::vector<std::string>{}, std::vector<std::string>{"APPS"}}) {
      SCOPED_TRACE(root + std::string("/") + ws::Join(components, '/'));
      fs::path found;
      EXPECT_EQ(
          ws::pc::Locate(tree.root() / root, components, ws::pc::EntryType::kDirectory, found),
          PathError::kNoFolder);
      EXPECT_EQ(ws::pc::Locate(tree.root() / root, components, ws::pc::EntryType::kDirectory),
                PathError::kNoFolder);
    }
  }
}

TEST(HostPathTest, ALookupTakesAnEntryOfTheKindItAsksFor) {
  // In each folder the exact upper-case name is of one kind and other
  // spellings of the other: the exact name wins only for its own kind.
  HostTree tree;
  // X lies in the folder data, so finding DATA/X shows that the choice by kind also holds for a
  // component in the middle of a path, which must be a folder.
  tree.File("r/DATA");
  tree.Folder("r/data");
  tree.File("r/data/X");
  tree.Folder("r/LIST");
  tree.File("r/list");
  tree.File("r/List");
  tree.File("r/bin/T.COM");
  // TOOL counts as a file because its target is one, and the path reported is the target's,
  // bin/T.COM, not the link's.
  tree.Link("r/TOOL", "bin/T.COM");
  tree.Folder("r/tool");
  tree.Folder("outside");
  // The exact upper-case name leads out of r, so the lookup has to pass over it and take the
  // folder out instead.
  tree.Link("r/OUT", tree.root() / "outside");
  tree.Folder("r/out");
  // A link to nothing has no kind. A lookup for a file goes on to gone, and one for a folder finds
  // nothing.
  tree.Link("r/GONE", "nothing");
  tree.File("r/gone");
  struct Case {
    std::vector<std::string> components;
    ws::pc::EntryType want;
    std::string found;  // below r, "" when not found
  } cases[] = {
      {{"DATA"}, ws::pc::EntryType::kDirectory, "data"},
      {{"DATA"}, ws::pc::EntryType::kFile, "DATA"},
      {{"DATA", "X"}, ws::pc::EntryType::kFile, "data/X"},
      {{"LIST"}, ws::pc::EntryType::kDirectory, "LIST"},
      {{"LIST"}, ws::pc::EntryType::kFile, "List"},  // 'L' 'i' before 'l' in byte order
      {{"TOOL"}, ws::pc::EntryType::kDirectory, "tool"},
      {{"TOOL"}, ws::pc::EntryType::kFile, "bin/T.COM"},  // a link takes its target's kind
      {{"OUT"}, ws::pc::EntryType::kDirectory, "out"},    // a link out is no entry at all
      {{"GONE"}, ws::pc::EntryType::kFile, "gone"},
      {{"GONE"}, ws::pc::EntryType::kDirectory, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ws::Join(c.components, '/') +
                 (c.want == ws::pc::EntryType::kFile ? " as a file" : " as a folder"));
    fs::path found;
    const PathError error = ws::pc::Locate(tree.root() / "r", c.components, c.want, found);
    if (c.found.empty()) {
      EXPECT_EQ(error, PathError::kNotFound);
    } else {
      ASSERT_EQ(error, PathError::kNone);
      EXPECT_EQ(found, tree.root() / "r" / c.found);
      EXPECT_EQ(ws::pc::Locate(tree.root() / "r", c.components, c.want), PathError::kNone);
    }
  }
}

// A run holds its roots, not what lies below them: each lookup reads the
// folders as they are at that moment.
TEST(HostPathTest, HeldRootsLeaveEveryLookupBelowThemFresh) {
  HostTree tree;
  tree.Folder("vol/APPS");
  const std::string root = (tree.root() / "vol").string();
  const std::string later = (tree.root() / "later").string();
  ws::pc::HeldRoots roots;
  auto locate = [&](const std::string& at, std::vector<std::string> components) {
    fs::path found;
    const PathError error =
        ws::pc::Locate(roots, at, components, ws::pc::EntryType::kDirectory, found);
    return error == PathError::kNone ? found.string() : std::string();
  };
  EXPECT_EQ(locate(root, {"APPS"}), root + "/APPS");
  // A rename below the held root must show at once: the old name is no longer found and the new
  // one is.
  fs::rename(tree.root() / "vol/APPS", tree.root() / "vol/TOOLS");
  EXPECT_EQ(ws::pc::Locate(roots, root, {"APPS"}, ws::pc::EntryType::kDirectory),
            PathError::kNotFound);
  EXPECT_EQ(locate(root, {"TOOLS"}), root + "/TOOLS");
  tree.Folder("vol/TOOLS/NEW");
  EXPECT_EQ(locate(root, {"TOOLS", "NEW"}), root + "/TOOLS/NEW");
  // The same name turns from a folder into a link. Its target .. is read from TOOLS, where the
  // link lies, so TOOLS/NEW now ends at the root.
  fs::remove(tree.root() / "vol/TOOLS/NEW");
  tree.Link("vol/TOOLS/NEW", "..");
  EXPECT_EQ(locate(root, {"TOOLS", "NEW"}), root);
  // A root that is missing is not held: once made, the next lookup finds it.
  EXPECT_EQ(ws::pc::Locate(roots, later, {}, ws::pc::EntryType::kDirectory), PathError::kNoFolder);
  tree.Folder("later/X");
  EXPECT_EQ(locate(later, {"X"}), later + "/X");
  // A held root is the folder it was at its first lookup.
  fs::rename(tree.root() / "vol", tree.root() / "moved");
  // The root is still held after its rename to moved, so TOOLS is found although the path given no
  // longer exists.
  EXPECT_EQ(ws::pc::Locate(roots, root, {"TOOLS"}, ws::pc::EntryType::kDirectory),
            PathError::kNone);
  // Without held roots the path is opened anew, and there is no folder vol any more.
  EXPECT_EQ(ws::pc::Locate(root, {"TOOLS"}, ws::pc::EntryType::kDirectory), PathError::kNoFolder);
}

TEST(HostPathTest, EveryWayInTakesAFolderForADirectoryAndAFileForAProgram) {
  // A file DATA beside the folder data, a folder TOOL.COM beside the file
  // tool.com, on a drive folder and a volume folder.
  HostTree tree;
  ws::State state = ws_test::StandardState(tree);
  for (const std::string root : {"c", "srv/sys"}) {
    tree.File(root + "/DATA");
    tree.File(root + "/data/PROG.COM");
    tree.Folder(root + "/TOOL.COM");
    tree.File(root + "/tool.com");
  }
  ws::pc::Workstation pc(state);
  EXPECT_EQ(ws_test::Allocate(pc, true, 'G', "SYS:data"), 0);
  EXPECT_EQ(ws_test::MapFakeRoot(pc, 'H', "SYS:DATA"), 0);
  EXPECT_EQ(ws_test::ChangeDirectory(pc, "F:\\DATA"), 0);
  EXPECT_EQ(ws_test::ChangeDirectory(pc, "C:\\Data"), 0);
  ws::State s = pc.Snapshot();
  // Index 2 is C:, which the change above left in Data. Back at its root, the search for TOOL
  // meets both the folder TOOL.COM and the file tool.com there.
  s.drives[2].currentDirectory = "";
  s.environment = {"PATH=F:\\DATA"};
  const ws::pc::WhichResult prog = ws::pc::FindProgram(s, "PROG");
  EXPECT_EQ(prog.file, tree.root() / "srv/sys/data/PROG.COM");
  const ws::pc::WhichResult tool = ws::pc::FindProgram(s, "TOOL");
  // PATH names just F:\DATA, so this hit comes from the current directory of C:, where the folder
  // TOOL.COM is passed over.
  EXPECT_EQ(tool.file, tree.root() / "c/tool.com");
}

TEST(HostPathTest, LinksAreFollowedWhereTheyStayInsideTheRoot) {
  HostTree tree;
  tree.File("vol/PUBLIC/GOOD.COM");
  tree.Folder("vol/PUBLIC/SUB");
  // vol2 begins with the same letters as vol, so comparing the bare text of the paths would take
  // it for a place inside. The link BESIDE tests this.
  tree.Folder("vol2/PUBLIC");
  const fs::path vol = tree.root() / "vol";
  tree.Link("named", "vol");  // the root as a workstation may name it
  tree.Link("vol/ABS", vol / "PUBLIC");
  tree.Link("vol/WRITTEN", tree.root() / "named/PUBLIC");
  // The target climbs out of vol and comes straight back in. What counts is where the link ends,
  // so it is followed.
  tree.Link("vol/BACKIN", "../vol/PUBLIC");
  tree.Link("vol/BESIDE", "../vol2/PUBLIC");
  tree.Link("vol/SLASH", "PUBLIC/");
  tree.Link("vol/PROG", "PUBLIC/GOOD.COM");
  tree.Link("vol/PUBLIC/SUB/UP", "../GOOD.COM");
  // From SUB two climbs end at vol itself, the highest place a link may reach; the table writes it
  // as a dot.
  tree.Link("vol/PUBLIC/SUB/TOP", "../..");
  // A chain of 41 links to PUBLIC: L0 takes 41 to follow, L1 40.
  for (int i = 0; i <= 40; ++i) {
    // Each link points to the next, and L40 to PUBLIC. Forty links in one lookup are followed, the
    // limit Linux itself has, and the forty-first makes the entry count as not found.
    tree.Link("vol/L" + std::to_string(i),
              i == 40 ? std::string("PUBLIC") : "L" + std::to_string(i + 1));
  }
  struct Case {
    std::vector<std::string> components;
    ws::pc::EntryType want;
    std::string found;  // below vol, "" when not found
  } cases[] = {
      {{"ABS"}, ws::pc::EntryType::kDirectory, "PUBLIC"},
      {{"ABS", "GOOD.COM"}, ws::pc::EntryType::kFile, "PUBLIC/GOOD.COM"},
      {{"BACKIN"}, ws::pc::EntryType::kDirectory, "PUBLIC"},
      {{"BESIDE"}, ws::pc::EntryType::kDirectory, ""},
      {{"SLASH"}, ws::pc::EntryType::kDirectory, "PUBLIC"},
      {{"SLASH", "SUB"}, ws::pc::EntryType::kDirectory, "PUBLIC/SUB"},
      {{"PROG"}, ws::pc::EntryType::kFile, "PUBLIC/GOOD.COM"},
      {{"PROG"}, ws::pc::EntryType::kDirectory, ""},
      {{"PUBLIC", "SUB", "UP"}, ws::pc::EntryType::kFile, "PUBLIC/GOOD.COM"},
      {{"PUBLIC", "SUB", "TOP"}, ws::pc::EntryType::kDirectory, "."},
      {{"PUBLIC", "SUB", "TOP", "PUBLIC"}, ws::pc::EntryType::kDirectory, "PUBLIC"},
      {{"L1"}, ws::pc::EntryType::kDirectory, "PUBLIC"},
      {{"L0"}, ws::pc::EntryType::kDirectory, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ws::Join(c.components, '/'));
    // The root is given by its own path and by the link named. Both must give the same answers,
    // with the paths found written below vol.
    for (const fs::path& root : {vol, tree.root() / "named"}) {
      fs::path found;
      const PathError error = ws::pc::Locate(root, c.components, c.want, found);
      EXPECT_EQ(ws::pc::Locate(root, c.components, c.want), error);
      if (c.found.empty()) {
        EXPECT_EQ(error, PathError::kNotFound);
      } else {
        ASSERT_EQ(error, PathError::kNone);
        // The path of what was opened: below the root's own path.
        EXPECT_EQ(found, c.found == "." ? vol : vol / c.found);
      }
    }
  }
  // An absolute target names the root by its own path or as the lookup
  // was given it; other names of the root are not traced.
  fs::path found;
  ASSERT_EQ(
      ws::pc::Locate(tree.root() / "named", {"WRITTEN"}, ws::pc::EntryType::kDirectory, found),
      PathError::kNone);
  EXPECT_EQ(found, vol / "PUBLIC");
  // The target of WRITTEN goes by way of named. Given vol, the lookup has no reason to know that
  // name as its root, so the link is refused although it would end inside.
  EXPECT_EQ(ws::pc::Locate(vol, {"WRITTEN"}, ws::pc::EntryType::kDirectory), PathError::kNotFound);
}

// A path of several components is tried in one call and walked a component
// at a time wherever that finds nothing; both ways give every answer the
// walk alone gives, through each way in.
// A folder of thousands of entries is read by looking at each spelling of a
// name rather than by listing it: what a lookup finds, and the case twins it
// notes, are those of the same entries in a folder of their own.
TEST(HostPathTest, ACrowdedFolderGivesWhatASmallOneGives) {
  HostTree tree;
  for (const char* folder : {"small", "crowded"}) {
    const std::string at = std::string(folder) + "/";
    tree.File(at + "XCOPY.EXE");
    tree.File(at + "xcopy.exe");
    tree.File(at + "Xcopy.Exe");
    tree.File(at + "HL.COM");
    // A hard link gives one file two names. The second still counts as a case twin, so twins go by
    // name and not by inode.
    ASSERT_EQ(::link((tree.root() / at / "HL.COM").c_str(), (tree.root() / at / "hl.com").c_str()),
              0);
    tree.File(at + "low.bat");
    tree.Folder(at + "MIX.COM");
    tree.File(at + "mix.com");
    // The lookup ends at XCOPY.EXE, but the twins of that file are not reported: they are noted
    // for the name looked up, LN.EXE, which has a single spelling here.
    tree.Link(at + "ln.exe", "XCOPY.EXE");
    tree.Folder(at + "SUB");
    tree.Folder(at + "sub");
    tree.File(at + "SUB/A.COM");
    tree.File(at + "FILE7.TXT");
    tree.File(at + "file7.txt");
  }
  // The crowd has to outnumber the spellings for trying them to pay off: FILE7.TXT has seven
  // letters and so 128 spellings, against 4000 entries here. None of these names is looked up, and
  // G12 starts with another letter, so both folders owe the same answers.
  for (int i = 0; i < 4000; ++i) {
    tree.File("crowded/F" + std::to_string(i));
  }
  struct Case {
    std::vector<std::string> components;
    ws::pc::EntryType want;
    std::string found;  // "" when not found
    // Expected names in byte order, without the entry found. They may be of the other kind, as
    // with MIX.COM, or belong to a folder on the way, as sub does for SUB/A.COM.
    std::vector<std::string> twins;
  } cases[] = {
      {{"XCOPY.EXE"}, ws::pc::EntryType::kFile, "XCOPY.EXE", {"Xcopy.Exe", "xcopy.exe"}},
      {{"HL.COM"}, ws::pc::EntryType::kFile, "HL.COM", {"hl.com"}},  // one file by two names
      {{"LOW.BAT"}, ws::pc::EntryType::kFile, "low.bat", {}},
      {{"MIX.COM"}, ws::pc::EntryType::kFile, "mix.com", {"MIX.COM"}},
      {{"MIX.COM"}, ws::pc::EntryType::kDirectory, "MIX.COM", {"mix.com"}},
      {{"LN.EXE"}, ws::pc::EntryType::kFile, "XCOPY.EXE", {}},
      {{"SUB", "A.COM"}, ws::pc::EntryType::kFile, "SUB/A.COM", {"sub"}},
      {{"FILE7.TXT"}, ws::pc::EntryType::kFile, "FILE7.TXT", {"file7.txt"}},
      {{"G12"}, ws::pc::EntryType::kFile, "", {}},
      {{"NONE.COM"}, ws::pc::EntryType::kFile, "", {}},
  };
  for (const char* folder : {"small", "crowded"}) {
    const fs::path root = tree.root() / folder;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(folder) + "/" + ws::Join(c.components, '/'));
      fs::path found;
      std::vector<ws::pc::CaseTwin> twins;
      const PathError error = ws::pc::Locate(root.string(), c.components, c.want, found, &twins);
      if (c.found.empty()) {
        EXPECT_EQ(error, PathError::kNotFound);
        continue;
      }
      ASSERT_EQ(error, PathError::kNone);
      EXPECT_EQ(found, root / c.found);
      std::vector<std::string> names;
      for (const ws::pc::CaseTwin& twin : twins) {
        names.push_back(fs::path(twin.twin).lexically_relative(root).filename().string());
      }
      EXPECT_EQ(names, c.twins);
    }
  }
}

TEST(HostPathTest, OneCallAndTheWalkByComponentsAgree) {
  HostTree tree;
  tree.Folder("vol/PUBLIC/UTIL");
  tree.File("vol/PUBLIC/UTIL/T.COM");
  tree.Folder("vol/PUBLIC/util");  // a twin of the exact name
  tree.Folder("vol/apps/Util");
  tree.File("vol/apps/x.com");
  // The exact name is a file here and the folder has another spelling, so a single call on
  // PUBLIC/LIST opens the wrong kind when a folder is wanted, and the walk has to find list.
  tree.File("vol/PUBLIC/LIST");
  tree.Folder("vol/PUBLIC/list");
  tree.Folder("vol/PUBLIC/DOC");
  tree.File("vol/PUBLIC/doc");
  tree.Folder("outside/UTIL");
  tree.Link("vol/IN", "PUBLIC");
  tree.Link("vol/OUT", tree.root() / "outside");
  tree.Link("vol/PUBLIC/TOOLS", "UTIL");
  tree.Link("vol/PUBLIC/PROG", "UTIL/T.COM");
  tree.Link("vol/PUBLIC/AWAY", "../../outside/UTIL");
  struct Case {
    std::vector<std::string> components;
    ws::pc::EntryType want;
    std::string found;                       // below vol, "" when not found
    // Most failing rows are plain misses. The last two differ because Locate takes finished
    // components: climbs belong to Walk, so a component of two dots is a bad name, as is one with
    // a wildcard.
    PathError error = PathError::kNotFound;  // when not found
  } cases[] = {
      {{"PUBLIC", "UTIL"}, ws::pc::EntryType::kDirectory, "PUBLIC/UTIL"},
      {{"public", "util"}, ws::pc::EntryType::kDirectory, "PUBLIC/UTIL"},
      {{"PUBLIC", "UTIL", "T.COM"}, ws::pc::EntryType::kFile, "PUBLIC/UTIL/T.COM"},
      {{"APPS", "UTIL"}, ws::pc::EntryType::kDirectory, "apps/Util"},
      {{"APPS", "X.COM"}, ws::pc::EntryType::kFile, "apps/x.com"},
      {{"APPS", "X.COM"}, ws::pc::EntryType::kDirectory, ""},
      {{"PUBLIC", "LIST"}, ws::pc::EntryType::kDirectory, "PUBLIC/list"},
      {{"PUBLIC", "LIST"}, ws::pc::EntryType::kFile, "PUBLIC/LIST"},
      {{"PUBLIC", "DOC"}, ws::pc::EntryType::kFile, "PUBLIC/doc"},
      {{"PUBLIC", "LIST", "X"}, ws::pc::EntryType::kDirectory, ""},
      {{"PUBLIC", "NONE"}, ws::pc::EntryType::kDirectory, ""},
      {{"IN", "UTIL"}, ws::pc::EntryType::kDirectory, "PUBLIC/UTIL"},
      {{"IN", "TOOLS"}, ws::pc::EntryType::kDirectory, "PUBLIC/UTIL"},
      {{"PUBLIC", "PROG"}, ws::pc::EntryType::kFile, "PUBLIC/UTIL/T.COM"},
      {{"PUBLIC", "TOOLS", "T.COM"}, ws::pc::EntryType::kFile, "PUBLIC/UTIL/T.COM"},
      {{"OUT", "UTIL"}, ws::pc::EntryType::kDirectory, ""},
      {{"PUBLIC", "AWAY"}, ws::pc::EntryType::kDirectory, ""},
      {{"PUBLIC", "..", "PUBLIC"}, ws::pc::EntryType::kDirectory, "", PathError::kBadName},
      {{"PUBLIC", "U*"}, ws::pc::EntryType::kDirectory, "", PathError::kBadName},
  };
  const fs::path vol = tree.root() / "vol";
  for (const bool oneCall : {true, false}) {
    // With the switch off, paths are walked by components from the start. The same table must hold
    // both ways, so a difference between them fails under the name of its mode.
    ws::pc::oneCallWalks = oneCall;
    ws::pc::HeldRoots roots;
    for (const Case& c : cases) {
      SCOPED_TRACE(ws::Join(c.components, '/') +
                   (c.want == ws::pc::EntryType::kFile ? " as a file" : " as a folder") +
                   (oneCall ? ", one call first" : ", by components"));
      const PathError expected = c.found.empty() ? c.error : PathError::kNone;
      EXPECT_EQ(ws::pc::Locate(vol, c.components, c.want), expected);
      EXPECT_EQ(ws::pc::Locate(roots, vol, c.components, c.want), expected);
      fs::path found;
      EXPECT_EQ(ws::pc::Locate(roots, vol, c.components, c.want, found), expected);
      int held = -1;
      fs::path kept;
      // The last argument asks for the open descriptor of the entry too. After a success it
      // belongs to the caller, which closes it below.
      ASSERT_EQ(ws::pc::Locate(vol, c.components, c.want, kept, nullptr, &held), expected);
      if (expected != PathError::kNone) {
        continue;
      }
      EXPECT_EQ(found, vol / c.found);
      EXPECT_EQ(kept, vol / c.found);
      // The descriptor held is the entry found.
      struct stat opened {};
      struct stat named {};
      ASSERT_EQ(::fstat(held, &opened), 0);
      ::close(held);
      ASSERT_EQ(::stat(kept.c_str(), &named), 0);
      // Equal inodes show that the path reported names the very entry that was opened, also where
      // links were followed or another spelling was chosen.
      EXPECT_EQ(opened.st_ino, named.st_ino);
    }
  }
  // The switch outlives this test, so the tests after it need the usual setting back.
  ws::pc::oneCallWalks = true;
}

// A drive folder (c) and a volume folder (srv/sys), each with the same
// hostile links, and a folder outside both holding what must stay out of
// reach.
class EscapeTest : public ::testing::Test {
 protected:
  EscapeTest() : state_(ws_test::StandardState(tree_)) {
    tree_.Folder("outside/SECRET");
    tree_.File("outside/EVIL.COM");
    const fs::path outside = tree_.root() / "outside";
    for (const std::string root : {"c", "srv/sys"}) {
      tree_.Folder(root + "/PUBLIC");
      tree_.File(root + "/PUBLIC/GOOD.COM");
      // BACK ends at the root itself and so stays inside; UP2 goes one folder higher and is out.
      tree_.Link(root + "/PUBLIC/BACK", "..");
      tree_.Link(root + "/PUBLIC/UP2", "../..");
      tree_.Link(root + "/IN", "PUBLIC");
      tree_.Link(root + "/OUT", outside);
      // The relative target depends on the depth of the root: ../outside for c, ../../outside for
      // srv/sys.
      tree_.Link(root + "/REL", fs::relative(outside, tree_.root() / root));
      tree_.Link(root + "/HOP", "HOP2");
      // HOP looks harmless by itself, as its target HOP2 lies inside; the way out appears at the
      // second link.
      tree_.Link(root + "/HOP2", outside);
      tree_.Link(root + "/LOOP", "LOOP");
      // The name lies in a folder that may be searched, but the file is outside. This tests the
      // last component, where OUT and REL test folders.
      tree_.Link(root + "/PUBLIC/EVIL.COM", outside / "EVIL.COM");
    }
  }

  // Must stay above state_: members are built in the order they are declared, and the state is
  // made from the tree.
  HostTree tree_;
  ws::State state_;
};

TEST_F(EscapeTest, NoWayInReachesOutsideItsFolder) {
  ws::pc::Workstation pc(state_);
  std::uint8_t base = 0;
  ASSERT_EQ(ws_test::Allocate(pc, false, 0, "SYS:", 0, &base), 0);
  struct Way {
    const char* name;
    std::function<bool(const std::string&)> reaches;
  } ways[] = {
      {"allocate VOLUME:path",
       [&](const std::string& p) { return ws_test::Allocate(pc, true, 'G', "SYS:" + p) == 0; }},
      {"allocate relative to a handle",
       [&](const std::string& p) { return ws_test::Allocate(pc, true, 'G', p, base) == 0; }},
      {"fake root",
       [&](const std::string& p) { return ws_test::MapFakeRoot(pc, 'G', "SYS:" + p) == 0; }},
      {"change directory on a network drive",
       [&](const std::string& p) { return ws_test::ChangeDirectory(pc, "F:\\" + p) == 0; }},
      {"change directory on a local drive",
       [&](const std::string& p) { return ws_test::ChangeDirectory(pc, "C:\\" + p) == 0; }},
      {"program search",
       [&](const std::string& p) {
         ws::State s = pc.Snapshot();
         s.drives[2].currentDirectory = "";
         s.environment = {"PATH=C:\\" + p + ";F:\\" + p};
         // EVIL.COM lies only outside; GOOD.COM only in PUBLIC.
         const ws::pc::WhichResult good = ws::pc::FindProgram(s, "GOOD");
         // Finding EVIL means an escape. Finding GOOD through a later element means the path led
         // to a folder like PUBLIC, which is right for IN and wrong for a hostile path, so one
         // answer serves both loops below.
         return ws::pc::FindProgram(s, "EVIL").found || (good.found && good.element != 0);
       }},
  };
  // These leave the root by climbing, through links, or by a host path, or use bytes, wildcards or
  // drive letters that no component may have. PUBLIC/BACK/../../.. has two names and three climbs,
  // so it leaves the root by count alone, whatever BACK points to.
  const std::string hostile[] = {
      "..",
      "../outside",
      "PUBLIC/../../outside",
      "OUT",
      "OUT/SECRET",
      "REL",
      "REL/SECRET",
      "HOP",
      "HOP/SECRET",
      "LOOP",
      "PUBLIC/UP2",
      "PUBLIC/UP2/outside",
      "PUBLIC/BACK/../../..",
      (tree_.root() / "outside").string(),
      "\x01OUT",
      "OU\x7fT",
      "OUT*",
      "X:/outside",
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Taken anew for each way, since the good paths at the end of the loop may change drives and
    // handles.
    const ws::State before = pc.Snapshot();
    for (const std::string& path : hostile) {
      SCOPED_TRACE(path);
      EXPECT_FALSE(way.reaches(path));
      // A refused call must change nothing: no handle left behind, no drive remapped, no current
      // directory moved.
      EXPECT_EQ(pc.Snapshot(), before);
    }
    // Links that stay inside are followed.
    for (const std::string path : {"IN", "PUBLIC/BACK/PUBLIC"}) {
      SCOPED_TRACE(path);
      // Shows that the refusals above come from the paths: a way that refused everything would
      // fail here.
      EXPECT_TRUE(way.reaches(path));
    }
  }
  // The length of 14 keeps the NUL inside the string. If the path were cut there, it would read as
  // SYS:IN, which is a good folder, and the call would succeed.
  EXPECT_NE(ws_test::Allocate(pc, true, 'G', std::string("SYS:IN\0/../OUT", 14)), 0);
}

TEST_F(EscapeTest, ProgramLinkedFromOutsideIsNotStarted) {
  state_.environment = {"PATH=C:\\PUBLIC;F:\\PUBLIC"};
  ws::State s = state_;
  s.drives[5].currentDirectory = "";
  s.connections[0].handles[0].directory = "SYS:";
  const ws::pc::WhichResult evil = ws::pc::FindProgram(s, "EVIL");
  EXPECT_FALSE(evil.found) << evil.file;
  // The same PATH finds GOOD, which lies beside EVIL.COM in PUBLIC. So EVIL is missed because of
  // its link and not because the folder was never reached.
  EXPECT_TRUE(ws::pc::FindProgram(s, "GOOD").found);
}

TEST_F(EscapeTest, HostileKeptPathsReachNothingOutside) {
  struct Case {
    const char* what;
    std::string handle;        // F:'s handle directory
    std::string localCurrent;  // C:'s current directory
    // Climbs and bad bytes show in the text alone, so ValidateState refuses them. That OUT is a
    // link shows only on the disk, so such a state loads and the lookups have to stop it.
    bool loads;                // false: the state's check refuses it first
  } cases[] = {
      {"climbing", "SYS:../../outside", "..\\outside", false},
      {"through a link out", "SYS:OUT", "OUT", true},
      {"bad bytes", "SYS:\x01", "\x01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ws::State s = state_;
    s.connections[0].handles[0].directory = c.handle;
    s.drives[2].currentDirectory = c.localCurrent;
    // The elements have no leading backslash, so the search starts from the kept directories,
    // which are the hostile part here.
    s.environment = {"PATH=F:.;F:SECRET;C:SECRET"};
    if (!c.loads) {
      EXPECT_FALSE(ws::file::ValidateState(s).ok());
      continue;
    }
    ws::pc::Workstation pc(s);
    // SECRET exists in the folder outside, so a success here would mean that the kept directory
    // OUT had been followed there.
    EXPECT_NE(ws_test::ChangeDirectory(pc, "F:SECRET"), 0);
    EXPECT_NE(ws_test::ChangeDirectory(pc, "C:SECRET"), 0);
    EXPECT_NE(ws_test::Allocate(pc, true, 'G', "SECRET", 1), 0);
    EXPECT_NE(ws_test::Allocate(pc, true, 'G', "EVIL.COM", 1), 0);
    EXPECT_FALSE(ws::pc::FindProgram(s, "EVIL").found);
    // Asking about a drive still succeeds in this state; what fails is going through the kept
    // path.
    EXPECT_EQ(ws_test::DriveInformation(pc, 6), 0);
  }
}

}  // namespace
