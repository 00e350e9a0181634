// ParsePath and the two full-path forms built on it, on an emulated
// workstation: any user path, from any default drive, with any preferred
// connection.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "pc/workstation.h"
#include "support.h"
#include "system/misc/getpath.h"
#include "system/shell/bound_machine.h"
#include "wsfile/wsfile.h"

namespace {

// Buffers of the sizes the callers give, exactly, so that the sanitizer sees
// a byte written past them.
template <std::size_t kSize>
struct Out {
  std::unique_ptr<char[]> bytes{new char[kSize]};
  Out() { std::memset(bytes.get(), '#', kSize); }
  char* get() { return bytes.get(); }
  bool Terminated() const { return std::memchr(bytes.get(), '\0', kSize) != nullptr; }
  bool Untouched() const {
    for (std::size_t i = 0; i < kSize; ++i) {
      if (bytes[i] != '#') {
        return false;
      }
    }
    return true;
  }
};

bool NoLowerCase(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') {
      return false;
    }
  }
  return true;
}

// The standard workstation with I: a fake root of SRV/SYS:PUBLIC whose
// current directory is UTIL.
const ws::State& Base() {
  static const ws::State state = [] {
    ws::State s = fuzz::StandardState();
    s.drives['I' - 'A'] =
        ws::Drive{.status = 0x01, .connection = 1, .handle = 2, .fakeRoot = "SYS:PUBLIC"};
    s.connections[0].handles.push_back({.number = 2,
                                        .directory = "SYS:PUBLIC/UTIL",
                                        .kind = ws::HandleKind::kPermanent,
                                        .drive = 'I'});
    return s;
  }();
  return state;
}

// True when directory has a component made of two dots.
bool ClimbsInIt(std::string_view directory) {
  for (std::size_t start = 0; start <= directory.size();) {
    const std::size_t end = std::min(directory.find('/', start), directory.size());
    if (directory.substr(start, end - start) == "..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

// Byte 0 picks the default drive, byte 1 the preferred connection (0 to 3,
// 3 a slot not in use) and whether C:, F: and the fake root I: sit at their
// roots; the rest, up to a NUL, is the path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  static const char kDefaultDrives[] = {'C', 'F', 'H', 'A', 'G', 'I'};
  ws::State state = Base();
  state.defaultDrive = kDefaultDrives[data[0] % sizeof kDefaultDrives];
  state.preferredConnection = static_cast<std::uint8_t>(data[1] & 3);
  if ((data[1] & 4) != 0) {
    state.drives[2].currentDirectory = "";
  }
  if ((data[1] & 8) != 0) {
    state.connections[0].handles[0].directory = "SYS:";
  }
  if ((data[1] & 16) != 0) {
    state.connections[0].handles[1].directory = "SYS:PUBLIC";
  }
  // Resolving a name changes nothing (checked below), so one PC serves every
  // input with the same first two bytes.
  static std::map<int, std::unique_ptr<ws::pc::Workstation>> pcs;
  std::unique_ptr<ws::pc::Workstation>& cached =
      pcs[static_cast<int>(data[0] % sizeof kDefaultDrives * 32 + (data[1] & 31))];
  if (cached == nullptr) {
    cached = std::make_unique<ws::pc::Workstation>(state);
  }
  ws::pc::Workstation& pc = *cached;
  drivemap::BindMachine(&pc);
  const std::string before = ws::file::FormatWorkstation(pc.Snapshot());

  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  text = text.substr(0, text.find('\0'));
  const std::unique_ptr<char[]> path(new char[text.size() + 1]);
  std::memcpy(path.get(), text.data(), text.size());
  path[text.size()] = '\0';

  Out<50> server;
  Out<16> volume;
  Out<256> directory;
  const drivemap::CCODE parsed =
      drivemap::ParsePath(path.get(), server.get(), volume.get(), directory.get());
  FUZZ_CHECK(std::string_view(path.get()) == text);
  if (parsed == 0) {
    FUZZ_CHECK(server.Terminated() && volume.Terminated() && directory.Terminated());
    FUZZ_CHECK(NoLowerCase(server.get()) && NoLowerCase(volume.get()) &&
               NoLowerCase(directory.get()));
  }
  // A name on the fake root I: stays below its root, whatever its dots.
  const bool namesI = text.size() >= 2 && (text[0] == 'I' || text[0] == 'i') && text[1] == ':';
  const bool onDefaultI = state.defaultDrive == 'I' && text.find(':') == std::string_view::npos;
  if (parsed == 0 && (namesI || onDefaultI)) {
    FUZZ_CHECK(std::string_view(volume.get()) == "SYS");
    FUZZ_CHECK(std::string_view(directory.get()).substr(0, 7) == "PUBLIC/");
    FUZZ_CHECK(!ClimbsInIt(directory.get()));
  }

  Out<255> full;
  const drivemap::CCODE converted = drivemap::ConvertNameToFullPath(path.get(), full.get());
  FUZZ_CHECK(converted == parsed || (parsed == 0 && converted == drivemap::kPathTooLong));
  if (converted == 0) {
    FUZZ_CHECK(full.Terminated());
    // A final separator that would not fit is left out: the same directory.
    const std::string joined = std::string(volume.get()) + ":" + directory.get();
    FUZZ_CHECK(full.get() == joined || (joined.size() == 255 && joined.back() == '/' &&
                                        full.get() == joined.substr(0, 254)));
  } else {
    FUZZ_CHECK(full.Untouched());
  }

  Out<255> volumePath;
  const drivemap::CCODE asVolume = drivemap::ConvertNameToVolumePath(path.get(), volumePath.get());
  FUZZ_CHECK(asVolume == parsed || (parsed == 0 && asVolume == drivemap::kPathTooLong));
  if (asVolume == 0) {
    FUZZ_CHECK(std::string(volumePath.get()) == std::string("\\") + directory.get());
  } else {
    FUZZ_CHECK(volumePath.Untouched());
  }

  // Resolving a name changes nothing on the PC, the preferred connection
  // included.
  FUZZ_CHECK(ws::file::FormatWorkstation(pc.Snapshot()) == before);
  drivemap::BindMachine(nullptr);
  return 0;
}
