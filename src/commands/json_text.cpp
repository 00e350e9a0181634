/*
 * Turns a JSON tree into indented text by recursion, sending strings and keys through the file
 * layer's string writer and leaving numbers, booleans and null to the library.
 */
#include "commands/json_text.h"

#include <cstddef>

#include "wsfile/wsfile.h"

namespace ws::cmd {

namespace {

using Json = nlohmann::ordered_json;

void Write(std::string& out, const Json& json, std::size_t depth) {
  constexpr std::size_t kIndent = 2;
  if (json.is_string()) {
    file::AppendJsonString(out, json.get_ref<const std::string&>());
    return;
  }
  if (!json.is_structured()) {
    out += json.dump();
    return;
  }
  const bool object = json.is_object();
  // Handled apart, as the code below would put a blank line between the brackets.
  if (json.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  out += object ? "{\n" : "[\n";
  bool first = true;
  for (auto it = json.begin(); it != json.end(); ++it) {
    if (!first) {
      out += ",\n";
    }
    first = false;
    // depth is the container's own level: at depth 1 its members get four spaces and its closing
    // bracket two.
    out.append((depth + 1) * kIndent, ' ');
    if (object) {
      file::AppendJsonString(out, it.key());
      out += ": ";
    }
    Write(out, it.value(), depth + 1);
  }
  out += '\n';
  out.append(depth * kIndent, ' ');
  out += object ? '}' : ']';
}

}  // namespace

std::string IndentedJson(const Json& json) {
  std::string out;
  Write(out, json, 0);
  return out;
}

}  // namespace ws::cmd
