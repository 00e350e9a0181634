// Path resolution on a scripted workstation with two drives: F:, a network
// drive (connection 2, server FSRV, handle 7 on volume SYS) whose current
// directory is PUBLIC\UTIL, and C:, a local drive whose current directory is
// DOS. Connection 1 (DEFSRV) is the default while no connection is preferred.
#include "system/misc/getpath.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/scripted_machine.h"
#include "system/directry/fullpath.h"
#include "system/misc/parse_cases.h"

namespace drivemap {
namespace {

using testing_support::BoundScope;
using testing_support::ScriptedMachine;

constexpr seam::FarPtr kDriveTable{0x3000, 0x0000};
constexpr seam::FarPtr kNameTable{0x3000, 0x0100};
constexpr BYTE kC = 2;
constexpr BYTE kF = 5;
constexpr BYTE kFHandle = 7;
constexpr BYTE kFConnection = 2;

std::vector<std::uint8_t> Bytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

class TwoDrives : public ::testing::Test {
 protected:
  ScriptedMachine m;
  BoundScope scope{m};

  // The workstation, as the tests set it up before a call.
  BYTE preferred = 0;
  BYTE defaultDrive = kC;
  std::string fCurrent = "PUBLIC\\UTIL";
  std::string cCurrent = "DOS";
  BYTE currentDirectoryError = 0;  // 47h fails with it when non-zero
  BYTE volumeError = 0;            // E2h 15h fails with it when non-zero
  BYTE pathError = 0;              // E2h 01h fails with it when non-zero
  BYTE serverInformationError = 0;
  BYTE serverVersion = 3;
  std::string fHandlePath = "SYS:PUBLIC/UTIL";
  std::string fVolume = "SYS";

  // What the calls did.
  std::vector<BYTE> preferredSet;  // DL of every F000h
  std::vector<BYTE> informationRoutedTo;

  TwoDrives() {
    m.Poke({kDriveTable.segment, static_cast<std::uint16_t>(kDriveTable.offset + kF)},
           {kFConnection});
    PokeName(1, "DEFSRV");
    PokeName(2, "FSRV");
    PokeName(3, "THIRD");
    Answer(0xEF02, kDriveTable);
    Answer(0xEF04, kNameTable);
    m.AllowAx(0xF000, [this](seam::Registers& r, ScriptedMachine&) {
      preferredSet.push_back(r.dl());
      preferred = r.dl();
    });
    m.AllowAx(0xF001, [this](seam::Registers& r, ScriptedMachine&) { r.set_al(preferred); });
    m.AllowAx(0xF002, [this](seam::Registers& r, ScriptedMachine&) { r.set_al(Routed()); });
    m.AllowAh(0x19, [this](seam::Registers& r, ScriptedMachine&) { r.set_al(defaultDrive); });
    m.AllowAx(0xE900, [](seam::Registers& r, ScriptedMachine&) {
      r.ax = r.dx == kF ? (0x0100 | kFHandle) : r.dx == kC ? 0x8000 : 0x0000;
    });
    m.AllowAh(0x47, [this](seam::Registers& r, ScriptedMachine& mm) {
      const std::string* current = r.dl() == kF + 1   ? &fCurrent
                                   : r.dl() == kC + 1 ? &cCurrent
                                                      : nullptr;
      r.carry = current == nullptr || currentDirectoryError != 0;
      if (r.carry) {
        r.set_al(current == nullptr ? 15 : currentDirectoryError);
        return;
      }
      mm.Poke({r.ds, r.si}, Bytes(*current));
    });
    m.AllowAh(0xE2, [this](seam::Registers& r, ScriptedMachine& mm) { DirectoryRequest(r, mm); });
    m.AllowAh(0xE3, [this](seam::Registers& r, ScriptedMachine& mm) {
      informationRoutedTo.push_back(Routed());
      const auto request = mm.Peek({r.ds, r.si}, 3);
      ASSERT_EQ(request[2], 0x11);
      mm.Poke({r.es, static_cast<std::uint16_t>(r.di + 2 + 48)}, {serverVersion, 11});
      r.set_al(serverInformationError);
    });
  }

  void PokeName(int connection, const std::string& name) {
    m.Poke(
        {kNameTable.segment, static_cast<std::uint16_t>(kNameTable.offset + 48 * (connection - 1))},
        Bytes(name));
  }

  void Answer(std::uint16_t ax, seam::FarPtr table) {
    m.AllowAx(ax, [table](seam::Registers& r, ScriptedMachine&) {
      r.es = table.segment;
      r.si = table.offset;
      r.set_al(0);
    });
  }

  // The connection requests go to: the preferred one, else the default
  // drive's when it is a network drive, else connection 1.
  BYTE Routed() const { return preferred != 0 ? preferred : defaultDrive == kF ? kFConnection : 1; }

  // Handle 7 exists only on F's connection; elsewhere it is unknown (9Bh).
  void DirectoryRequest(seam::Registers& r, ScriptedMachine& mm) {
    const auto request = mm.Peek({r.ds, r.si}, 4);
    const seam::FarPtr area{r.es, static_cast<std::uint16_t>(r.di + 2)};
    if (request[3] != kFHandle || Routed() != kFConnection) {
      r.set_al(0x9B);
      return;
    }
    if (request[2] == 0x15) {
      r.set_al(volumeError);
      std::vector<std::uint8_t> reply(28, 0);
      std::memcpy(reply.data() + 10, fVolume.data(), fVolume.size());
      mm.Poke(area, reply);
    } else if (request[2] == 0x01) {
      if (pathError != 0) {
        r.set_al(pathError);
        return;
      }
      std::vector<std::uint8_t> reply = {static_cast<std::uint8_t>(fHandlePath.size())};
      reply.insert(reply.end(), fHandlePath.begin(), fHandlePath.end());
      mm.Poke(area, reply);
      r.set_al(0);
    } else {
      ADD_FAILURE() << "unexpected E2h subfunction " << int{request[2]};
      r.set_al(0xFF);
    }
  }

  // The three outputs at the sizes the callers give, each followed by a guard.
  static constexpr std::size_t kGuard = 4;
  std::array<char, 50 + kGuard> server{};
  std::array<char, 16 + kGuard> volume{};
  std::array<char, 256 + kGuard> directory{};

  CCODE Parse(const std::string& path) {
    server.fill('#');
    volume.fill('#');
    directory.fill('#');
    const std::string copy = path;
    const CCODE ccode = ParsePath(path.c_str(), server.data(), volume.data(), directory.data());
    EXPECT_EQ(path, copy);
    for (std::size_t i = 0; i < kGuard; ++i) {
      EXPECT_EQ(server[50 + i], '#') << "server output overrun";
      EXPECT_EQ(volume[16 + i], '#') << "volume output overrun";
      EXPECT_EQ(directory[256 + i], '#') << "directory output overrun";
    }
    return ccode;
  }

  // F000h calls that a call naming drive F: makes, coming back to `before`.
  std::vector<BYTE> SwitchToF(BYTE before) const { return {kFConnection, before}; }

  // The calls made so far, one word each: the function and what it names
  // (the drive of E900h and 47h, the connection of F000h, the subfunction
  // and handle of an E2h request).
  std::vector<std::string> Calls() const {
    std::vector<std::string> words;
    for (const ScriptedMachine::Call& call : m.calls()) {
      const seam::Registers& r = call.in;
      char word[32];
      if (r.ah() == 0xE2) {
        std::vector<std::uint8_t> request;
        for (const ScriptedMachine::Stored& stored : call.stores) {
          if (stored.at == seam::FarPtr{r.ds, r.si}) {
            request = stored.bytes;
          }
        }
        EXPECT_GE(request.size(), 4u);
        request.resize(4);
        std::snprintf(word, sizeof word, "E2h %02Xh %d", request[2], request[3]);
      } else if (r.ah() == 0x47) {
        std::snprintf(word, sizeof word, "47h %c:", 'A' + r.dl() - 1);
      } else if (r.ax == 0xE900) {
        std::snprintf(word, sizeof word, "E900h %c:", 'A' + r.dx);
      } else if (r.ax == 0xF000) {
        std::snprintf(word, sizeof word, "F000h %d", r.dl());
      } else if (r.ah() == 0xE9 || r.ah() == 0xEF || r.ah() == 0xF0) {
        std::snprintf(word, sizeof word, "%04Xh", r.ax);
      } else {
        std::snprintf(word, sizeof word, "%02Xh", r.ah());
      }
      words.emplace_back(word);
    }
    return words;
  }
};

TEST_F(TwoDrives, ParsePathForms) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.path);
    defaultDrive = static_cast<BYTE>(c.defaultDrive - 'A');
    fCurrent = c.fAtRoot ? "" : "PUBLIC\\UTIL";
    fHandlePath = c.fAtRoot ? "SYS:" : "SYS:PUBLIC/UTIL";
    cCurrent = c.cAtRoot ? "" : "DOS";
    preferredSet.clear();
    ASSERT_EQ(Parse(c.path), 0);
    EXPECT_STREQ(server.data(), c.server);
    EXPECT_STREQ(volume.data(), c.volume);
    EXPECT_STREQ(directory.data(), c.directory);
    EXPECT_EQ(preferredSet, NamesDriveF(c) ? SwitchToF(0) : std::vector<BYTE>{});
    EXPECT_EQ(preferred, 0);
  }
}

// A drive mapped through a directory handle resolves to what it always did,
// through the same calls in the same order. Only a path that takes its volume
// from a network drive also asks for that drive's root, last, on the drive's
// server: the handle's path, and the current directory when the path did not
// need it already. A path that names its volume, or a local drive, makes no
// call more.
TEST_F(TwoDrives, RegularDrivesResolveAsBeforeAndAskOnlyForTheRoot) {
  using Words = std::vector<std::string>;
  const Words fOnItsServer = {"EF02h", "E900h F:", "F001h",    "F000h 2",
                              "F002h", "EF04h",    "E900h F:", "E2h 15h 7"};
  const Words fAsDefault = {"F002h", "EF04h", "19h", "E900h F:", "E2h 15h 7"};
  const struct {
    const char* path;
    BYTE defaultDrive;
    const char* directory;
    Words before;  // the calls the path made before roots were looked for
    Words root;    // the calls that find F:'s root, made after them
    Words end;     // the calls after the root
  } cases[] = {
      {"F:\\NEW", kC, "NEW", fOnItsServer, {"47h F:", "E2h 01h 7"}, {"F000h 0"}},
      {"F:\\", kC, "", fOnItsServer, {"47h F:", "E2h 01h 7"}, {"F000h 0"}},
      {"F:NEW",
       kC,
       "PUBLIC/UTIL/NEW",
       [&] {
         Words w = fOnItsServer;
         w.push_back("47h F:");
         return w;
       }(),
       {"E2h 01h 7"},
       {"F000h 0"}},
      {"F:..",
       kC,
       "PUBLIC/",
       [&] {
         Words w = fOnItsServer;
         w.push_back("47h F:");
         return w;
       }(),
       {"E2h 01h 7"},
       {"F000h 0"}},
      {"\\X", kF, "X", fAsDefault, {"47h F:", "E2h 01h 7"}, {}},
      {"X",
       kF,
       "PUBLIC/UTIL/X",
       [&] {
         Words w = fAsDefault;
         w.push_back("47h F:");
         return w;
       }(),
       {"E2h 01h 7"},
       {}},
      {"sys:x", kC, "X", {"F002h", "EF04h"}, {}, {}},
      {"srv/sys:x", kC, "X", {}, {}, {}},
      {"C:BIN",
       kC,
       "/DOS/BIN",
       {"EF02h", "E900h C:", "F002h", "EF04h", "E900h C:", "47h C:"},
       {},
       {}},
      {"bin", kC, "/DOS/BIN", {"F002h", "EF04h", "19h", "E900h C:", "47h C:"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    defaultDrive = c.defaultDrive;
    const std::size_t first = m.calls().size();
    ASSERT_EQ(Parse(c.path), 0);
    EXPECT_STREQ(directory.data(), c.directory);
    Words expected = c.before;
    expected.insert(expected.end(), c.root.begin(), c.root.end());
    expected.insert(expected.end(), c.end.begin(), c.end.end());
    const Words calls = Calls();
    EXPECT_EQ(Words(calls.begin() + static_cast<std::ptrdiff_t>(first), calls.end()), expected);
    EXPECT_EQ(preferred, 0);
  }
}

// F: as a fake root: its handle and current directory as the shell keeps them
// (the handle on the directory, the current directory below the root).
TEST_F(TwoDrives, FakeRootNamesStartAtItsRootAndDotsStopThere) {
  const struct {
    const char* name;
    std::string handlePath;
    std::string current;
    const char* path;
    BYTE defaultDrive;
    const char* directory;
  } cases[] = {
      // Root SYS:PUBLIC, current directory UTIL.
      {"from the root", "SYS:PUBLIC/UTIL", "UTIL", "F:\\X", kC, "PUBLIC/X"},
      {"the root", "SYS:PUBLIC/UTIL", "UTIL", "F:\\", kC, "PUBLIC/"},
      {"lower case", "SYS:PUBLIC/UTIL", "UTIL", "f:\\x", kC, "PUBLIC/X"},
      {"relative", "SYS:PUBLIC/UTIL", "UTIL", "F:X", kC, "PUBLIC/UTIL/X"},
      {"current directory", "SYS:PUBLIC/UTIL", "UTIL", "F:", kC, "PUBLIC/UTIL/"},
      {"up to the root", "SYS:PUBLIC/UTIL", "UTIL", "F:..", kC, "PUBLIC/"},
      {"not above the root", "SYS:PUBLIC/UTIL", "UTIL", "F:..\\..\\X", kC, "PUBLIC//X"},
      {"three dots", "SYS:PUBLIC/UTIL", "UTIL", "F:...\\X", kC, "PUBLIC//X"},
      {"dots from the root", "SYS:PUBLIC/UTIL", "UTIL", "F:\\..\\X", kC, "PUBLIC//X"},
      {"default drive, from the root", "SYS:PUBLIC/UTIL", "UTIL", "\\X", kF, "PUBLIC/X"},
      {"default drive, relative", "SYS:PUBLIC/UTIL", "UTIL", "X", kF, "PUBLIC/UTIL/X"},
      {"current directory in lower case", "SYS:PUBLIC/UTIL", "util", "F:\\X", kC, "PUBLIC/X"},
      // Root SYS:PUBLIC/UTIL, at its root.
      {"at a deeper root", "SYS:PUBLIC/UTIL", "", "F:\\X", kC, "PUBLIC/UTIL/X"},
      {"up at a deeper root", "SYS:PUBLIC/UTIL", "", "F:..", kC, "PUBLIC/UTIL/"},
      // A current directory that is not the tail of the handle's path gives
      // no root but the volume's.
      {"another directory", "SYS:PUBLIC/UTIL", "OTHER", "F:\\X", kC, "X"},
      {"part of a name", "SYS:PUBLIC/UTIL", "TIL", "F:\\X", kC, "X"},
      {"handle path without volume", "PUBLIC/UTIL", "UTIL", "F:\\X", kC, "X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fHandlePath = c.handlePath;
    fCurrent = c.current;
    defaultDrive = c.defaultDrive;
    ASSERT_EQ(Parse(c.path), 0);
    EXPECT_STREQ(server.data(), "FSRV");
    EXPECT_STREQ(volume.data(), "SYS");
    EXPECT_STREQ(directory.data(), c.directory);
    EXPECT_EQ(preferred, 0);
  }
}

TEST_F(TwoDrives, AFakeRootThatCannotBeFoundIsTheVolumeRoot) {
  fHandlePath = "SYS:PUBLIC/UTIL";
  fCurrent = "UTIL";
  // From the drive's root the current directory is asked for the root only.
  currentDirectoryError = 15;
  ASSERT_EQ(Parse("F:\\X"), 0);
  EXPECT_STREQ(directory.data(), "X");
  currentDirectoryError = 0;
  pathError = 0x9B;
  ASSERT_EQ(Parse("F:\\X"), 0);
  EXPECT_STREQ(directory.data(), "X");
  ASSERT_EQ(Parse("F:X"), 0);
  EXPECT_STREQ(directory.data(), "UTIL/X");
  EXPECT_EQ(preferred, 0);
}

TEST_F(TwoDrives, AFakeRootCountsToTheDirectoryLength) {
  fHandlePath = "SYS:" + std::string(200, 'D');
  fCurrent = "";
  preferred = 3;
  EXPECT_EQ(Parse("F:\\" + std::string(54, 'x')), 0);  // 200, '/' and 54
  EXPECT_EQ(std::strlen(directory.data()), 255u);
  EXPECT_EQ(Parse("F:\\" + std::string(55, 'x')), kPathTooLong);
  EXPECT_EQ(preferred, 3);
}

TEST_F(TwoDrives, OneLetterServerVolumeIsNotTakenForALocalDrive) {
  fVolume = "V";
  ASSERT_EQ(Parse("F:\\A"), 0);
  EXPECT_STREQ(server.data(), "FSRV");
  EXPECT_STREQ(volume.data(), "V");
  EXPECT_STREQ(directory.data(), "A");
}

TEST_F(TwoDrives, OutputsThatWouldNotFitAreRefused) {
  enum Output { kServer, kVolume, kDirectory };
  struct Case {
    const char* name;
    std::string path;
    CCODE ccode;
    Output filled;  // on success, this output is at its limit
  };
  const std::string fStart = "PUBLIC/UTIL/";  // what F: starts its directory with
  const Case cases[] = {
      {"server of 47", std::string(47, 's') + "/sys:x", 0, kServer},
      {"server of 48", std::string(48, 's') + "/sys:x", kPathTooLong, kServer},
      {"volume of 15", std::string(15, 'v') + ":x", 0, kVolume},
      {"volume of 16", std::string(16, 'v') + ":x", kPathTooLong, kVolume},
      {"absolute of 255", "sys:" + std::string(255, 'd'), 0, kDirectory},
      {"absolute of 256", "sys:" + std::string(256, 'd'), kPathTooLong, kDirectory},
      {"local of 255", "C:\\" + std::string(254, 'd'), 0, kDirectory},
      {"local of 256", "C:\\" + std::string(255, 'd'), kPathTooLong, kDirectory},
      {"relative of 255", "F:" + std::string(255 - fStart.size(), 'd'), 0, kDirectory},
      {"relative of 256", "F:" + std::string(256 - fStart.size(), 'd'), kPathTooLong, kDirectory},
      {"separator past 255", "F:" + std::string(255 - fStart.size(), 'd') + "\\", kPathTooLong,
       kDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preferred = 3;
    EXPECT_EQ(Parse(c.path), c.ccode);
    EXPECT_EQ(preferred, 3);
    if (c.ccode == 0) {
      const std::size_t limits[] = {47, 15, 255};
      const char* outputs[] = {server.data(), volume.data(), directory.data()};
      EXPECT_EQ(std::strlen(outputs[c.filled]), limits[c.filled]);
    }
  }
}

TEST_F(TwoDrives, FailuresReturnTheirCodeAndRestoreThePreferredConnection) {
  struct Case {
    const char* path;
    BYTE volumeError;
    BYTE currentDirectoryError;
    CCODE ccode;
    bool namesF;
  };
  const Case cases[] = {
      {"F:NEW", 0x98, 0, 0x98, true}, {"F:NEW", 0, 15, 15, true},
      {"F:\\NEW", 0, 15, 0, true},  // an absolute path needs no current directory
      {"C:BIN", 0, 15, 15, false},    {"bin", 0, 3, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    preferred = 3;
    preferredSet.clear();
    volumeError = c.volumeError;
    currentDirectoryError = c.currentDirectoryError;
    EXPECT_EQ(Parse(c.path), c.ccode);
    EXPECT_EQ(preferredSet, c.namesF ? SwitchToF(3) : std::vector<BYTE>{});
    EXPECT_EQ(preferred, 3);
  }
}

TEST_F(TwoDrives, ConvertNameToFullPathJoinsVolumeAndDirectory) {
  struct Case {
    std::string path;
    CCODE ccode;
    std::string fullPath;  // "" when it must stay untouched
  };
  const Case cases[] = {
      {"F:NEW", 0, "SYS:PUBLIC/UTIL/NEW"},
      {"C:\\DOS", 0, "C:/DOS"},
      {"srv/sys:public", 0, "SYS:PUBLIC"},
      {"sys:" + std::string(250, 'd'), 0, "SYS:" + std::string(250, 'D')},
      {"sys:" + std::string(251, 'd'), kPathTooLong, ""},
      // A final separator is left out only where it would not fit.
      {"sys:public/", 0, "SYS:PUBLIC/"},
      {"sys:" + std::string(250, 'd') + "/", 0, "SYS:" + std::string(250, 'D')},
      {"sys:" + std::string(251, 'd') + "/", kPathTooLong, ""},
      {"sys:" + std::string(249, 'd') + "//", kPathTooLong, ""},
      {"C:\\", 0, "C:/"},
      {"C:BIN", 15, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    currentDirectoryError = c.ccode == 15 ? 15 : 0;
    std::array<char, 255 + kGuard> fullPath;
    fullPath.fill('#');
    EXPECT_EQ(ConvertNameToFullPath(c.path.c_str(), fullPath.data()), c.ccode);
    if (c.ccode == 0) {
      EXPECT_EQ(std::string(fullPath.data()), c.fullPath);
    } else {
      EXPECT_EQ(fullPath[0], '#');
    }
    for (std::size_t i = 255; i < fullPath.size(); ++i) {
      EXPECT_EQ(fullPath[i], '#');
    }
  }
}

TEST_F(TwoDrives, ConvertNameToVolumePathPutsABackslashBeforeTheDirectory) {
  char output[255];
  EXPECT_EQ(ConvertNameToVolumePath("F:NEW", output), 0);
  EXPECT_STREQ(output, "\\PUBLIC/UTIL/NEW");
}

TEST_F(TwoDrives, GetFullPathForms) {
  struct Case {
    const char* name;
    BYTE drive;
    BYTE version;
    BYTE informationError;
    CCODE ccode;
    const char* fullPath;
    bool switches;
  };
  const Case cases[] = {
      {"network drive, version 3", kF, 3, 0, 0, "FSRV/SYS:PUBLIC/UTIL", true},
      {"network drive, version 2", kF, 2, 0, 0, "FSRV/SYS:PUBLIC/UTIL", true},
      {"network drive, version 1", kF, 1, 0, 0, "F:\\PUBLIC\\UTIL", false},
      {"network drive, information fails", kF, 3, 0xFF, 0, "F:\\PUBLIC\\UTIL", false},
      {"local drive", kC, 3, 0, 0, "C:\\DOS", false},
      {"free drive", 7, 3, 0, -1, nullptr, false},
      {"no drive", 255, 3, 0, -1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preferred = 3;
    preferredSet.clear();
    informationRoutedTo.clear();
    serverVersion = c.version;
    serverInformationError = c.informationError;
    char fullPath[255] = "untouched";
    EXPECT_EQ(GetFullPath(c.drive, fullPath), c.ccode);
    EXPECT_STREQ(fullPath, c.fullPath != nullptr ? c.fullPath : "untouched");
    EXPECT_EQ(preferredSet, c.switches ? SwitchToF(3) : std::vector<BYTE>{});
    EXPECT_EQ(preferred, 3);
    // The version is asked of the server selected on entry.
    EXPECT_EQ(informationRoutedTo, c.drive < 32 ? std::vector<BYTE>{3} : std::vector<BYTE>{});
  }
}

TEST_F(TwoDrives, GetFullPathFailsWhenThePathRequestOrTheLengthFails) {
  struct Case {
    const char* name;
    std::string handlePath;
    CCODE ccode;
  };
  const Case cases[] = {
      {"fits 254", "SYS:" + std::string(245, 'D'), 0},  // FSRV/ + 249
      {"needs 255", "SYS:" + std::string(246, 'D'), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preferred = 0;
    fHandlePath = c.handlePath;
    char fullPath[255 + kGuard];
    std::memset(fullPath, '#', sizeof fullPath);
    EXPECT_EQ(GetFullPath(kF, fullPath), c.ccode);
    if (c.ccode == 0) {
      EXPECT_EQ(std::string(fullPath), "FSRV/" + c.handlePath);
    } else {
      EXPECT_EQ(fullPath[0], '#');
    }
    EXPECT_EQ(fullPath[255], '#');
    EXPECT_EQ(preferred, 0);
  }
  // The handle unknown on the drive's server: the path request fails.
  preferred = 0;
  m.Poke({kDriveTable.segment, static_cast<std::uint16_t>(kDriveTable.offset + kF)}, {1});
  char fullPath[255] = "untouched";
  EXPECT_EQ(GetFullPath(kF, fullPath), -1);
  EXPECT_STREQ(fullPath, "untouched");
  EXPECT_EQ(preferred, 0);
}

}  // namespace
}  // namespace drivemap
