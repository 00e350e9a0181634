// The DOSBox configuration of small workstations: the [autoexec] lines and
// what is said about the rest.
#include "commands/dosbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/ws_test_state.h"

namespace {

using ws_test::HostTree;

// Returns what follows the "[autoexec]" line, up to the end of the text. Nothing stops at a later
// "[...]" header, so a section written after [autoexec] would show up as extra lines and fail the
// comparison.
std::vector<std::string> AutoexecLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (inside) {
      lines.push_back(line);
    }
    // Set only after the push above, so the header line itself is not among the lines returned.
    inside = inside || line == "[autoexec]";
  }
  return lines;
}

// Replaces every "R" standing alone before a '/' with the tree's root.
std::string Rooted(const std::string& text, const std::string& root) {
  // Only the "R" is replaced; the '/' after it is copied on the next turn, so root must come
  // without a trailing slash. For example, mount C "R/c" becomes mount C "<root>/c".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The "R" counts only at the start, after a double quote or after a space, so a name that
    // merely ends in R before a '/' stays as it is. At the last character compare sees one byte
    // only, which cannot equal "R/".
    if (text.compare(i, 2, "R/") == 0 && (i == 0 || text[i - 1] == '"' || text[i - 1] == ' ')) {
      out += root;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The standard workstation's lines, for the cases that change one part.
const std::vector<std::string> kEmptyFloppies = {"# A: local drive without a folder: not mounted",
                                                 "# B: local drive without a folder: not mounted"};
// Kept without the "# " so that the same text serves as the notice and, with "# " put before it,
// as the line in [autoexec]. The strings below serve as problems in the same way.
const std::string kComspec =
    "COMSPEC=C:\\COMMAND.COM is left out: DOSBox runs its own shell, Z:\\COMMAND.COM";

// Ten levels of a backslash and 8 characters make 90 characters, past the 79.
const std::string kDeep =
    "F: current directory "
    "\\ABCDEFG0\\ABCDEFG1\\ABCDEFG2\\ABCDEFG3\\ABCDEFG4\\ABCDEFG5\\ABCDEFG6\\ABCDEFG7\\ABCDEFG8"
    "\\ABCDEFG9 is longer than the 79 characters DOSBox's CD takes; DOSBox starts it at its root";
// Both paths stand after a space, so Rooted replaces the "R" in each of them.
const std::string kTwinApps =
    "G: current directory \\APPS: R/srv/vol1/APPS and R/srv/vol1/apps differ only in case; "
    "DOSBox may take either";
const std::string kTwinUtil =
    "PATH element 1 (H:\\UTIL): R/srv/vol1/APPS/UTIL and R/srv/vol1/APPS/util differ only in "
    "case; DOSBox may take either";
const std::string kTwinSub =
    "PATH element 3 (G:\\HOME\\SUB): R/srv/vol1/HOME/SUB and R/srv/vol1/HOME/Sub differ only in "
    "case; DOSBox may take either";

// Takes a by value: kEmptyFloppies is shared by all the cases and must not grow.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One change to the standard workstation and all that must come of it. The three lists are
// compared whole and in order, so a line, problem or notice too many fails as much as one missing.
struct Case {
  const char* what;
  std::function<void(ws::State&, const HostTree&)> change;
  std::vector<std::string> lines;     // after [autoexec]; R/ is the tree's root
  std::vector<std::string> problems;  // R/ as above
  // Empty unless given. The standard environment brings the COMSPEC notice, and each case but the
  // first replaces the environment, so only the first lists one.
  std::vector<std::string> notices = {};
};

// Each case states the whole [autoexec] section. The expected order is the floppies, then the
// drives by letter with each mount before its CD, then the environment, and last the change to the
// default drive.
TEST(DosboxConfigurationTest, LinesOfSmallWorkstations) {
  // Adds a handle to the first connection, which a drive names as .connection = 1: drives count
  // connections from 1, the vector from 0. The number must match the drive's .handle for the drive
  // to reach the directory.
  auto handle = [](ws::State& s, std::uint8_t number, const char* directory, char drive) {
    s.connections[0].handles.push_back({.number = number,
                                        .directory = directory,
                                        .kind = ws::HandleKind::kPermanent,
                                        .drive = drive});
  };
  const std::vector<Case> cases = {
      {"the standard workstation",
       [](ws::State&, const HostTree&) {},
       Joined(kEmptyFloppies, {"mount C \"R/c\"", "mount F \"R/srv/sys\"", "CD F:\\LOGIN",
                               "# " + kComspec, "SET PATH=C:\\DOS;Z:\\", "SET PROMPT=$P$G", "C:"}),
       {},
       // DOSBox's own shell for COMSPEC is said, but DOSBox still shows all.
       {kComspec}},
      {"a fake root is the drive's root; the current directory is below it; a local drive's "
       "current directory",
       [&](ws::State& s, const HostTree&) {
         // Drives are indexed by letter from A: at 0, so 5 is F:. The fake root SYS:PUBLIC is what
         // gets mounted, and the handle's SYS:PUBLIC/UTIL leaves \UTIL for the CD.
         s.drives[5].fakeRoot = "SYS:PUBLIC";
         s.connections[0].handles[0].directory = "SYS:PUBLIC/UTIL";
         s.drives[2].currentDirectory = "DOS";
         s.environment = {"PATH=F:\\;C:."};
       },
       Joined(kEmptyFloppies, {"mount C \"R/c\"", "CD C:\\DOS", "mount F \"R/srv/sys/PUBLIC\"",
                               "CD F:\\UTIL", "SET PATH=F:\\;C:.;Z:\\", "C:"}),
       {}},
      {"the host folder as the workstation finds it: any case, links inside the volume",
       [&](ws::State& s, const HostTree& tree) {
         // The state says MIXED and the host Mixed: the mount must carry the host's spelling,
         // while the CD keeps the workstation's \SUB.
         tree.Folder("srv/vol1/Mixed/Sub");
         // The mount is expected at the link's target, R/srv/vol1/APPS, not at LINKED.
         tree.Link("srv/vol1/LINKED", "APPS");
         s.drives[6] =
             ws::Drive{.status = 0x01, .connection = 1, .handle = 2, .fakeRoot = "VOL1:MIXED"};
         s.drives[7] =
             ws::Drive{.status = 0x01, .connection = 1, .handle = 3, .fakeRoot = "VOL1:LINKED"};
         handle(s, 2, "VOL1:MIXED/SUB", 'G');
         handle(s, 3, "VOL1:LINKED", 'H');
         s.environment = {"PATH="};
       },
       Joined(kEmptyFloppies, {"mount C \"R/c\"", "mount F \"R/srv/sys\"", "CD F:\\LOGIN",
                               "mount G \"R/srv/vol1/Mixed\"", "CD G:\\SUB",
                               "mount H \"R/srv/vol1/APPS\"", "SET PATH=Z:\\", "C:"}),
       {}},
      {"percent signs, spaces and redirection signs in folders; percent signs in SET",
       [&](ws::State& s, const HostTree& tree) {
         // A percent sign is doubled in mount and CD but written four times in SET, so 50% becomes
         // 50%%%%. The signs < > and | stay as they are inside the quoted mount, whereas a SET
         // value that holds them is refused in a later case.
         tree.Folder("my <srv>|100%/sys/A%B");
         s.servers[0].volumes[0].folder = "my <srv>|100%/sys";
         s.connections[0].handles[0].directory = "SYS:A%B";
         s.environment = {"PATH=C:\\DOS;F:.", "RATE=50%", "X=%PATH%"};
       },
       Joined(kEmptyFloppies,
              {"mount C \"R/c\"", "mount F \"R/my <srv>|100%%/sys\"", "CD F:\\A%%B",
               "SET PATH=C:\\DOS;F:.;Z:\\", "SET RATE=50%%%%", "SET X=%%%%PATH%%%%", "C:"}),
       {}},
      {"DOSBox's Z: and PATH elements on it",
       [&](ws::State& s, const HostTree&) {
         s.drives[25] = ws::Drive{.status = 0x01, .connection = 1, .handle = 2};
         handle(s, 2, "SYS:PUBLIC", 'Z');
         // Elements are numbered by their place in the workstation's PATH, so z:\UTIL is element 3
         // although element 1 was dropped. The small z counts as the same drive, and the empty
         // element after the last semicolon leaves no trace.
         s.environment = {"PATH=Z:.;C:\\DOS;z:\\UTIL;", "PROMPT=$P$G"};
       },
       Joined(kEmptyFloppies,
              {"mount C \"R/c\"", "mount F \"R/srv/sys\"", "CD F:\\LOGIN",
               "# Z: is DOSBox's own drive; the workstation's Z: is left out",
               "# PATH element 1 (Z:.) is on Z:, DOSBox's own drive; left out of PATH",
               "# PATH element 3 (z:\\UTIL) is on Z:, DOSBox's own drive; left out of PATH",
               "SET PATH=C:\\DOS;Z:\\", "SET PROMPT=$P$G", "C:"}),
       {"Z: is DOSBox's own drive; the workstation's Z: is left out",
        "PATH element 1 (Z:.) is on Z:, DOSBox's own drive; left out of PATH",
        "PATH element 3 (z:\\UTIL) is on Z:, DOSBox's own drive; left out of PATH"}},
      {"folders that are gone, a handle that is gone, a free default drive",
       [&](ws::State& s, const HostTree&) {
         // G: has no fake root, so its mount would be the volume's folder, and the message names
         // R/srv/gone without the APPS of the handle.
         s.servers[0].volumes[1].folder = "srv/gone";
         s.drives[6] = ws::Drive{.status = 0x01, .connection = 1, .handle = 2};
         handle(s, 2, "VOL1:APPS", 'G');
         // Here the volume exists and only the fake root is missing, so the message names the
         // folder below the volume.
         s.drives[7] =
             ws::Drive{.status = 0x01, .connection = 1, .handle = 3, .fakeRoot = "SYS:NOSUCH"};
         handle(s, 3, "SYS:NOSUCH", 'H');
         // No handle 9 is ever added, so there is no folder to name and the message says only that
         // I: reaches none.
         s.drives[8] = ws::Drive{.status = 0x01, .connection = 1, .handle = 9};
         // C: then gets no line of its own, but it is still the default drive, so the closing "C:"
         // gives way to a comment that is also a problem. The missing PATH is only a comment line.
         s.drives[2] = ws::Drive{};
         s.environment = {};
       },
       Joined(kEmptyFloppies, {"mount F \"R/srv/sys\"", "CD F:\\LOGIN",
                               "# G: folder R/srv/gone does not exist; left out",
                               "# H: folder R/srv/sys/NOSUCH does not exist; left out",
                               "# I: reaches no host folder; left out",
                               "# no PATH on the workstation: DOSBox keeps its own, Z:\\",
                               "# the default drive C: is not mounted; DOSBox starts on Z:"}),
       {"G: folder R/srv/gone does not exist; left out",
        "H: folder R/srv/sys/NOSUCH does not exist; left out",
        "I: reaches no host folder; left out",
        "the default drive C: is not mounted; DOSBox starts on Z:"}},
      {"a folder DOSBox's mount cannot take",
       [&](ws::State& s, const HostTree& tree) {
         // All three folders are created, so the refusals must come from their bytes or their
         // length and not from a missing folder.
         tree.Folder("say \"hi\"/sys/LOGIN");
         tree.Folder("tab\there/sys/LOGIN");
         // The two names and the slash between them are already 241 bytes, so the mount is past
         // 238 however short the tree's root is.
         tree.Folder(std::string(120, 'a') + "/" + std::string(120, 'b') + "/LOGIN");
         s.servers[0].volumes[0].folder = "say \"hi\"/sys";
         // The tab must come out as \x09 in the message, so that no raw control byte gets into the
         // configuration's lines.
         s.servers[0].volumes[1].folder = "tab\there/sys";
         s.servers[1].volumes[0].folder = std::string(120, 'a') + "/" + std::string(120, 'b');
         s.drives[6] = ws::Drive{.status = 0x01, .connection = 1, .handle = 2};
         handle(s, 2, "VOL1:LOGIN", 'G');
         s.drives[7] = ws::Drive{.status = 0x01, .connection = 2, .handle = 1};
         // Written out because the helper above adds to the first connection only, and H: goes
         // through the second.
         s.connections[1].handles.push_back({.number = 1,
                                             .directory = "SYS:LOGIN",
                                             .kind = ws::HandleKind::kPermanent,
                                             .drive = 'H'});
         s.environment = {};
       },
       Joined(kEmptyFloppies,
              {"mount C \"R/c\"",
               "# F: folder R/say \"hi\"/sys holds a double quote or a control byte, which "
               "DOSBox's mount cannot take; left out",
               "# G: folder R/tab\\x09here/sys holds a double quote or a control byte, which "
               "DOSBox's mount cannot take; left out",
               "# H: folder R/" + std::string(120, 'a') + "/" + std::string(120, 'b') +
                   " is longer than the 238 bytes DOSBox's mount takes; left out",
               "# no PATH on the workstation: DOSBox keeps its own, Z:\\", "C:"}),
       {"F: folder R/say \"hi\"/sys holds a double quote or a control byte, which DOSBox's "
        "mount cannot take; left out",
        "G: folder R/tab\\x09here/sys holds a double quote or a control byte, which DOSBox's "
        "mount cannot take; left out",
        "H: folder R/" + std::string(120, 'a') + "/" + std::string(120, 'b') +
            " is longer than the 238 bytes DOSBox's mount takes; left out"}},
      {"current directories DOSBox's CD cannot reach, or that the workstation does not know",
       [&](ws::State& s, const HostTree& tree) {
         // The host folders exist, but LONGDIRNAME has 11 characters where 8.3 allows 8, and X[1]
         // holds brackets. The drives are still mounted; only the CD gives way to a comment.
         tree.Folder("srv/sys/LONGDIRNAME");
         tree.Folder("c/X[1]");
         s.connections[0].handles[0].directory = "SYS:LONGDIRNAME";
         s.drives[2].currentDirectory = "X[1]";
         // The handle's SYS:LOGIN lies outside the fake root SYS:PUBLIC, so no path below the
         // mount can express it.
         s.drives[6] =
             ws::Drive{.status = 0x01, .connection = 1, .handle = 2, .fakeRoot = "SYS:PUBLIC"};
         handle(s, 2, "SYS:LOGIN", 'G');
         s.environment = {};
       },
       Joined(kEmptyFloppies,
              {"mount C \"R/c\"",
               "# C: current directory \\X[1] is not a path DOSBox's CD takes (8.3 names of "
               "letters, digits and $#@()!%{}`~_-'+^&); DOSBox starts it at its root",
               "mount F \"R/srv/sys\"",
               "# F: current directory \\LONGDIRNAME is not a path DOSBox's CD takes (8.3 names "
               "of letters, digits and $#@()!%{}`~_-'+^&); DOSBox starts it at its root",
               "mount G \"R/srv/sys/PUBLIC\"",
               "# G: has no current directory the workstation knows; DOSBox starts it at its "
               "root",
               "# no PATH on the workstation: DOSBox keeps its own, Z:\\", "C:"}),
       {"C: current directory \\X[1] is not a path DOSBox's CD takes (8.3 names of letters, "
        "digits and $#@()!%{}`~_-'+^&); DOSBox starts it at its root",
        "F: current directory \\LONGDIRNAME is not a path DOSBox's CD takes (8.3 names of "
        "letters, digits and $#@()!%{}`~_-'+^&); DOSBox starts it at its root",
        "G: has no current directory the workstation knows; DOSBox starts it at its root"}},
      {"current directories as deep as DOSBox's CD reaches, and deeper",
       [&](ws::State& s, const HostTree& tree) {
         // Eight levels of 8 characters and one of 6: 79 characters with
         // their backslashes; ten levels of 8: 90.
         std::string reached;
         // Built with '/' for the handle's directory, while reached gets backslashes for the local
         // drive's current directory.
         std::string deeper;
         for (int level = 0; level < 10; ++level) {
           const std::string name = "ABCDEFG" + std::to_string(level);
           if (level < 8) {
             reached += name + "\\";
           }
           deeper += (level == 0 ? "" : "/") + name;
         }
         // Completes the ninth level after the trailing backslash: 8 × 9 + 6 = 78 characters, and
         // the backslash after "C:" makes the 79 that must still pass.
         reached += "ABCDEF";
         // The host folder needs '/' between its levels; with the backslashes left in, it would be
         // a single oddly named folder on a POSIX host.
         std::string reachedHost = reached;
         std::replace(reachedHost.begin(), reachedHost.end(), '\\', '/');
         tree.Folder("c/" + reachedHost);
         tree.Folder("srv/sys/" + deeper);
         s.drives[2].currentDirectory = reached;
         s.connections[0].handles[0].directory = "SYS:" + deeper;
         s.environment = {};
       },
       Joined(
           kEmptyFloppies,
           {"mount C \"R/c\"",
            "CD C:\\ABCDEFG0\\ABCDEFG1\\ABCDEFG2\\ABCDEFG3\\ABCDEFG4\\ABCDEFG5\\ABCDEFG6\\ABCDEFG7"
            "\\ABCDEF",
            "mount F \"R/srv/sys\"", "# " + kDeep,
            "# no PATH on the workstation: DOSBox keeps its own, Z:\\", "C:"}),
       {kDeep}},
      {"names on the way below a mount that the host spells in two cases",
       [&](ws::State& s, const HostTree& tree) {
         // These add spellings that differ only in case from other folders of the volume, which
         // takes a host file system that tells case apart.
         tree.Folder("srv/vol1/apps");
         tree.Folder("srv/vol1/APPS/util");
         tree.Folder("srv/vol1/HOME/Sub");
         tree.Folder("srv/vol1/HOME/SUB");
         s.drives[6] = ws::Drive{0x01, "", "", 1, 2, ""};
         // G: is mounted at the volume, so APPS is looked up by DOSBox itself and its twin
         // matters. H: has APPS as its mount, so only names below it can be in doubt.
         handle(s, 2, "VOL1:APPS", 'G');
         // A fake root is mounted at the folder found, whatever twins it has.
         s.drives[7] = ws::Drive{0x01, "", "", 1, 3, "VOL1:APPS"};
         handle(s, 3, "VOL1:APPS", 'H');
         // Elements 1 and 3 pass through twins and are named, yet they stay in PATH. G:. adds no
         // message of its own, the twin already being told with G:'s current directory, and
         // G:\HOME has no twin.
         s.environment = {"PATH=H:\\UTIL;G:.;G:\\HOME\\SUB;G:\\HOME"};
       },
       Joined(kEmptyFloppies,
              {"mount C \"R/c\"", "mount F \"R/srv/sys\"", "CD F:\\LOGIN", "mount G \"R/srv/vol1\"",
               "# " + kTwinApps, "CD G:\\APPS", "mount H \"R/srv/vol1/APPS\"", "# " + kTwinUtil,
               "# " + kTwinSub, "SET PATH=H:\\UTIL;G:.;G:\\HOME\\SUB;G:\\HOME;Z:\\", "C:"}),
       {kTwinApps, kTwinUtil, kTwinSub}},
      {"variables DOSBox's SET cannot give",
       [&](ws::State& s, const HostTree&) {
         // Each entry but the last breaks a different rule, and each gets a comment in its place
         // among the SET lines. OK=a b=c shows that only the first '=' parts name from value and
         // that inner spaces are kept.
         s.environment = {"windir=C:\\WIN", "EMPTY=",   "REDIR=a>b", "TRAIL=a ",
                          "CTRL=a\x01",     "NOEQUALS", "OK=a b=c"};
       },
       Joined(kEmptyFloppies,
              {"mount C \"R/c\"", "mount F \"R/srv/sys\"", "CD F:\\LOGIN",
               "# windir=C:\\WIN cannot be given to DOSBox's SET: DOSBox's SET makes the name "
               "upper case; left out",
               "# EMPTY= cannot be given to DOSBox's SET: DOSBox's SET takes an empty value as "
               "removing the variable; left out",
               "# REDIR=a>b cannot be given to DOSBox's SET: its value holds < > or |, which "
               "DOSBox's shell takes as redirection; left out",
               "# TRAIL=a  cannot be given to DOSBox's SET: its value ends in a space, which "
               "DOSBox drops; left out",
               "# CTRL=a\\x01 cannot be given to DOSBox's SET: its value holds a control byte; "
               "left out",
               "# environment entry NOEQUALS is not NAME=value; left out", "SET OK=a b=c",
               "# no PATH on the workstation: DOSBox keeps its own, Z:\\", "C:"}),
       {"windir=C:\\WIN cannot be given to DOSBox's SET: DOSBox's SET makes the name upper "
        "case; left out",
        "EMPTY= cannot be given to DOSBox's SET: DOSBox's SET takes an empty value as removing "
        "the variable; left out",
        "REDIR=a>b cannot be given to DOSBox's SET: its value holds < > or |, which DOSBox's "
        "shell takes as redirection; left out",
        "TRAIL=a  cannot be given to DOSBox's SET: its value ends in a space, which DOSBox "
        "drops; left out",
        "CTRL=a\\x01 cannot be given to DOSBox's SET: its value holds a control byte; left out",
        "environment entry NOEQUALS is not NAME=value; left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for each case, so that folders and links made by one cannot change what another
    // finds.
    HostTree tree;
    ws::State state = ws_test::StandardState(tree);
    // Must run after StandardState, whose drives, handles and environment it overwrites, and
    // before the configuration is built, which looks at the folders on disk.
    c.change(state, tree);
    // The state's relative folders are taken from the folder of this path, so "srv/gone" is
    // expected as R/srv/gone.
    const ws::cmd::DosboxConfiguration configuration =
        ws::cmd::BuildDosboxConfiguration(state, tree.root() / "ws.json");
    const std::string root = tree.root().string();
    std::vector<std::string> lines;
    for (const std::string& line : c.lines) {
      lines.push_back(Rooted(line, root));
    }
    std::vector<std::string> problems;
    for (const std::string& problem : c.problems) {
      problems.push_back(Rooted(problem, root));
    }
    EXPECT_EQ(AutoexecLines(configuration.text), lines);
    EXPECT_EQ(configuration.problems, problems);
    // Compared without Rooted, so a case's notices cannot use the R/ shorthand.
    EXPECT_EQ(configuration.notices, c.notices);
    // Comment lines count nothing; any other line counts its length and one byte for its end, so
    // "CD F:\LOGIN" is 11 + 1 = 12. The lines are the rooted ones, so the length of the root
    // counts too.
    std::size_t bytes = 0;
    for (const std::string& line : lines) {
      // front() needs a line that is not empty, so no case may expect a blank one.
      bytes += line.front() == '#' ? 0 : line.size() + 1;
    }
    EXPECT_EQ(configuration.autoexecBytes, bytes);
  }
}

// DOSBox follows every link in a mounted folder; the workstation only those
// that stay in the folder it resolves the drive in (the volume, for a fake
// root).
TEST(DosboxConfigurationTest, LinksLeadingOutOfTheWorkstationsFolderAreNamed) {
  HostTree tree;
  // A second tree, so that its root lies outside every folder of the first workstation.
  HostTree outside;
  ws::State state = ws_test::StandardState(tree);
  // Set two levels below LOGIN, so the search for links has to go down into subfolders to find it.
  tree.Link("srv/sys/LOGIN/DEEP/OUT", outside.root());
  tree.Link("srv/sys/LOGIN/UP", "../PUBLIC");         // inside the volume
  tree.Link("srv/sys/LOGIN/DANGLING", "../NOWHERE");  // leads nowhere
  tree.Link("srv/vol1/APPS/SIDE", "../HOME");         // out of the fake root, in the volume
  // Mounts APPS itself, so SIDE leads out of what DOSBox mounts but not out of the volume, which
  // is the bound that counts for a fake root.
  state.drives[6] =
      ws::Drive{.status = 0x01, .connection = 1, .handle = 2, .fakeRoot = "VOL1:APPS"};
  state.connections[0].handles.push_back(
      {.number = 2, .directory = "VOL1:APPS", .kind = ws::HandleKind::kPermanent, .drive = 'G'});
  state.environment = {};
  const ws::cmd::DosboxConfiguration configuration =
      ws::cmd::BuildDosboxConfiguration(state, tree.root() / "ws.json");
  const std::string root = tree.root().string();
  // Put together by hand rather than through Rooted, since it names the roots of two trees.
  const std::string message = "F: link " + root + "/srv/sys/LOGIN/DEEP/OUT leads to " +
                              outside.root().string() + ", outside " + root +
                              "/srv/sys: DOSBox follows it, the workstation does not";
  // Comparing the whole list also shows that UP, DANGLING and SIDE are not reported.
  EXPECT_EQ(configuration.problems, std::vector<std::string>{message});
  const std::vector<std::string> lines = AutoexecLines(configuration.text);
  // Said, and the drive still mounted: the link is there in DOSBox.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "mount F \"" + root + "/srv/sys\""), lines.end());
  // As with the other problems, the same text stands in [autoexec] behind "# ".
  EXPECT_NE(std::find(lines.begin(), lines.end(), "# " + message), lines.end());
}

}  // namespace
