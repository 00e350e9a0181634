// Builds workstation states and host folders for the emulator's tests, and
// talks to a Workstation at register level through the transfer area.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <system_error>

#include <unistd.h>

#include "seam/registers.h"
#include "ws/state.h"
#include "ws/workstation.h"

namespace ws_test {

// A temporary host folder, removed with everything in it at the end.
class HostTree {
 public:
  HostTree();
  ~HostTree();
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Creates a folder (and its parents) below root.
  void Folder(const std::string& relative) const;
  // Creates an empty file (and its folder) below root.
  void File(const std::string& relative) const;
  // Creates a symbolic link below root pointing at target, as written.
  void Link(const std::string& relative, const std::filesystem::path& target) const;

 private:
  std::filesystem::path root_;
};

// Where the tests lay their buffers: in the transfer area.
inline constexpr std::uint16_t kRequestOffset = 0x0000;
inline constexpr std::uint16_t kReplyOffset = 0x0400;
inline constexpr std::uint16_t kStringOffset = 0x0800;
inline constexpr std::uint8_t kCanary = 0xCC;
inline constexpr std::size_t kCanaryBytes = 16;

struct PacketResult {
  std::uint8_t al = 0;
  std::vector<std::uint8_t> area;  // the reply area, replyLength bytes
  std::vector<std::uint8_t> past;  // kCanaryBytes after it
};

namespace detail {

inline std::atomic<int> trees{0};

inline void PutString(ws::Workstation& pc, std::uint16_t offset, const std::string& text) {
  const seam::TransferArea area = pc.Transfer();
  pc.Store(area.start.segment, static_cast<std::uint16_t>(area.start.offset + offset), text.c_str(),
           text.size() + 1);
}

}  // namespace detail

inline HostTree::HostTree() {
  root_ = std::filesystem::temp_directory_path() /
          ("ws_test_" + std::to_string(getpid()) + "_" + std::to_string(detail::trees++));
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
  root_ = std::filesystem::canonical(root_);
}

inline HostTree::~HostTree() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

inline void HostTree::Folder(const std::string& relative) const {
  std::filesystem::create_directories(root_ / relative);
}

inline void HostTree::File(const std::string& relative) const {
  std::filesystem::create_directories((root_ / relative).parent_path());
  std::ofstream(root_ / relative).put('x');
}

inline void HostTree::Link(const std::string& relative, const std::filesystem::path& target) const {
  std::filesystem::create_directories((root_ / relative).parent_path());
  std::filesystem::create_symlink(target, root_ / relative);
}

// A workstation like the built-in default, its folders made in tree:
// local A:, B: (no folder) and C: (folder c with DOS, the default drive);
// server SRV (SYS: PUBLIC, PUBLIC/UTIL, LOGIN, SYSTEM; VOL1: APPS, APPS/UTIL,
// HOME) on connection 1, the primary; SRV2 (SYS: PUBLIC, DATA) on connection
// 2; F: mapped to SRV/SYS:LOGIN through permanent handle 1.
inline ws::State StandardState(const HostTree& tree) {
  for (const char* folder :
       {"c/DOS", "srv/sys/PUBLIC/UTIL", "srv/sys/LOGIN", "srv/sys/SYSTEM", "srv/vol1/APPS/UTIL",
        "srv/vol1/HOME", "srv2/sys/PUBLIC", "srv2/sys/DATA"}) {
    tree.Folder(folder);
  }
  ws::State s;
  s.baseFolder = tree.root();
  s.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"};
  s.drives[0].status = 0x80;
  s.drives[1].status = 0x80;
  s.drives[2].status = 0x80;
  s.drives[2].folder = "c";
  s.drives[5] = ws::Drive{0x01, "", "", 1, 1, ""};
  const ws::NetAddress srv{0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0x01};
  const ws::NetAddress srv2{0, 0, 0, 0x0B, 0, 0, 0, 0, 0, 0x02};
  const ws::NetAddress far{0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0x03};
  s.servers.push_back(ws::Server{"SRV",
                                 srv,
                                 3,
                                 11,
                                 {{"SYS", "srv/sys"}, {"VOL1", "srv/vol1"}},
                                 {{"SRV", srv, true}, {"SRV2", srv2, true}, {"FAR", far, false}},
                                 false});
  s.servers.push_back(ws::Server{"SRV2",
                                 srv2,
                                 2,
                                 15,
                                 {{"SYS", "srv2/sys"}},
                                 {{"SRV", srv, true}, {"SRV2", srv2, true}},
                                 false});
  s.connections.push_back(
      ws::Connection{1, "SRV", {{1, "SYS:LOGIN", ws::HandleKind::kPermanent, 'F'}}});
  s.connections.push_back(ws::Connection{2, "SRV2", {}});
  s.primaryConnection = 1;
  return s;
}

// A test with the standard state, whose PC is built on first use, so that a
// test can change the state before it.
class StandardWorkstationTest : public ::testing::Test {
 protected:
  StandardWorkstationTest() : state_(StandardState(tree_)) {}
  ws::Workstation& Pc() {
    if (!pc_) {
      pc_ = std::make_unique<ws::Workstation>(state_);
    }
    return *pc_;
  }

  HostTree tree_;
  ws::State state_;
  std::unique_ptr<ws::Workstation> pc_;
};

// Registers with AX set.
inline seam::Registers Ax(std::uint16_t ax) {
  seam::Registers regs;
  regs.ax = ax;
  return regs;
}

// One INT 21h call; returns the registers as the call left them.
inline seam::Registers Call(ws::Workstation& pc, seam::Registers regs) {
  pc.Int21(regs);
  return regs;
}

// Sends packet with AH = function, its length word = lengthWord (the
// packet's size when negative), the reply length word = replyLength. The
// reply area and the bytes past it start filled with kCanary.
inline PacketResult Request(ws::Workstation& pc, std::uint8_t function,
                            const std::vector<std::uint8_t>& packet, std::uint16_t replyLength,
                            int lengthWord = -1) {
  const seam::TransferArea area = pc.Transfer();
  const std::uint16_t seg = area.start.segment;
  const auto at = [&](std::size_t offset) {
    return static_cast<std::uint16_t>(area.start.offset + offset);
  };
  const auto length = static_cast<std::uint16_t>(lengthWord < 0 ? packet.size() : lengthWord);
  std::vector<std::uint8_t> request{static_cast<std::uint8_t>(length & 0xFF),
                                    static_cast<std::uint8_t>(length >> 8)};
  request.insert(request.end(), packet.begin(), packet.end());
  pc.Store(seg, at(kRequestOffset), request.data(), request.size());
  std::vector<std::uint8_t> reply(2 + replyLength + kCanaryBytes, kCanary);
  reply[0] = static_cast<std::uint8_t>(replyLength & 0xFF);
  reply[1] = static_cast<std::uint8_t>(replyLength >> 8);
  pc.Store(seg, at(kReplyOffset), reply.data(), reply.size());
  seam::Registers regs;
  regs.set_ah(function);
  regs.ds = seg;
  regs.si = at(kRequestOffset);
  regs.es = seg;
  regs.di = at(kReplyOffset);
  pc.Int21(regs);
  pc.Fetch(seg, at(kReplyOffset), reply.data(), reply.size());
  PacketResult result;
  result.al = regs.al();
  result.area.assign(reply.begin() + 2, reply.begin() + 2 + replyLength);
  result.past.assign(reply.begin() + 2 + replyLength, reply.end());
  return result;
}

// Request packets.
inline std::vector<std::uint8_t> AllocPacket(std::uint8_t sub, std::uint8_t base, char letter,
                                             const std::string& path) {
  std::vector<std::uint8_t> p{sub, base, static_cast<std::uint8_t>(letter),
                              static_cast<std::uint8_t>(path.size())};
  p.insert(p.end(), path.begin(), path.end());
  return p;
}

inline std::vector<std::uint8_t> HandlePacket(std::uint8_t sub, std::uint8_t handle) {
  return {sub, handle};
}

inline std::vector<std::uint8_t> ReadPropertyPacket(std::uint16_t type, const std::string& object,
                                                    std::uint8_t segment,
                                                    const std::string& property) {
  std::vector<std::uint8_t> p{0x3D, static_cast<std::uint8_t>(type >> 8),
                              static_cast<std::uint8_t>(type & 0xFF),
                              static_cast<std::uint8_t>(object.size())};
  p.insert(p.end(), object.begin(), object.end());
  p.push_back(segment);
  p.push_back(static_cast<std::uint8_t>(property.size()));
  p.insert(p.end(), property.begin(), property.end());
  return p;
}

// One call each. Allocate: 0 or the code, the new handle in *handle.
inline std::uint8_t Allocate(ws::Workstation& pc, bool permanent, char letter,
                             const std::string& path, std::uint8_t base = 0,
                             std::uint8_t* handle = nullptr) {
  const PacketResult r =
      Request(pc, 0xE2, AllocPacket(permanent ? 0x12 : 0x13, base, letter, path), 2);
  if (r.al == 0 && handle != nullptr) {
    *handle = r.area[0];
  }
  return r.al;
}

inline std::uint8_t Release(ws::Workstation& pc, std::uint8_t handle) {
  return Request(pc, 0xE2, HandlePacket(0x14, handle), 0).al;
}

// The handle's path as E2h 01h reports it, or "!code".
inline std::string HandlePath(ws::Workstation& pc, std::uint8_t handle) {
  const PacketResult r = Request(pc, 0xE2, HandlePacket(0x01, handle), 256);
  if (r.al != 0) {
    return "!" + std::to_string(r.al);
  }
  return std::string(r.area.begin() + 1, r.area.begin() + 1 + r.area[0]);
}

inline void SetPreferred(ws::Workstation& pc, std::uint8_t slot) {
  seam::Registers regs = Ax(0xF000);
  regs.set_dl(slot);
  Call(pc, regs);
}

// 3Bh: 0 or the DOS error.
inline std::uint8_t ChangeDirectory(ws::Workstation& pc, const std::string& path) {
  detail::PutString(pc, kStringOffset, path);
  seam::Registers regs = Ax(0x3B00);
  regs.ds = pc.Transfer().start.segment;
  regs.dx = static_cast<std::uint16_t>(pc.Transfer().start.offset + kStringOffset);
  regs = Call(pc, regs);
  return regs.carry ? regs.al() : 0;
}

// 47h for a letter (0: the default drive): the text or "!error"; checks
// that nothing is written past the 64-byte buffer.
inline std::string CurrentDirectory(ws::Workstation& pc, char letter) {
  seam::Registers regs = Ax(0x4700);
  regs.set_dl(letter == 0 ? 0 : static_cast<std::uint8_t>(letter - 'A' + 1));
  regs.ds = pc.Transfer().start.segment;
  regs.si = static_cast<std::uint16_t>(pc.Transfer().start.offset + kStringOffset);
  std::vector<char> buffer(64 + kCanaryBytes, static_cast<char>(kCanary));
  pc.Store(regs.ds, regs.si, buffer.data(), buffer.size());
  regs = Call(pc, regs);
  pc.Fetch(regs.ds, regs.si, buffer.data(), buffer.size());
  for (std::size_t i = 64; i < buffer.size(); ++i) {
    EXPECT_EQ(static_cast<std::uint8_t>(buffer[i]), kCanary) << "47h wrote past 64 bytes";
  }
  if (regs.carry) {
    return "!" + std::to_string(regs.al());
  }
  return std::string(buffer.data());
}

// E905h: 0, or AL when carry is set.
inline std::uint8_t MapFakeRoot(ws::Workstation& pc, char letter, const std::string& path) {
  detail::PutString(pc, kStringOffset, path);
  seam::Registers regs = Ax(0xE905);
  regs.set_bl(static_cast<std::uint8_t>(letter - 'A' + 1));
  regs.ds = pc.Transfer().start.segment;
  regs.dx = static_cast<std::uint16_t>(pc.Transfer().start.offset + kStringOffset);
  regs = Call(pc, regs);
  return regs.carry ? regs.al() : 0;
}

// E900h: AH status, AL handle.
inline std::uint16_t DriveInformation(ws::Workstation& pc, std::uint16_t drive) {
  seam::Registers regs = Ax(0xE900);
  regs.dx = drive;
  return Call(pc, regs).ax;
}

}  // namespace ws_test
