// Request packets sent straight to the emulated shell and servers: E2h and
// E3h with any bytes and any request and reply length words, E905h with any
// drive and path, mixed with changes of the preferred connection and E906h.
// No reply may grow past its length word, the request and the reply's
// length word stay as they were, and the PC must always be in a state that
// saves.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pc/workstation.h"
#include "support.h"
#include "wsfile/wsfile.h"

namespace {

constexpr std::uint16_t kRequest = 0x0000;
constexpr std::uint16_t kReply = 0x0800;
constexpr std::uint16_t kPath = 0x1000;
constexpr std::uint8_t kCanary = 0xCC;
constexpr std::size_t kLongestReply = 300;
constexpr std::size_t kGuard = 64;

const ws::State& Base() {
  static const ws::State state = fuzz::StandardState();
  return state;
}

std::vector<std::uint8_t> Bytes(ws::pc::Workstation& pc, std::uint16_t segment,
                                std::uint16_t offset, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  pc.Fetch(segment, offset, bytes.data(), bytes.size());
  return bytes;
}

void Put(ws::pc::Workstation& pc, std::uint16_t segment, std::uint16_t offset,
         const std::vector<std::uint8_t>& bytes) {
  pc.Store(segment, offset, bytes.data(), bytes.size());
}

// The state is one the file could hold; at the end of an input it must also
// come back unchanged through the file's text.
void CheckSaves(ws::pc::Workstation& pc, bool reload) {
  const ws::State now = pc.Snapshot();
  const ws::Status valid = ws::file::ValidateState(now);
  if (!valid.ok()) {
    std::fprintf(stderr, "state after the request: %s\n", valid.message().c_str());
  }
  FUZZ_CHECK(valid.ok());
  if (reload) {
    const ws::Result<ws::State> loaded =
        ws::file::ParseWorkstation(ws::file::FormatWorkstation(now), now.baseFolder);
    FUZZ_CHECK(loaded.ok() && loaded.value() == now);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  ws::pc::Workstation pc(Base());
  const seam::TransferArea area = pc.Transfer();
  const std::uint16_t seg = area.start.segment;
  static const std::set<std::uint8_t> kCodes = {0, 155, 157, 248, 251, 252, 253, 254, 255};

  for (int step = 0; step < 16 && input.remaining_bytes() > 0; ++step) {
    const int op = input.ConsumeIntegralInRange<int>(0, 4);
    seam::Registers regs;
    if (op <= 1) {
      std::vector<std::uint8_t> packet =
          input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 300));
      const auto length = input.ConsumeBool() ? static_cast<std::uint16_t>(packet.size())
                                              : input.ConsumeIntegral<std::uint16_t>();
      const auto replyLength = input.ConsumeBool()
                                   ? input.ConsumeIntegralInRange<std::uint16_t>(0, 300)
                                   : input.ConsumeIntegral<std::uint16_t>();
      packet.insert(packet.begin(), {static_cast<std::uint8_t>(length & 0xFF),
                                     static_cast<std::uint8_t>(length >> 8)});
      Put(pc, seg, kRequest, packet);
      // No reply is longer than kLongestReply bytes; past the reply length
      // word, or past that, the canaries must stay.
      const std::size_t allowed = std::min<std::size_t>(replyLength, kLongestReply);
      std::vector<std::uint8_t> reply(2 + allowed + kGuard, kCanary);
      reply[0] = static_cast<std::uint8_t>(replyLength & 0xFF);
      reply[1] = static_cast<std::uint8_t>(replyLength >> 8);
      Put(pc, seg, kReply, reply);
      const std::vector<std::uint8_t> request = Bytes(pc, seg, kRequest, kReply);
      regs.set_ah(op == 0 ? 0xE2 : 0xE3);
      regs.ds = seg;
      regs.si = kRequest;
      regs.es = seg;
      regs.di = kReply;
      pc.Int21(regs);
      FUZZ_CHECK(kCodes.count(regs.al()) == 1);
      FUZZ_CHECK(Bytes(pc, seg, kRequest, kReply) == request);
      const std::vector<std::uint8_t> guard =
          Bytes(pc, seg, static_cast<std::uint16_t>(kReply + 2 + allowed), kGuard);
      FUZZ_CHECK(
          std::all_of(guard.begin(), guard.end(), [](std::uint8_t b) { return b == kCanary; }));
      FUZZ_CHECK(Bytes(pc, seg, kReply, 2) ==
                 std::vector<std::uint8_t>(reply.begin(), reply.begin() + 2));
    } else if (op == 2) {
      std::string path = input.ConsumeRandomLengthString(300);
      std::vector<std::uint8_t> bytes(path.begin(), path.end());
      if (input.ConsumeBool()) {
        bytes.push_back(0);
      }
      Put(pc, seg, kPath, bytes);
      regs.ax = 0xE905;
      regs.set_bl(input.ConsumeIntegral<std::uint8_t>());
      regs.ds = seg;
      regs.dx = kPath;
      pc.Int21(regs);
      FUZZ_CHECK(!regs.carry || kCodes.count(regs.al()) == 1 || regs.al() == 15);
    } else if (op == 3) {
      regs.ax = 0xF000;
      regs.set_dl(input.ConsumeIntegralInRange<std::uint8_t>(0, 9));
      pc.Int21(regs);
    } else {
      regs.ax = 0xE906;
      regs.set_bl(input.ConsumeIntegral<std::uint8_t>());
      pc.Int21(regs);
    }
    CheckSaves(pc, false);
  }
  CheckSaves(pc, true);
  return 0;
}
