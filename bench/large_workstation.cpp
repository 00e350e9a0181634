// Writes a large workstation file for the benchmarks: the default
// workstation (its host folders made beside the file) with servers added up
// to SERVERS in all, each with 64 volumes and a bindery of 255 objects (every
// server of the list by name, the rest by address), in the writer's own form.
// With the default 64 servers the file is about 1.5 MB.
//
// Usage: drivemap_large_workstation FILE [SERVERS]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "state/state.h"
#include "wsfile/default.h"
#include "wsfile/validate.h"
#include "wsfile/wsfile.h"

namespace {

constexpr std::size_t kVolumes = 64;
constexpr std::size_t kBindery = 255;

// A name of the given length: prefix, the number, then letters.
std::string Name(const std::string& prefix, std::size_t number, std::size_t length) {
  std::string name = prefix + std::to_string(number);
  for (std::size_t i = name.size(); i < length; ++i) {
    name += static_cast<char>('A' + (number + i) % 26);
  }
  return name;
}

ws::NetAddress AddressOf(std::size_t kind, std::size_t number) {
  ws::NetAddress address{};
  address[0] = static_cast<std::uint8_t>(kind);
  address[1] = static_cast<std::uint8_t>(number >> 8);
  address[2] = static_cast<std::uint8_t>(number);
  address[9] = 0x51;
  return address;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: drivemap_large_workstation FILE [SERVERS]\n");
    return 2;
  }
  const std::filesystem::path file = argv[1];
  const std::size_t servers = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 64;
  ws::State state = ws::file::DefaultState();
  if (servers < state.servers.size() || servers > 64) {
    std::fprintf(stderr, "drivemap_large_workstation: SERVERS from %zu to 64\n",
                 state.servers.size());
    return 2;
  }
  for (std::size_t s = state.servers.size(); s < servers; ++s) {
    state.servers.push_back(ws::Server{.name = Name("SERVER", s, 32), .address = AddressOf(1, s)});
  }
  for (std::size_t s = 0; s < servers; ++s) {
    ws::Server& server = state.servers[s];
    for (std::size_t v = server.volumes.size(); v < kVolumes; ++v) {
      server.volumes.push_back(
          ws::Volume{.name = Name("V", v, 15), .folder = "servers/large/" + Name("F", v, 16)});
    }
    server.bindery.clear();
    for (const ws::Server& named : state.servers) {
      server.bindery.push_back(
          ws::BinderyObject{.name = named.name, .address = named.address, .byName = true});
    }
    for (std::size_t b = server.bindery.size(); b < kBindery; ++b) {
      server.bindery.push_back(
          ws::BinderyObject{.name = Name("OBJECT", b, 28), .address = AddressOf(2, b)});
    }
  }
  if (ws::Status valid = ws::file::ValidateState(state); !valid.ok()) {
    std::fprintf(stderr, "drivemap_large_workstation: %s\n", valid.message().c_str());
    return 1;
  }
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (!ws::file::CreateDefaultFolders(file.parent_path()).ok()) {
    std::fprintf(stderr, "drivemap_large_workstation: cannot create the host folders\n");
    return 1;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << ws::file::FormatWorkstation(state);
  out.close();
  if (!out) {
    std::fprintf(stderr, "drivemap_large_workstation: cannot write %s\n", file.c_str());
    return 1;
  }
  return 0;
}
