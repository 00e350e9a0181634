// The strict JSON reader of the workstation file: the library's own ordered
// tree of the text, refusing what the library would let pass (a key given
// twice in one object, a NUL byte, nesting past kMaxDepth).
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ws::file::detail {

// The parser's types; a refusal that shows a whole value shows it as the
// library writes it.
using Json = nlohmann::ordered_json;
using Object = Json::object_t;

inline constexpr std::size_t kMaxDepth = 16;

// The tree of text, members in the order of the text. A whole number past 64
// bits, which the parser reads as a fraction, is kept as binary holding its
// digits as written. Throws Refusal for text that is not such JSON: with its
// line and column ("line 3, column 7: syntax error ..."), or for a key given
// twice or a number no reading can hold, the key ("drives.F: given twice").
Json ReadJson(std::string_view text);

}  // namespace ws::file::detail
