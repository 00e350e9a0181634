// The file servers behind the shell: directory handle requests (E2h) and
// server and bindery requests (E3h). Every request is read through its
// length word, and no reply grows past its reply length word. A request
// that reads past its bytes, or a reply that would grow past its area, gets
// 253 (a malformed request packet); nothing here throws.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/drives.h"
#include "pc/hostpath.h"
#include "pc/pc.h"
#include "state/model.h"

namespace ws::pc {

namespace {

constexpr std::uint8_t kAllRights = 0xFF;
constexpr std::uint16_t kFileServerObject = 4;
constexpr std::size_t kMaxObjectName = 47;
constexpr std::size_t kMaxPropertyName = 15;
constexpr std::size_t kPropertySegment = 128;
constexpr std::uint16_t kSocket = 0x0451;

// A request packet: only the bytes its length word counts. A byte read past
// them reads as 0 and marks the packet overrun, which makes the request
// malformed whatever the service answered.
class Packet {
 public:
  explicit Packet(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Has(std::size_t at, std::size_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  std::uint8_t Byte(std::size_t at) const {
    if (at >= bytes_.size()) {
      overrun_ = true;
      return 0;
    }
    return bytes_[at];
  }
  std::uint16_t Number(std::size_t at) const {
    return static_cast<std::uint16_t>((Byte(at) << 8) | Byte(at + 1));
  }
  // count bytes from at, which Has must have confirmed; "" (and overrun)
  // past the end.
  std::string_view Text(std::size_t at, std::size_t count) const {
    if (!Has(at, count)) {
      overrun_ = true;
      return {};
    }
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + at, count);
  }
  bool overrun() const { return overrun_; }

 private:
  std::span<const std::uint8_t> bytes_;
  mutable bool overrun_ = false;
};

// The largest reply: a directory path with its length byte.
constexpr std::size_t kLargestReply = 1 + kMaxServerPath;

// The reply area as built; capacity is what the reply length word allows.
// A write past the reply's size, or a reply larger than the area, goes
// nowhere and marks the reply overrun, which makes the request malformed.
class Reply {
 public:
  explicit Reply(std::size_t capacity) : capacity_(capacity) {}
  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return size_; }
  const std::uint8_t* data() const { return area_.data(); }

  // Starts a reply of size bytes, all zero.
  void Clear(std::size_t size) {
    if (size > area_.size()) {
      overrun_ = true;
      size = 0;
    }
    size_ = size;
    std::fill_n(area_.begin(), size, std::uint8_t{0});
  }
  std::uint8_t& operator[](std::size_t at) {
    if (at >= size_) {
      overrun_ = true;
      return spare_;
    }
    return area_[at];
  }
  void PutNumber(std::size_t at, std::uint16_t value) {
    (*this)[at] = static_cast<std::uint8_t>(value >> 8);
    (*this)[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
  }
  void PutBytes(std::size_t at, std::span<const std::uint8_t> bytes) {
    if (at > size_ || bytes.size() > size_ - at) {
      overrun_ = true;
      return;
    }
    std::copy(bytes.begin(), bytes.end(), area_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void PutText(std::size_t at, std::string_view text) {
    PutBytes(at, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  bool overrun() const { return overrun_; }

 private:
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool overrun_ = false;
  std::uint8_t spare_ = 0;  // where a write past the reply goes
  std::array<std::uint8_t, kLargestReply> area_;
};

// What a request reaches: the connection it was routed to and its server.
struct Target {
  State& state;
  Connection& connection;
  const Server& server;
  HeldRoots& roots;
  ServerPath& path;     // the request's server path, as it is resolved
  std::string& folder;  // its volume's host folder
};

// The directory that path names: "VOLUME:DIR" on its own, or a path
// relative to the base handle's directory. 0 or the completion code.
std::uint8_t ResolveDirectory(const Target& t, std::uint8_t base, std::string_view path,
                              std::string& directory) {
  ServerPath& at = t.path;
  if (path.find(':') != std::string_view::npos) {
    if (!ParseServerPath(path, at)) {
      return kPathNotFound;
    }
  } else {
    const Handle* handle = FindHandle(t.connection, base);
    if (base == 0) {
      return kPathNotFound;
    }
    if (handle == nullptr) {
      return kHandleNotAllocated;
    }
    if (!ParseServerPath(handle->directory, at)) {
      return kPathNotFound;
    }
    if (const PathError error = Walk(at.components, path, 0); error != PathError::kNone) {
      return CompletionCodeFor(error);
    }
  }
  const Volume* volume = FindVolume(t.server, at.volume);
  if (volume == nullptr) {
    return kPathNotFound;
  }
  HostFolder(t.state, volume->folder, t.folder);
  if (const PathError error = Locate(t.roots, t.folder, at.components, EntryType::kDirectory);
      error != PathError::kNone) {
    return CompletionCodeFor(error);
  }
  directory = FormatServerPath(volume->name, at.components);
  return directory.size() > kMaxServerPath ? kPathNotFound : 0;
}

// E2h 01h: the path of a handle, as a length byte and the text.
std::uint8_t GetDirectoryPath(const Target& t, const Packet& p, Reply& reply) {
  if (!p.Has(1, 1)) {
    return kMalformed;
  }
  const Handle* handle = FindHandle(t.connection, p.Byte(1));
  if (handle == nullptr) {
    return kHandleNotAllocated;
  }
  const std::string& path = handle->directory;
  if (path.size() > kMaxServerPath || reply.capacity() < 1 + path.size()) {
    return kMalformed;
  }
  reply.Clear(1 + path.size());
  reply[0] = static_cast<std::uint8_t>(path.size());
  reply.PutText(1, path);
  return 0;
}

// E2h 12h and 13h: a new directory handle, pointing a drive at it when the
// request names a drive letter.
std::uint8_t AllocateDirectoryHandle(const Target& t, const Packet& p, Reply& reply,
                                     HandleKind kind) {
  if (!p.Has(1, 3) || !p.Has(4, p.Byte(3)) || reply.capacity() < 2) {
    return kMalformed;
  }
  char letter = static_cast<char>(p.Byte(2));
  if (letter >= 'a' && letter <= 'z') {
    letter = static_cast<char>(letter - 'a' + 'A');
  }
  if (letter != 0 && (letter < 'A' || letter > 'Z')) {
    return kMalformed;
  }
  std::string directory;
  if (const std::uint8_t code = ResolveDirectory(t, p.Byte(1), p.Text(4, p.Byte(3)), directory);
      code != 0) {
    return code;
  }
  std::uint8_t number = 0;
  if (const std::uint8_t code = AllocateHandle(t.connection, kind, letter, directory, number);
      code != 0) {
    return code;
  }
  if (letter != 0) {
    PointDrive(t.state, letter - 'A', t.connection.slot, *FindHandle(t.connection, number), "");
  }
  reply.Clear(2);
  reply[0] = number;
  reply[1] = kAllRights;
  return 0;
}

// E2h 14h: releases a handle.
std::uint8_t DeallocateDirectoryHandle(const Target& t, const Packet& p) {
  if (!p.Has(1, 1)) {
    return kMalformed;
  }
  return ReleaseHandle(t.state, t.connection, p.Byte(1));
}

// E2h 15h: volume information. The sizes are fixed, made-up figures.
std::uint8_t GetVolumeInfo(const Target& t, const Packet& p, Reply& reply) {
  constexpr std::size_t kArea = 28;
  constexpr std::size_t kName = 10;  // buffer offset 12
  if (!p.Has(1, 1) || reply.capacity() < kName + kMaxVolumeName + 1) {
    return kMalformed;
  }
  const Handle* handle = FindHandle(t.connection, p.Byte(1));
  if (handle == nullptr) {
    return kHandleNotAllocated;
  }
  ServerPath at;
  const Volume* volume =
      ParseServerPath(handle->directory, at) ? FindVolume(t.server, at.volume) : nullptr;
  if (volume == nullptr || volume->name.size() > kMaxVolumeName) {
    return kPathNotFound;
  }
  reply.Clear(kArea);
  reply.PutNumber(0, 8);       // sectors per block
  reply.PutNumber(2, 0x8000);  // total blocks
  reply.PutNumber(4, 0x4000);  // free blocks
  reply.PutNumber(6, 0x1000);  // directory entries
  reply.PutNumber(8, 0x0800);  // free directory entries
  reply.PutText(kName, volume->name);
  reply.PutNumber(26, 0);  // not removable
  return 0;
}

// E3h 11h: server information.
std::uint8_t GetServerInformation(const Target& t, const Packet& p, Reply& reply) {
  constexpr std::size_t kArea = 128;
  constexpr std::size_t kVersion = 48;  // buffer offset 50
  if (!p.Has(0, 1) || reply.capacity() < kVersion + 2 || t.server.name.size() > kMaxServerName) {
    return kMalformed;
  }
  const auto connections = static_cast<std::uint16_t>(
      std::count_if(t.state.connections.begin(), t.state.connections.end(),
                    [&](const Connection& c) { return c.server == t.server.name; }));
  reply.Clear(kArea);
  reply.PutText(0, t.server.name);
  reply[kVersion] = t.server.versionMajor;
  reply[kVersion + 1] = t.server.versionMinor;
  reply.PutNumber(50, 250);          // connections supported
  reply.PutNumber(52, connections);  // connections in use
  reply.PutNumber(54, 64);           // volumes supported
  reply[56] = 0;                     // revision
  reply[57] = 2;                     // fault tolerance level
  reply[58] = 1;                     // transaction tracking level
  reply.PutNumber(59, connections);  // peak connections
  return 0;
}

// E3h 3Dh: one segment of a bindery property. Only NET_ADDRESS of file
// server objects exists: the 10-byte address and the socket.
std::uint8_t ReadProperty(const Target& t, const Packet& p, Reply& reply) {
  if (!p.Has(1, 3) || !p.Has(4, p.Byte(3))) {
    return kMalformed;
  }
  const std::size_t n = p.Byte(3);
  if (!p.Has(4 + n, 2) || !p.Has(6 + n, p.Byte(5 + n))) {
    return kMalformed;
  }
  const std::size_t m = p.Byte(5 + n);
  if (n > kMaxObjectName || m > kMaxPropertyName || reply.capacity() < kPropertySegment) {
    return kMalformed;
  }
  if (t.server.binderyLocked) {
    return kBinderyLocked;
  }
  const std::string_view name = p.Text(4, n);
  const auto object =
      std::find_if(t.server.bindery.begin(), t.server.bindery.end(),
                   [&](const BinderyObject& o) { return EqualIgnoringCase(o.name, name); });
  if (p.Number(1) != kFileServerObject || object == t.server.bindery.end()) {
    return kObjectNotFound;
  }
  if (!EqualIgnoringCase(p.Text(6 + n, m), "NET_ADDRESS") || p.Byte(4 + n) != 1) {
    return kPropertyNotFound;
  }
  reply.Clear(kPropertySegment + 2);
  reply.PutBytes(0, object->address);
  reply.PutNumber(object->address.size(), kSocket);
  reply[kPropertySegment] = 0;      // no more segments
  reply[kPropertySegment + 1] = 0;  // a static item property
  return 0;
}

std::uint8_t Directory(const Target& t, const Packet& p, Reply& reply) {
  if (!p.Has(0, 1)) {
    return kMalformed;
  }
  switch (p.Byte(0)) {
    case 0x01:
      return GetDirectoryPath(t, p, reply);
    case 0x12:
      return AllocateDirectoryHandle(t, p, reply, HandleKind::kPermanent);
    case 0x13:
      return AllocateDirectoryHandle(t, p, reply, HandleKind::kTemporary);
    case 0x14:
      return DeallocateDirectoryHandle(t, p);
    case 0x15:
      return GetVolumeInfo(t, p, reply);
    default:
      return kMalformed;
  }
}

std::uint8_t ConnectionService(const Target& t, const Packet& p, Reply& reply) {
  if (!p.Has(0, 1)) {
    return kMalformed;
  }
  switch (p.Byte(0)) {
    case 0x11:
      return GetServerInformation(t, p, reply);
    case 0x3D:
      return ReadProperty(t, p, reply);
    default:
      return kMalformed;
  }
}

using Service = std::uint8_t (*)(const Target&, const Packet&, Reply&);

// Routes one request to the default connection's server and writes back as
// much of the reply as its length word allows.
void Serve(Pc& pc, seam::Registers& regs, Service service) {
  Connection* connection = FindConnection(pc.state, DefaultConnectionOf(pc.state));
  const Server* server = connection == nullptr ? nullptr : FindServer(pc.state, connection->server);
  if (server == nullptr) {
    regs.set_al(kNoConnection);
    return;
  }
  const seam::FarPtr request{regs.ds, regs.si};
  const seam::FarPtr replyAt{regs.es, regs.di};
  pc.packet.resize(pc.memory.Word(request));
  pc.memory.Fetch(Advance(request, 2), pc.packet.data(), pc.packet.size());
  const Packet packet(pc.packet);
  Reply reply(pc.memory.Word(replyAt));
  std::uint8_t code =
      service(Target{pc.state, *connection, *server, pc.roots, pc.path, pc.folder}, packet, reply);
  if (packet.overrun() || reply.overrun()) {
    code = kMalformed;
  }
  if (code == 0) {
    pc.memory.Store(Advance(replyAt, 2), reply.data(), std::min(reply.size(), reply.capacity()));
  }
  regs.set_al(code);
}

}  // namespace

void ServerDirectoryRequest(Pc& pc, seam::Registers& regs) {
  Serve(pc, regs, Directory);
}

void ServerConnectionRequest(Pc& pc, seam::Registers& regs) {
  Serve(pc, regs, ConnectionService);
}

}  // namespace ws::pc
