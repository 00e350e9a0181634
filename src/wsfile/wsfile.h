// The workstation file: the JSON text that holds a workstation's whole state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "state/result.h"
#include "state/state.h"
#include "wsfile/validate.h"

namespace ws::file {

// The value of the file's "format" key.
inline constexpr std::string_view kFormatName = "drivemap-workstation/1";

// Texts longer than this are refused before they are parsed.
inline constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

// ValidateState (wsfile/validate.h) checks a state as ParseWorkstation does.

// Parses and validates a workstation text. Relative host folders in it are
// later resolved against baseFolder, which becomes state.baseFolder. On
// failure the message names the key that is wrong (e.g. "drives.F.handle: no
// handle 3 on connection 1") or, for text that is not JSON or holds a NUL
// byte, the line and column.
Result<State> ParseWorkstation(std::string_view text, const std::filesystem::path& baseFolder);
// The same; serversAt receives the offset where the value of "servers"
// begins when the text is exactly what FormatWorkstation writes for the
// state read, and npos otherwise.
Result<State> ParseWorkstation(std::string_view text, const std::filesystem::path& baseFolder,
                               std::size_t& serversAt);

// The file text of a state: the same state always gives the same bytes, and
// ParseWorkstation gives the state back (connections in slot order, free
// drives left out, baseFolder not written).
std::string FormatWorkstation(const State& state);
// The same, with room for room characters reserved at once.
std::string FormatWorkstation(const State& state, std::size_t room);

// Makes a state that ValidateState accepts what
// ParseWorkstation(FormatWorkstation(state), baseFolder) gives when the text
// is not too large: its connections in slot order, baseFolder set. (A valid
// state's free drives hold nothing, and whatever else the text leaves out is
// empty or zero.)
void ToLoadedForm(State& state, const std::filesystem::path& baseFolder);

// 8-bit strings travel in JSON as code points U+0000 to U+00FF, one per byte.
std::string BytesToUtf8(std::string_view bytes);
// The bytes of a UTF-8 text whose code points are all U+00FF or lower; false
// when one is above or the text is not UTF-8.
bool Utf8ToBytes(std::string_view utf8, std::string& bytes);

// 8-bit text as a message shows it: control bytes (00h-1Fh, 7Fh, 80h-9Fh) as
// \xNN, each other byte one character (in UTF-8, as the file has them).
std::string Shown(std::string_view bytes);

// Host paths (the folders of drives and volumes) are the host's bytes, not
// 8-bit strings. The file holds them as UTF-8 text, and a byte that is no
// part of valid UTF-8 as the lone surrogate U+DC80 to U+DCFF of its value
// (written \udc80 to \udcff), which no UTF-8 text holds. In the parsed
// tree such an escape is the three bytes ED B2 80 to ED B3 BF, the
// surrogate's UTF-8 form.

// The length of the valid UTF-8 sequence that begins at text[at], 0 when
// none does.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

// The character that a JSON escape of one letter stands for (the c of \c:
// " \ / b f n r t); 0 for any other, \u among them.
constexpr char JsonShortEscape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// A host path's text in the tree's form: its UTF-8 as it is, every other
// byte escaped. A path that would read as the form earlier versions wrote
// (a UTF-8 name written again byte by byte, see docs/workstation-file.md)
// has each of its bytes past 7Fh escaped, so that it reads back the same.
std::string HostPathText(std::string_view bytes);

// The bytes of a host path's text in the tree's form, escapes undone; false
// when it held none.
bool HostPathBytes(std::string_view text, std::string& bytes);

// Text in the tree's form as a JSON string, quoted: escaped as the library
// escapes, the byte escapes as \udcNN.
void AppendJsonString(std::string& out, std::string_view text);

// A host path as a message shows it: its UTF-8 as it is, control
// characters (C0, DEL and C1) and bytes that are not UTF-8 as \xNN.
std::string ShownHost(std::string_view bytes);

}  // namespace ws::file
