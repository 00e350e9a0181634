/*
 * Lays out empty containers and version pairs through Flat, which picks one line or several.
 */
#include "wsfile/wsfile_layout.h"

namespace ws::file::detail {

void NoMembers(Members&) {}

void Members::Empty(std::string_view key, bool object) {
  std::size_t column = Next(key);
  if (oneLine_) {
    w_.Raw(object ? "{}" : "[]");
  } else {
    // An empty container has no members to write, yet Flat still measures it from its column.
    Flat(w_, object, indent_ + 2, column, NoMembers);
  }
}

void WriteVersion(Writer& w, std::uint8_t major, std::uint8_t minor, std::size_t indent,
                  std::size_t column) {
  Flat(w, false, indent, column, [&](Members& m) {
    m.Next();
    w.Number(major);
    m.Next();
    w.Number(minor);
  });
}

}  // namespace ws::file::detail
