// The mapping procedure that both families share, over the search list: the
// drive's own element, the position asked for and the edits of each family,
// with stand-ins for the complete path and the assignment, and PATH read
// from and written back to a scripted environment block.
#include "system/directry/mapcore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/search_shell.h"
#include "system/directry/map_vector.h"
#include "system/driver/request.h"
#include "system/maproot_vector.h"
#include "system/misc/environment_fixture.h"

namespace drivemap {
namespace {

using namespace std::string_literals;
using testing_support::ScriptedMachine;
using testing_support::SearchShell;

constexpr BYTE kNoBase = 255;
constexpr WORD kParagraphs = 16;

CCODE StandInPath(WORD, BYTE, const char*, char* fullPath) {
  std::strcpy(fullPath, "SRV/VOL1:APPS");
  return 0;
}

CCODE StandInAssign(BYTE, char*) {
  return 0;
}

CCODE AddRootElement(char driveLetter, std::int16_t searchOrder, char* pathVariable, const char*,
                     BYTE insertReplace, WORD pathVariableSize) {
  return AddDriveToVectorR(driveLetter, searchOrder, pathVariable, insertReplace, pathVariableSize);
}

constexpr _MappingFamily kHandleEdits{StandInPath, StandInAssign, AddDriveToVector,
                                      DeleteDriveFromVector};
constexpr _MappingFamily kRootEdits{StandInPath, StandInAssign, AddRootElement,
                                    DeleteDriveFromVectorR};

class MapCoreTest : public EnvironmentTest {
 protected:
  MapCoreTest() {
    m.AllowAh(0xDB, [](seam::Registers& r, ScriptedMachine&) { r.set_al(3); });
    m.AllowAh(0xF0, [](seam::Registers& r, ScriptedMachine&) { r.set_al(1); });
    for (char local : {'A', 'B', 'C'}) {
      shell.SetStatus(local, 0x80);
    }
  }
  ~MapCoreTest() override { nodotFlag = FALSE; }

  // PATH as the block holds it now.
  std::string StoredPath() const {
    const std::string block = Bytes(0, kParagraphs * 16u);
    const std::size_t at = block.find("PATH=");
    if (at == std::string::npos) {
      return "<none>";
    }
    return block.substr(at + 5, block.find('\0', at) - at - 5);
  }

  SearchShell shell{m};
};

// Mapping a search drive again where its own element stands keeps every
// other element, in either family and either order; a position elsewhere
// takes the own element out first and then the element at the position.
TEST_F(MapCoreTest, TheOwnElementsPlaceIsTakenWithoutLosingAnother) {
  struct Case {
    const char* path;
    BYTE searchFlag;
    std::int16_t searchOrder;
    const char* pathAfter;  // '%' stands for the new element's last character
    const char* vectorAfter;
  } const cases[] = {
      {"C:\\DOS;G:.;Z:.", kSearchAssign, 2, "C:\\DOS;G:%;Z:.", "GZ"},
      {"C:\\DOS;G:.;Z:.", kSearchInsert, 2, "C:\\DOS;G:%;Z:.", "GZ"},
      {"G:.;Z:.;Y:.", kSearchAssign, 1, "G:%;Z:.;Y:.", "GZY"},
      {"C:\\DOS;Z:.;G:.", kSearchAssign, 3, "C:\\DOS;Z:.;G:%", "ZG"},
      {"C:\\DOS;Z:.;G:.", kSearchAssign, 9, "C:\\DOS;Z:.;G:%", "ZG"},  // clamped to 3
      // Elsewhere: the own element goes, then the one at the position.
      {"C:\\DOS;G:.;Z:.", kSearchAssign, 1, "G:%;Z:.", "GZ"},
      {"C:\\DOS;G:.;Z:.", kSearchAssign, 3, "C:\\DOS;Z:.;G:%", "ZG"},
      {"C:\\DOS;Z:.;Y:.;G:.", kSearchAssign, 2, "C:\\DOS;G:%;Y:.", "GY"},
      {"G:.;Z:.;Y:.", kSearchInsert, 2, "Z:.;G:%;Y:.", "ZGY"},
  };
  const struct {
    const char* name;
    const _MappingFamily& family;
    boolean nodot;
    char last;
  } families[] = {
      {"directory handles", kHandleEdits, FALSE, '.'},
      {"fake roots", kRootEdits, FALSE, '.'},
      {"fake roots, NODOT", kRootEdits, TRUE, '\\'},
  };
  for (const auto& f : families) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.path + " SEARCH" + std::to_string(c.searchOrder) +
                   (c.searchFlag == kSearchInsert ? " INS" : ""));
      SetBlock(kParagraphs, "COMSPEC=C:\\COMMAND.COM\0PATH="s + c.path + "\0PROMPT=$P$G\0\0"s);
      nodotFlag = f.nodot;
      char letter[3] = "G";
      EXPECT_EQ(
          _MapDriveWith(f.family, 0, kNoBase, "VOL1:APPS", c.searchFlag, c.searchOrder, letter), 0);
      std::string expected = c.pathAfter;
      expected[expected.find('%')] = f.last;
      EXPECT_EQ(StoredPath(), expected);
      EXPECT_EQ(shell.LastVector(), SearchShell::Vector(c.vectorAfter));
    }
  }
}

}  // namespace
}  // namespace drivemap
