#include "wsfile/wsfile_json.h"

#include <string>
#include <utility>
#include <vector>

#include "wsfile/wsfile_key.h"

namespace ws::wsfile {

namespace {

// The file must not say one thing twice, so the builder watches every
// object's keys as they come (the library keeps the last of two equal keys
// silently), and it stops at kMaxDepth.
class StrictBuilder {
 public:
  explicit StrictBuilder(Json& root) : root_(root) {
    frames_.reserve(kMaxDepth);
    members_.resize(kMaxDepth);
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
    auto& members = members_[frames_.size() - 1];
    for (const auto& member : members) {
      if (member.first == key) {
        Refuse(ChildText(PathBelow(), ShownKey(key)), "given twice");
      }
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
  std::vector<std::vector<std::pair<std::string, Json>>> members_;  // per open object
  std::string key_;  // the key of the member being read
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

}  // namespace

Json ReadJson(std::string_view text) {
  // The parser takes a NUL byte for the end of the text and would drop
  // whatever follows it.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    Refuse(At(text, nul), "the text cannot hold character U+0000 (a NUL byte)");
  }
  Json root;
  StrictBuilder builder(root);
  try {
    try {
      Json::sax_parse(text.begin(), text.end(), &builder);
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

}  // namespace ws::wsfile
