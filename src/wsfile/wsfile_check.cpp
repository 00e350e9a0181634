#include "wsfile/wsfile_check.h"

#include <string>

#include "wsfile/validate.h"
#include "wsfile/wsfile_sections.h"

namespace ws::file::detail {

void CheckName(const Key& key, std::string_view name, std::size_t maxLength) {
  if (name.empty()) {
    Refuse(key, "empty");
  }
  if (name.size() > maxLength) {
    Refuse(key, "longer than " + std::to_string(maxLength) + " characters");
  }
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F ||
        std::string_view("/\\:;,*?\"").find(c) != std::string_view::npos) {
      Refuse(key, "character " + ShownChar(c) + " cannot be part of a name");
    }
    if (IsLower(c)) {
      Refuse(key, "names are upper case: " + Shown(name));
    }
  }
}

std::string_view CheckDirectory(const Key& key, std::string_view directory) {
  if (directory.size() > kMaxDirectory) {
    Refuse(key, "longer than " + std::to_string(kMaxDirectory) + " characters");
  }
  std::size_t colon = directory.find(':');
  if (colon == std::string_view::npos) {
    Refuse(key, "expected VOLUME:DIRECTORY, got \"" + Shown(directory) + "\"");
  }
  std::string_view volume = directory.substr(0, colon);
  CheckName(key, volume, kMaxVolumeName);
  std::string_view rest = directory.substr(colon + 1);
  if (rest.empty()) {
    return volume;
  }
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) {
      end = rest.size();
    }
    std::string_view part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      // Appended, not added to a literal: GCC 12 at -O3 sees a false overlap there.
      std::string why = "\"";
      why += Shown(directory);
      Refuse(key, why + "\" is not in the servers' form VOLUME:DIR/SUB");
    }
    for (char c : part) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F || c == '\\' || c == ':') {
        Refuse(key, "character " + ShownChar(c) + " cannot be part of a directory name");
      }
      if (IsLower(c)) {
        Refuse(key, "directories are upper case: " + Shown(directory));
      }
    }
    start = end + 1;
  }
  return volume;
}

void CheckFolder(const Key& key, std::string_view folder) {
  if (folder.size() > kMaxFolder) {
    Refuse(key, "longer than " + std::to_string(kMaxFolder) + " characters");
  }
  if (folder.find('\0') != std::string_view::npos) {
    Refuse(key, "a folder name cannot hold character U+0000");
  }
}

const Server* ServerWritten(const State& state, std::string_view name) {
  const Server* server = FindServer(state, name);
  return server != nullptr && server->name == name ? server : nullptr;
}

void CheckState(const State& state) {
  CheckDos(state);
  CheckEnvironment(state);
  CheckServers(state);
  CheckConnections(state);
  CheckDrives(state);
  CheckVector(state);
}

}  // namespace ws::file::detail

namespace ws::file {

Status ValidateState(const State& state) {
  try {
    detail::CheckState(state);
    return {};
  } catch (const detail::Refusal& refusal) {
    return Status::Failure(refusal.message);
  }
}

}  // namespace ws::file
