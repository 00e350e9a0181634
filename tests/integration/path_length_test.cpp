// The longest complete path a mapping takes (server, '/', volume, ':' and
// directory: 254 characters) is the same on every route to a directory:
// named directly, through a fake root's own directory (X:\ or X:), and one
// component below it; in both families.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "integration/support/mapping_workstation.h"
#include "system/directry/map.h"
#include "system/maproot.h"

namespace drivemap {
namespace {

constexpr BYTE kNoBase = 255;
constexpr std::size_t kPrefix = 9;  // "SRV/VOL1:"

// A directory below VOL1 of exactly length characters, in components of at
// most eight.
std::string DirectoryOfLength(std::size_t length) {
  std::string directory;
  while (length - directory.size() > 9) {
    directory += "ABCDEFGH/";
  }
  if (length - directory.size() == 9) {
    directory += "ABCDEFG/";
  }
  return directory + std::string(length - directory.size(), 'Z');
}

class PathLengthTest : public testing_support::MappingWorkstationTest {
 protected:
  // Maps G: to path in the family asked, the command's connection SRV's.
  CCODE Map(bool root, const std::string& path) {
    char letter[3] = "G";
    return root ? MapDriveRoot(1, path.c_str(), 1, 0, letter)
                : MapDrive(1, kNoBase, path.c_str(), 1, 0, letter);
  }
};

TEST_F(PathLengthTest, TheLimitHoldsOnEveryRoute) {
  struct Route {
    const char* name;
    std::size_t below;  // characters of the complete path below H:'s root ("/X")
    const char* path;   // "" for the directory named directly
  } const routes[] = {
      {"named directly", 0, ""},
      {"a fake root's own directory, from its root", 0, "H:\\"},
      {"a fake root's own directory, as the drive", 0, "H:"},
      {"a fake root's own directory, dots at its root", 0, "H:\\."},
      {"one component below a fake root", 2, "H:\\X"},
  };
  for (const Route& route : routes) {
    for (const std::size_t complete : {253u, 254u, 255u}) {
      for (const bool root : {false, true}) {
        SCOPED_TRACE(std::string(route.name) + ", " + std::to_string(complete) +
                     (root ? ", ROOT" : ""));
        const std::string fakeRoot = DirectoryOfLength(complete - kPrefix - route.below);
        const std::string target = fakeRoot + (route.below != 0 ? "/X" : "");
        std::filesystem::create_directories(folder / "srv/vol1" / target);
        Reset();
        MapInState('H', 1, "VOL1:" + fakeRoot, ws::HandleKind::kPermanent, "VOL1:" + fakeRoot);
        Start();
        const std::string path = route.path[0] == '\0' ? "SRV/VOL1:" + target : route.path;
        if (complete <= 254) {
          EXPECT_EQ(Map(root, path), 0);
          EXPECT_EQ(DirectoryOf('G'), "VOL1:" + target);
        } else {
          EXPECT_EQ(Map(root, path), kPathTooLong);
          EXPECT_EQ(Drive('G').status, 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace drivemap
