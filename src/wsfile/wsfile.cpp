// The public face of the workstation file: the top level of the text, and
// the parse and the format that go through every section.
#include "wsfile/wsfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include "state/hex.h"
#include "wsfile/wsfile_check.h"
#include "wsfile/wsfile_json.h"
#include "wsfile/wsfile_key.h"
#include "wsfile/wsfile_layout.h"
#include "wsfile/wsfile_sections.h"
#include "wsfile/wsfile_values.h"
#include "wsfile/wsfile_written.h"

namespace ws::file {

using namespace detail;

namespace {

// The format is looked at before anything else, so a text of another kind is refused for its
// format and not for some key it holds or lacks. The sections are then read in the order of this
// code, not that of the text: of faults in two sections, the one reported is in the section read
// first here.
State ReadState(const Json& root, const std::filesystem::path& baseFolder) {
  if (!root.is_object()) {
    Expected("top level", "an object", root);
  }
  const Json* format = Member(root, "format");
  if (format == nullptr) {
    Refuse("format", "missing; a workstation file begins with \"format\": \"" +
                         std::string(kFormatName) + "\"");
  }
  if (!format->is_string() || StringOf(*format) != kFormatName) {
    Refuse("format", "expected \"" + std::string(kFormatName) + "\", got " + Dumped(*format));
  }
  Fields fields(root, kTop,
                {"format", "dos", "environment", "drives", "searchDriveVector", "connections",
                 "preferredConnection", "primaryConnection", "servers"});
  State state;                    // what the text leaves out keeps its default
  state.baseFolder = baseFolder;  // a folder in the earlier form is looked for below it
  ReadDos(fields.Need("dos"), state);
  ReadEnvironment(fields.Need("environment"), state);
  if (const Json* servers = fields.Find("servers")) {
    ReadServers(*servers, state);
  }
  if (const Json* connections = fields.Find("connections")) {
    ReadConnections(*connections, state);
  }
  ReadDrives(fields.Need("drives"), state);
  if (const Json* vector = fields.Find("searchDriveVector")) {
    ReadVector(*vector, state);
  }
  if (const Json* preferred = fields.Find("preferredConnection")) {
    state.preferredConnection =
        Byte(*preferred, fields.At("preferredConnection"), 0, kConnectionSlots);
  }
  if (const Json* primary = fields.Find("primaryConnection")) {
    state.primaryConnection = Byte(*primary, fields.At("primaryConnection"), 0, kConnectionSlots);
  }
  return state;
}
// About the length of a state's text, a little more for ASCII strings: the
// room reserved at once, instead of the text's growth by doubling, every
// step a copy of all of it.
std::size_t RoughLength(const State& state) {
  // Only an estimate: too low a sum costs regrowth of the string, never lost text. The fixed
  // amounts allow for what surrounds the strings of each item. A server with a name of 5 bytes and
  // one volume of name 3 and folder 10 adds 256 + 5 + 48 + 3 + 10 = 322.
  std::size_t length = 1024;
  for (const std::string& variable : state.environment) {
    length += variable.size() + 8;
  }
  for (const Drive& drive : state.drives) {
    length += 128 + drive.folder.size() + drive.currentDirectory.size() + drive.fakeRoot.size();
  }
  for (const Connection& connection : state.connections) {
    length += 128 + connection.server.size();
    for (const Handle& handle : connection.handles) {
      length += 96 + handle.directory.size();
    }
  }
  for (const Server& server : state.servers) {
    length += 256 + server.name.size();
    for (const Volume& volume : server.volumes) {
      length += 48 + volume.name.size() + volume.folder.size();
    }
    for (const BinderyObject& object : server.bindery) {
      length += 72 + object.name.size();
    }
  }
  return length;
}

// ---------------------------------------------------------------------------
// Text positions and the parse.

}  // namespace

std::string BytesToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Through unsigned char, since a plain char may be signed and a byte from 80h up would then
    // compare as negative.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // Two bytes are enough for any value up to FFh: E9h gives C0h | 3 = C3h, then 80h | 29h =
      // A9h.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// When this returns false, bytes holds what was decoded up to the fault, so a caller must not take
// it for the text. The string that utf8 views must not be bytes itself, which is overwritten while
// utf8 is read.
bool Utf8ToBytes(std::string_view utf8, std::string& bytes) {
  // ASCII, as most of a file is, stays as it is.
  std::size_t ascii = 0;
  while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) {
    ++ascii;
  }
  bytes.assign(utf8.data(), ascii);
  for (std::size_t i = ascii; i < utf8.size(); ++i) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
      continue;
    }
    // Only C2 and C3 lead bytes encode U+0080 to U+00FF; everything else is
    // either above U+00FF or not UTF-8 at all.
    if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= utf8.size()) {
      return false;
    }
    auto next = static_cast<unsigned char>(utf8[++i]);
    if ((next & 0xC0) != 0x80) {
      return false;
    }
    // The lead's two low bits become the top bits: C3 A9 gives C0h | 29h = E9h.
    bytes += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
  }
  return true;
}

std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  // Past the end a byte reads as 0, which lies in no range asked for below, so a sequence cut off
  // by the end of the text gives 0 without a length test of its own.
  auto byte = [&](std::size_t i) -> unsigned {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  auto within = [&](std::size_t i, unsigned lo, unsigned hi) {
    return byte(i) >= lo && byte(i) <= hi;
  };
  if (at >= text.size()) {
    return 0;
  }
  const unsigned lead = byte(at);
  if (lead < 0x80) {
    return 1;
  }
  // RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    return within(at + 1, 0x80, 0xBF) ? 2 : 0;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0h a second byte below A0h would be an overlong form, and after ED above 9Fh a
    // surrogate. The byte escapes ED B2 and ED B3 are therefore not valid UTF-8 here, which keeps
    // them apart from real text.
    const bool second = within(at + 1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF);
    return second && within(at + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After F0h a second byte below 90h would encode a value that fits three bytes; after F4h one
    // above 8Fh would pass U+10FFFF.
    const bool second = within(at + 1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF);
    return second && within(at + 2, 0x80, 0xBF) && within(at + 3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

namespace detail {

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, i);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

// The mask FEh lets both B2h and B3h through, the second bytes of U+DC80 to U+DCBF and of U+DCC0
// to U+DCFF.
bool ByteEscapeAt(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xED &&
         (static_cast<unsigned char>(text[at + 1]) & 0xFE) == 0xB2 &&
         (static_cast<unsigned char>(text[at + 2]) & 0xC0) == 0x80;
}

// Holds only where ByteEscapeAt is true, as nothing is tested again here. The second byte's low
// bit is bit 6, the third gives the six bits below, and bit 7 is set in every escaped byte: ED B3
// A9 gives 40h | 29h | 80h = E9h.
char EscapedByte(std::string_view text, std::size_t at) {
  return static_cast<char>(((static_cast<unsigned char>(text[at + 1]) & 0x01) << 6) |
                           (static_cast<unsigned char>(text[at + 2]) & 0x3F) | 0x80);
}

// Undoes one round of byte-by-byte encoding and asks whether UTF-8 remains. C3 83 C2 A9 becomes C3
// A9, so it does; C3 A9 becomes a lone E9h, so it does not. Plain ASCII comes out unchanged and is
// ruled out by the comparison with text. oldForm is overwritten whatever the answer.
bool ReadsAsOldForm(std::string_view text, std::string& oldForm) {
  return Utf8ToBytes(text, oldForm) && oldForm != text && IsUtf8(oldForm);
}

}  // namespace detail

std::string HostPathText(std::string_view bytes) {
  std::string oldForm;
  const bool escapeAll = IsUtf8(bytes) && ReadsAsOldForm(bytes, oldForm);
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // Length 0 sends the byte to the escape below. ASCII stays plain even under escapeAll. After
    // an escaped byte the search goes on at the very next one, so a valid sequence that follows a
    // stray byte is still kept whole.
    const std::size_t length = byte < 0x80 ? 1 : escapeAll ? 0 : Utf8SequenceAt(bytes, i);
    if (length > 0) {
      text.append(bytes, i, length);
      i += length;
      continue;
    }
    // U+DC80 + (byte - 80h) in UTF-8's form.
    text += static_cast<char>(0xED);
    // Bit 6 of the byte chooses the second byte, as EscapedByte expects: 80h to BFh take B2h, C0h
    // to FFh take B3h.
    text += static_cast<char>(byte < 0xC0 ? 0xB2 : 0xB3);
    text += static_cast<char>(0x80 | (byte & 0x3F));
    ++i;
  }
  return text;
}

// False is no failure: bytes then holds an unchanged copy of text. text must not view bytes, which
// is cleared first.
bool HostPathBytes(std::string_view text, std::string& bytes) {
  bytes.clear();
  bytes.reserve(text.size());
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ByteEscapeAt(text, i)) {
      bytes += EscapedByte(text, i);
      escaped = true;
      // Two here and one by the loop pass the three bytes of the escape.
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return escaped;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (ByteEscapeAt(text, i)) {
      const std::array<char, 2> digits =
          HexDigits(static_cast<std::uint8_t>(EscapedByte(text, i)), true);
      out += "\\udc";
      out.append(digits.begin(), digits.end());
      i += 2;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          const std::array<char, 2> digits = HexDigits(static_cast<std::uint8_t>(c), true);
          out += "\\u00";
          out.append(digits.begin(), digits.end());
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

namespace {

Result<State> Parse(std::string_view text, const std::filesystem::path& baseFolder, bool quick,
                    std::size_t* serversAt = nullptr) {
  try {
    // Before either reader runs, so that an oversized text costs no parsing.
    if (text.size() > kMaxFileSize) {
      return Status::Failure("the file is larger than " + std::to_string(kMaxFileSize >> 20) +
                             " MiB");
    }
    // A file as the writer wrote it is read straight into its state; any
    // other text, and every refusal, goes through the strict reader.
    if (State written; quick && ReadWrittenText(text, baseFolder, written, serversAt)) {
      ToLoadedForm(written, baseFolder);
      return written;
    }
    Result<State> state = ReadState(ReadJson(text), baseFolder);
    // Checked in the order in which the text was read, before the sort: ToLoadedForm is meant for
    // a state that has passed.
    CheckState(state.value());
    ToLoadedForm(state.value(), baseFolder);
    return state;
  } catch (const Refusal& refusal) {
    return Status::Failure(refusal.message);
  } catch (const std::exception& e) {
    // Other standard exceptions, a failed allocation among them, also reach the caller as a failed
    // Status.
    return Status::Failure(std::string("cannot read the workstation: ") + e.what());
  }
}

}  // namespace

Result<State> ParseWorkstation(std::string_view text, const std::filesystem::path& baseFolder) {
  return Parse(text, baseFolder, true);
}

Result<State> ParseWorkstation(std::string_view text, const std::filesystem::path& baseFolder,
                               std::size_t& serversAt) {
  // Set first because Parse itself writes no offset: a text refused for its size, for one, leaves
  // npos.
  serversAt = std::string_view::npos;
  return Parse(text, baseFolder, true, &serversAt);
}

namespace detail {

Result<State> ParseStrictly(std::string_view text, const std::filesystem::path& baseFolder) {
  return Parse(text, baseFolder, false);
}

}  // namespace detail

void ToLoadedForm(State& state, const std::filesystem::path& baseFolder) {
  auto bySlot = [](const Connection& a, const Connection& b) { return a.slot < b.slot; };
  // Connections already in order are left alone, without the buffer that stable_sort may allocate.
  if (!std::is_sorted(state.connections.begin(), state.connections.end(), bySlot)) {
    std::stable_sort(state.connections.begin(), state.connections.end(), bySlot);
  }
  state.baseFolder = baseFolder;
}

std::string FormatWorkstation(const State& state) {
  return FormatWorkstation(state, RoughLength(state));
}

std::string FormatWorkstation(const State& state, std::size_t room) {
  // With no servers' text given, the servers are written from state.
  return detail::FormatWithServers(state, room, nullptr, {});
}

namespace detail {

namespace {

// The text before the servers' value; returns the column where it begins.
std::size_t WriteBeforeServers(Writer& w, Members& root, const State& state) {
  // The order of the keys is fixed here for both formatters, so for one state the bytes before the
  // servers are the same from either.
  root.Next("format");
  w.Word(kFormatName);
  root.Next("dos");
  WriteDos(w, state, 2);
  WriteEnvironment(w, state, 2, root.Next("environment"));
  WriteDrives(w, state, 2, root.Next("drives"));
  WriteVector(w, state, 2, root.Next("searchDriveVector"));
  WriteConnections(w, state, 2, root.Next("connections"));
  root.Next("preferredConnection");
  w.Number(state.preferredConnection);
  root.Next("primaryConnection");
  w.Number(state.primaryConnection);
  return root.Next("servers");
}

}  // namespace

// Stops where the servers' value would begin: the root object stays open, so the result is not
// JSON by itself. A room of 0 is not replaced by an estimate, as FormatWithServers does.
std::string FormatBeforeServers(const State& state, std::size_t room) {
  std::string out;
  out.reserve(room);
  Writer w(out);
  Members root(w, true, 0, false);
  WriteBeforeServers(w, root, state);
  return out;
}

std::string FormatWithServers(const State& state, std::size_t room, std::size_t* serversAt,
                              std::string_view serversText) {
  std::string out;
  // A room of 0 means that the caller has no figure.
  out.reserve(room != 0 ? room : RoughLength(state));
  Writer w(out);
  Members root(w, true, 0, false);
  const std::size_t column = WriteBeforeServers(w, root, state);
  // Taken after the key is written and before its value, so it is the offset of the value's first
  // character.
  if (serversAt != nullptr) {
    *serversAt = out.size();
  }
  // serversText is copied unchecked and nothing is added after it: it must hold the servers' value
  // and all that follows, the closing of the root and the last newline included, as the tail of a
  // formatted text from serversAt on does.
  if (!serversText.empty()) {
    out += serversText;
    return out;
  }
  WriteServers(w, state, 2, column);
  root.End();
  out += '\n';
  return out;
}

}  // namespace detail

}  // namespace ws::file
