// The layout writer of the workstation file: the text is written straight
// from the state. Its layout: a container of scalars (empty containers count
// as scalars) stays on one line when it fits in kLineWidth with a comma after
// it; anything else has one member per line. Strings are escaped as the
// library escapes them.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/hex.h"
#include "state/state.h"
#include "wsfile/wsfile.h"
#include "wsfile/wsfile_json.h"

namespace ws::file::detail {

inline constexpr std::size_t kLineWidth = 100;

// Copies text to p; returns the end of the copy.
inline char* Put(char* p, std::string_view text) {
  return std::copy(text.begin(), text.end(), p);
}

inline bool IsPlain(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  std::string& out() { return out_; }
  // Room for size more characters at the end of the text, to be written.
  char* Grow(std::size_t size) {
    const std::size_t at = out_.size();
    out_.resize(at + size);
    return out_.data() + at;
  }
  void Raw(std::string_view text) { out_ += text; }
  // A key or a fixed word: nothing in it needs an escape.
  void Word(std::string_view word) {
    char* p = Grow(word.size() + 2);
    *p++ = '"';
    p = Put(p, word);
    *p = '"';
  }
  void Number(unsigned value) {
    char digits[16];
    auto written = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, written.ptr);
  }
  void Flag(bool value) { out_ += value ? "true" : "false"; }
  void Address(const NetAddress& address) {
    char* p = Grow(2 * address.size() + 2);
    *p++ = '"';
    for (std::uint8_t byte : address) {
      const std::array<char, 2> digits = HexDigits(byte);
      *p++ = digits[0];
      *p++ = digits[1];
    }
    *p = '"';
  }
  // An 8-bit string: each byte the code point of its value, in UTF-8.
  void Bytes(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), IsPlain)) {
      Word(bytes);
      return;
    }
    out_ += '"';
    std::size_t plain = 0;  // where the bytes not yet written begin
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (IsPlain(bytes[i])) {
        continue;
      }
      out_.append(bytes.data() + plain, i - plain);
      plain = i + 1;
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte >= 0x80) {
        out_ += static_cast<char>(0xC0 | (byte >> 6));
        out_ += static_cast<char>(0x80 | (byte & 0x3F));
      } else {
        Escape(byte);
      }
    }
    out_.append(bytes.data() + plain, bytes.size() - plain);
    out_ += '"';
  }
  // A host path: its UTF-8, and the escapes of other bytes (HostPathText).
  void HostPath(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), IsPlain)) {
      Word(bytes);
      return;
    }
    AppendJsonString(out_, HostPathText(bytes));
  }
  // A string of one character, which a valid state holds as a letter.
  void Char(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // A byte above 7Fh alone is not UTF-8: the library refuses to write it
      // and throws, as it always has here.
      out_ += Json(std::string(1, c)).dump();
      return;
    }
    Bytes(std::string_view(&c, 1));
  }

 private:
  // The library's escapes: the short ones where JSON has them, \u00xx in
  // lower case for the other control characters. 7Fh is written as it is.
  void Escape(unsigned char byte) {
    switch (byte) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\r':
        out_ += "\\r";
        break;
      default: {
        const std::array<char, 2> digits = HexDigits(static_cast<std::uint8_t>(byte), true);
        out_ += "\\u00";
        out_.append(digits.begin(), digits.end());
      }
    }
  }

  std::string& out_;
};

// The members of a container as they are written: on one line
// ({ "a": 1, "b": 2 } or ["A", "B"]) or one per line.
class Members {
 public:
  Members(Writer& w, bool object, std::size_t indent, bool oneLine)
      : w_(w), object_(object), oneLine_(oneLine), indent_(indent) {
    if (!oneLine_) {
      w_.Raw(object_ ? "{\n" : "[\n");
    }
  }

  // Begins the next member: its key, for an object. Returns the column where
  // its value begins.
  std::size_t Next(std::string_view key = {}) {
    std::string_view separator =
        oneLine_ ? (first_ ? (object_ ? "{ " : "[") : ", ") : (first_ ? "" : ",\n");
    const std::size_t spaces = oneLine_ ? 0 : indent_ + 2;
    const std::size_t quoted = object_ ? key.size() + 4 : 0;  // the key, quoted, and ": "
    char* p = w_.Grow(separator.size() + spaces + quoted);
    p = std::fill_n(Put(p, separator), spaces, ' ');
    if (object_) {
      *p++ = '"';
      p = Put(p, key);
      Put(p, "\": ");
    }
    first_ = false;
    return indent_ + 2 + quoted;
  }

  // A member that is an empty container, [] or {}: as it is on one line, and
  // like any other container when the members have a line each.
  void Empty(std::string_view key, bool object);

  void End() {
    if (oneLine_) {
      w_.Raw(first_ ? (object_ ? "{}" : "[]") : (object_ ? " }" : "]"));
      return;
    }
    char* p = w_.Grow(indent_ + 2);
    *p++ = '\n';
    p = std::fill_n(p, indent_, ' ');
    *p = object_ ? '}' : ']';
  }

 private:
  Writer& w_;
  bool object_;
  bool oneLine_;
  bool first_ = true;
  std::size_t indent_;
};

// A container of scalars, whose members write(Members&) writes: on one line
// when it fits, else written again with one member per line. column is where
// the container begins.
template <typename Write>
void Flat(Writer& w, bool object, std::size_t indent, std::size_t column, const Write& write) {
  std::string& out = w.out();
  const std::size_t start = out.size();
  Members line(w, object, indent, true);
  write(line);
  line.End();
  if (column + (out.size() - start) + 1 <= kLineWidth) {  // +1 for a comma after it
    return;
  }
  out.resize(start);
  Members block(w, object, indent, false);
  write(block);
  block.End();
}

// The members of an empty container.
void NoMembers(Members&);

// [major, minor] at column.
void WriteVersion(Writer& w, std::uint8_t major, std::uint8_t minor, std::size_t indent,
                  std::size_t column);

}  // namespace ws::file::detail
