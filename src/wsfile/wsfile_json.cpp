#include "wsfile/wsfile_json.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "wsfile/wsfile.h"
#include "wsfile/wsfile_key.h"

namespace ws::file::detail {

namespace {

// The file must not say one thing twice, so the builder watches every
// object's keys as they come (the library keeps the last of two equal keys
// silently), and it stops at kMaxDepth.
class StrictBuilder {
 public:
  explicit StrictBuilder(Json& root) : root_(root) {
    frames_.reserve(kMaxDepth);
    members_.resize(kMaxDepth);
    seen_.resize(kMaxDepth);
  }

  // The key of the value being read: every enclosing key and index.
  std::string Current() const {
    if (frames_.empty()) {
      return "top level";
    }
    const Frame& last = frames_.back();
    return last.object ? ChildText(PathBelow(), ShownKey(key_))
                       : ItemText(PathBelow(), last.container->size());
  }

  bool null() { return Add(nullptr), true; }
  bool boolean(bool value) { return Add(value), true; }
  bool number_integer(Json::number_integer_t value) { return Add(value), true; }
  bool number_unsigned(Json::number_unsigned_t value) { return Add(value), true; }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    if (text.find_first_of(".eE") == std::string::npos) {
      // A whole number past 64 bits, which the parser reads as a fraction:
      // kept as its digits, so that a refusal can show it.
      return Add(Json::binary(Json::binary_t::container_type(text.begin(), text.end()))), true;
    }
    return Add(value), true;
  }
  bool string(Json::string_t& value) { return Add(std::move(value)), true; }
  bool binary(Json::binary_t& value) { return Add(Json::binary(std::move(value))), true; }
  bool start_object(std::size_t) { return Open(true), true; }
  bool start_array(std::size_t) { return Open(false), true; }
  bool end_object() { return Close(), true; }
  bool end_array() { return Close(), true; }
  bool key(Json::string_t& key) {
    const std::size_t depth = frames_.size() - 1;
    const auto& members = members_[depth];
    bool repeated = false;
    if (members.size() < kScannedKeys) {
      repeated = std::any_of(members.begin(), members.end(),
                             [&](const auto& member) { return member.first == key; });
    } else {
      // A large object: its keys so far are looked up in a set instead.
      auto& seen = seen_[depth];
      if (seen.empty()) {
        for (const auto& member : members) {
          seen.insert(member.first);
        }
      }
      repeated = !seen.insert(key).second;
    }
    if (repeated) {
      Refuse(ChildText(PathBelow(), ShownKey(key)), "given twice");
    }
    key_ = std::move(key);
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  // An open container. An object's members are gathered apart, with keys
  // that can move, and moved in at its end: the library's object keeps its
  // keys const, so growing it would copy every member, subtrees included.
  struct Frame {
    Json* container;
    bool object;
  };

  void Add(Json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return;
    }
    const Frame& frame = frames_.back();
    if (frame.object) {
      members_[frames_.size() - 1].emplace_back(std::move(key_), std::move(value));
    } else {
      frame.container->get_ref<Json::array_t&>().push_back(std::move(value));
    }
  }

  // The value just added: the last member of the open object or array.
  Json* Last() {
    if (frames_.empty()) {
      return &root_;
    }
    const Frame& frame = frames_.back();
    if (frame.object) {
      return &members_[frames_.size() - 1].back().second;
    }
    return &frame.container->get_ref<Json::array_t&>().back();
  }

  void Open(bool object) {
    if (frames_.size() == kMaxDepth) {
      // CheckDepth refuses the text first, and says where.
      throw Refusal{"nested more than " + std::to_string(kMaxDepth) + " levels deep"};
    }
    Add(object ? Json::object() : Json::array());
    frames_.push_back({Last(), object});
  }

  void Close() {
    const Frame& frame = frames_.back();
    if (frame.object) {
      auto& members = members_[frames_.size() - 1];
      Object& target = frame.container->get_ref<Object&>();
      target.reserve(members.size());
      for (auto& member : members) {
        target.emplace_back(std::move(member.first), std::move(member.second));
      }
      members.clear();
      seen_[frames_.size() - 1].clear();
    }
    frames_.pop_back();
  }

  // The key of the innermost container, made of every enclosing key and
  // index.
  std::string PathBelow() const {
    std::string path;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& frame = frames_[i];
      path = frame.object ? ChildText(path, ShownKey(members_[i].back().first))
                          : ItemText(path, frame.container->size() - 1);
    }
    return path;
  }

  Json& root_;
  std::vector<Frame> frames_;
  // The objects of a file have a few keys each; past this many, an object's
  // keys are also kept in a set, so that no object costs the square of its
  // size.
  static constexpr std::size_t kScannedKeys = 16;

  std::vector<std::vector<std::pair<std::string, Json>>> members_;  // per open object
  std::vector<std::unordered_set<std::string>> seen_;  // per open object past kScannedKeys keys
  std::string key_;                                    // the key of the member being read
};

struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

Position PositionAt(std::string_view text, std::size_t offset) {
  Position at;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++at.column;  // columns count characters, not UTF-8 continuation bytes
    }
  }
  return at;
}

std::string At(std::string_view text, std::size_t offset) {
  Position at = PositionAt(text, offset);
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

// The parser keeps a stack per nesting level; deep nesting is refused
// before anything else in the text. The builder stops at the same depth,
// so that no text can make its stack grow without bound. This check counts
// exactly the parser's nesting on valid JSON, and the parser reads a value
// only once all before it was valid, so it can only refuse a text that the
// parser refuses too. It is run for those alone.
void CheckDepth(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) {
        Refuse(At(text, i), "nested more than " + std::to_string(kMaxDepth) + " levels deep");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
}

// nlohmann's messages read "[json.exception.parse_error.101] parse error at
// line 1, column 2: syntax error ..."; the reason is what follows the position.
// The reason may quote the text it stopped at, which need not be UTF-8: every
// byte outside printable ASCII is shown as \xNN.
std::string Reason(const std::string& what) {
  std::size_t column = what.find("column ");
  std::size_t colon = what.find(": ", column == std::string::npos ? 0 : column);
  std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
  std::string out;
  for (char c : reason) {
    auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte >= 0x7F ? "\\x" + Hex2(byte) : std::string(1, c);
  }
  return out;
}

// The library's lexer takes about 70 instructions a byte. The files drivemap
// writes use a small part of JSON, which this reader takes at a few a byte
// and hands to the builder as the same events in the same order: strings
// of UTF-8 with the short escapes and \u escapes, whole numbers of up to 18
// digits, the three literals, and white space between. It also reads the
// byte escapes of host paths (a lone \udc80 to \udcff), which the library
// refuses. On anything else (a fraction, a longer number, a text that is
// not UTF-8, a control character, any other lone surrogate, any syntax
// error) it gives up, and the text is read again by the library's parser,
// which then accepts or refuses it with its own message. No file that
// reaches the library is valid (every number of a valid file is a whole
// one of a few digits), so there the byte escapes only need to pass
// unnoticed for the refusal to name what is wrong.
class PlainReader {
 public:
  struct GiveUp {};

  PlainReader(std::string_view text, StrictBuilder& builder) : text_(text), builder_(builder) {}

  void Read() {
    Value();
    SkipSpace();
    if (at_ != text_.size()) {
      throw GiveUp{};
    }
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
        return;
      }
      ++at_;
    }
  }

  char Peek() {
    SkipSpace();
    if (at_ == text_.size()) {
      throw GiveUp{};
    }
    return text_[at_];
  }

  void Value() {
    switch (Peek()) {
      case '{':
        return ObjectValue();
      case '[':
        return ArrayValue();
      case '"': {
        Json::string_t value = String();
        builder_.string(value);
        return;
      }
      case 't':
        Literal("true");
        builder_.boolean(true);
        return;
      case 'f':
        Literal("false");
        builder_.boolean(false);
        return;
      case 'n':
        Literal("null");
        builder_.null();
        return;
      default:
        return Number();
    }
  }

  void ObjectValue() {
    ++at_;
    builder_.start_object(static_cast<std::size_t>(-1));
    if (Peek() == '}') {
      ++at_;
      builder_.end_object();
      return;
    }
    for (;;) {
      if (Peek() != '"') {
        throw GiveUp{};
      }
      Json::string_t key = String();
      builder_.key(key);
      if (Peek() != ':') {
        throw GiveUp{};
      }
      ++at_;
      Value();
      const char next = Peek();
      ++at_;
      if (next == '}') {
        builder_.end_object();
        return;
      }
      if (next != ',') {
        throw GiveUp{};
      }
    }
  }

  void ArrayValue() {
    ++at_;
    builder_.start_array(static_cast<std::size_t>(-1));
    if (Peek() == ']') {
      ++at_;
      builder_.end_array();
      return;
    }
    for (;;) {
      Value();
      const char next = Peek();
      ++at_;
      if (next == ']') {
        builder_.end_array();
        return;
      }
      if (next != ',') {
        throw GiveUp{};
      }
    }
  }

  // At the opening quote.
  Json::string_t String() {
    ++at_;
    Json::string_t value;
    for (;;) {
      std::size_t run = at_;
      while (run < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7F) {
          break;
        }
        ++run;
      }
      value.append(text_.data() + at_, run - at_);
      at_ = run;
      if (at_ + 1 >= text_.size()) {
        throw GiveUp{};
      }
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return value;
      }
      if (static_cast<unsigned char>(c) >= 0x7F) {
        // UTF-8, checked as the library checks it; DEL as it is.
        const std::size_t length = Utf8SequenceAt(text_, at_);
        if (length == 0) {
          throw GiveUp{};
        }
        value.append(text_.data() + at_, length);
        at_ += length;
        continue;
      }
      if (c != '\\') {
        throw GiveUp{};
      }
      if (text_[at_ + 1] == 'u') {
        Escaped(value);
        continue;
      }
      const char escaped = JsonShortEscape(text_[at_ + 1]);
      if (escaped == 0) {
        throw GiveUp{};
      }
      value.push_back(escaped);
      at_ += 2;
    }
  }

  // The four hexadecimal digits of a \u escape at text_[at], or -1.
  long Unit(std::size_t at) const {
    if (at + 6 > text_.size() || text_[at] != '\\' || text_[at + 1] != 'u') {
      return -1;
    }
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const char c = text_[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) {
        return -1;
      }
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // A \u escape at at_, or a pair of them, as the library reads it, with
  // one more: a lone U+DC80 to U+DCFF is a host path's byte escape, kept in
  // its UTF-8 form. Any other lone surrogate is left to the library.
  void Escaped(Json::string_t& value) {
    long code = Unit(at_);
    if (code < 0) {
      throw GiveUp{};
    }
    at_ += 6;
    if (code >= 0xD800 && code <= 0xDBFF) {
      const long low = Unit(at_);
      if (low < 0xDC00 || low > 0xDFFF) {
        throw GiveUp{};
      }
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      at_ += 6;
    } else if (code >= 0xDC00 && code <= 0xDFFF && (code < 0xDC80 || code > 0xDCFF)) {
      throw GiveUp{};
    }
    const auto unit = static_cast<unsigned long>(code);
    if (unit < 0x80) {
      value += static_cast<char>(unit);
    } else if (unit < 0x800) {
      value += static_cast<char>(0xC0 | (unit >> 6));
      value += static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit < 0x10000) {
      value += static_cast<char>(0xE0 | (unit >> 12));
      value += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      value += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      value += static_cast<char>(0xF0 | (unit >> 18));
      value += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
      value += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      value += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }

  void Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) {
      throw GiveUp{};
    }
    at_ += word.size();
  }

  // A whole number: the library gives a negative one (and -0) as signed, any
  // other as unsigned.
  void Number() {
    const bool negative = text_[at_] == '-';
    std::size_t end = at_ + (negative ? 1 : 0);
    const std::size_t first = end;
    std::uint64_t value = 0;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text_[end] - '0');
      ++end;
    }
    const std::size_t digits = end - first;
    if (digits == 0 || digits > 18 || (digits > 1 && text_[first] == '0')) {
      throw GiveUp{};
    }
    if (end < text_.size() && (text_[end] == '.' || text_[end] == 'e' || text_[end] == 'E')) {
      throw GiveUp{};
    }
    at_ = end;
    if (negative) {
      builder_.number_integer(-static_cast<Json::number_integer_t>(value));
    } else {
      builder_.number_unsigned(value);
    }
  }

  std::string_view text_;
  StrictBuilder& builder_;
  std::size_t at_ = 0;
};

// text with each lone \udc80 to \udcff written \u0080 to \u00ff, of the
// same length, so that the library refuses the text for what is wrong in it.
std::string WithoutByteEscapes(std::string_view text) {
  std::string out(text);
  bool afterHigh = false;  // the escape before was a high surrogate's
  for (std::size_t i = 0; i + 5 < out.size(); ++i) {
    if (out[i] != '\\') {
      afterHigh = false;
      continue;
    }
    const char next = out[i + 1];
    if (next != 'u') {
      afterHigh = false;
      ++i;  // the escaped character, which may be a backslash
      continue;
    }
    const char a = static_cast<char>(out[i + 2] | 0x20);
    const char b = static_cast<char>(out[i + 3] | 0x20);
    const char c = static_cast<char>(out[i + 4] | 0x20);
    const bool high = a == 'd' && (b == '8' || b == '9' || b == 'a' || b == 'b');
    if (!afterHigh && a == 'd' && b == 'c' && (c == '8' || c == '9' || (c >= 'a' && c <= 'f'))) {
      out[i + 2] = '0';
      out[i + 3] = '0';
    }
    afterHigh = high;
    i += 5;
  }
  return out;
}

}  // namespace

Json ReadJson(std::string_view text) {
  // The parser takes a NUL byte for the end of the text and would drop
  // whatever follows it.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    Refuse(At(text, nul), "the text cannot hold character U+0000 (a NUL byte)");
  }
  {
    Json plain;
    StrictBuilder builder(plain);
    try {
      PlainReader(text, builder).Read();
      return plain;
    } catch (...) {
      // Read again below, refusals and all.
    }
  }
  const std::string library = WithoutByteEscapes(text);
  Json root;
  StrictBuilder builder(root);
  try {
    try {
      Json::sax_parse(library.begin(), library.end(), &builder);
    } catch (...) {
      CheckDepth(text);  // its refusal comes first
      throw;
    }
  } catch (const Json::parse_error& e) {
    Refuse(At(text, e.byte == 0 ? 0 : e.byte - 1), Reason(e.what()));
  } catch (const Json::out_of_range& e) {
    // A number too large for any reading: the parser says which, not where.
    const std::string what = e.what();
    const std::size_t prefix = what.find("] ");
    Refuse(builder.Current(), prefix == std::string::npos ? what : what.substr(prefix + 2));
  }
  return root;
}

}  // namespace ws::file::detail
