// The shell's drive connection table after each function the PC serves: a
// function that moves drives leaves it agreeing with the drives, one that
// does not leaves the table as it was. Every entry of the function table
// needs a case here, so a new function cannot forget its movesDrives flag.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "fixtures/ws_test_state.h"
#include "pc/layout.h"
#include "pc/pc.h"
#include "state/model.h"

namespace {

using DriveTable = std::array<std::uint8_t, ws::pc::layout::kDriveTableEntries>;
constexpr std::uint8_t kScribble = 0xCC;

DriveTable Read(ws::pc::Workstation& pc) {
  DriveTable table{};
  pc.Fetch(ws::pc::layout::kDriveTable.segment, ws::pc::layout::kDriveTable.offset, table.data(),
           table.size());
  return table;
}

// The table as the drives make it: a network drive's connection, else 0.
DriveTable TableOf(const ws::State& state) {
  DriveTable table{};
  for (std::size_t d = 0; d < ws::kLetters; ++d) {
    if ((state.drives[d].status & ws::kStatusNetwork) != 0) {
      table[d] = state.drives[d].connection;
    }
  }
  return table;
}

// Where each drive points: status, connection and handle.
std::vector<std::tuple<int, int, int>> Mappings(const ws::State& state) {
  std::vector<std::tuple<int, int, int>> mappings;
  for (const ws::Drive& d : state.drives) {
    mappings.emplace_back(d.status, d.connection, d.handle);
  }
  return mappings;
}

seam::Registers InTransfer(ws::pc::Workstation& pc, std::uint16_t ax) {
  seam::Registers regs = ws_test::Ax(ax);
  regs.ds = pc.Transfer().start.segment;
  regs.dx = static_cast<std::uint16_t>(pc.Transfer().start.offset + ws_test::kStringOffset);
  return regs;
}

// One call of a function: a state to change first (none for most) and the
// call itself, exactly one INT 21h. A function that moves drives gets a call
// that does move one.
struct Case {
  std::uint8_t ah;
  int al;
  std::function<void(ws::State&)> prepare;
  std::function<void(ws::pc::Workstation&)> call;
};

void Plain(ws::pc::Workstation& pc, std::uint16_t ax, std::uint8_t dl = 0) {
  seam::Registers regs = ws_test::Ax(ax);
  regs.set_dl(dl);
  pc.Int21(regs);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {0x19, ws::pc::kAnySubfunction, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0x1900); }},
      {0x30, ws::pc::kAnySubfunction, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0x3000); }},
      {0x3B,
       ws::pc::kAnySubfunction,
       {},
       [](ws::pc::Workstation& pc) { ws_test::ChangeDirectory(pc, "F:\\"); }},
      {0x47,
       ws::pc::kAnySubfunction,
       {},
       [](ws::pc::Workstation& pc) { ws_test::CurrentDirectory(pc, 'F'); }},
      {0xBA, ws::pc::kAnySubfunction, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0xBA00); }},
      {0xDB, ws::pc::kAnySubfunction, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0xDB00); }},
      {0xE2,
       ws::pc::kAnySubfunction,
       {},
       [](ws::pc::Workstation& pc) { ws_test::Allocate(pc, true, 'G', "SYS:PUBLIC"); }},
      {0xE3,
       ws::pc::kAnySubfunction,
       {},
       [](ws::pc::Workstation& pc) { ws_test::Request(pc, 0xE3, {0x11}, 128); }},
      {0xE9, 0x00, {}, [](ws::pc::Workstation& pc) { ws_test::DriveInformation(pc, 5); }},
      {0xE9,
       0x01,
       {},
       [](ws::pc::Workstation& pc) {
         seam::Registers regs = InTransfer(pc, 0xE901);
         pc.Int21(regs);
       }},
      {0xE9,
       0x02,
       {},
       [](ws::pc::Workstation& pc) {
         const std::uint8_t vector[] = {5, 0xFF};
         seam::Registers regs = InTransfer(pc, 0xE902);
         pc.Store(regs.ds, regs.dx, vector, sizeof vector);
         pc.Int21(regs);
       }},
      {0xE9,
       0x05,
       {},
       [](ws::pc::Workstation& pc) { ws_test::MapFakeRoot(pc, 'G', "SYS:PUBLIC"); }},
      // F:'s handle belongs to G: here, so dropping G:'s other handles
      // unmaps F:.
      {0xE9, 0x06, [](ws::State& state) { state.connections[0].handles[0].drive = 'G'; },
       [](ws::pc::Workstation& pc) {
         seam::Registers regs = ws_test::Ax(0xE906);
         regs.set_bl(6);
         pc.Int21(regs);
       }},
      {0xEF, 0x02, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0xEF02); }},
      {0xEF, 0x03, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0xEF03); }},
      {0xEF, 0x04, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0xEF04); }},
      {0xF0, 0x00, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0xF000, 2); }},
      {0xF0, 0x01, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0xF001); }},
      {0xF0, 0x02, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0xF002); }},
      {0xF0, 0x04, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0xF004, 2); }},
      {0xF0, 0x05, {}, [](ws::pc::Workstation& pc) { Plain(pc, 0xF005); }},
  };
  return cases;
}

TEST(FunctionTableTest, TheDriveTableFollowsEveryFunctionThatMovesDrives) {
  for (const ws::pc::Function& function : ws::pc::Functions()) {
    SCOPED_TRACE(testing::Message()
                 << "AH " << std::hex << int{function.ah} << " AL " << function.al);
    const Case* found = nullptr;
    for (const Case& c : Cases()) {
      if (c.ah == function.ah && c.al == function.al) {
        found = &c;
      }
    }
    if (found == nullptr) {
      ADD_FAILURE() << "no case for this function: add one that moves a drive if it can";
      continue;
    }
    ws_test::HostTree tree;
    ws::State state = ws_test::StandardState(tree);
    if (found->prepare) {
      found->prepare(state);
    }
    ws::pc::Workstation pc(state);
    const ws::State before = pc.Snapshot();
    ASSERT_EQ(Read(pc), TableOf(before)) << "as laid out";
    // A table scribbled over shows whether the call rewrote it.
    DriveTable scribbled;
    scribbled.fill(kScribble);
    pc.Store(ws::pc::layout::kDriveTable.segment, ws::pc::layout::kDriveTable.offset,
             scribbled.data(), scribbled.size());
    found->call(pc);
    const ws::State after = pc.Snapshot();
    if (function.movesDrives) {
      EXPECT_NE(Mappings(after), Mappings(before)) << "the case must move a drive";
      EXPECT_EQ(Read(pc), TableOf(after)) << "the table follows the drives";
    } else {
      EXPECT_EQ(Mappings(after), Mappings(before))
          << "a function that moves drives must be marked so in the function table";
      EXPECT_EQ(Read(pc), scribbled) << "the table is left as it was";
    }
  }
}

}  // namespace
