// The quick way in: the writer's own text read straight into its state,
// everything else left to the strict reader.
#include "wsfile/wsfile_written.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/model.h"
#include "wsfile/default.h"
#include "wsfile/wsfile.h"

namespace ws::file::detail {
namespace {

// The default workstation with a server whose bindery mixes names and
// addresses, a fake root, a temporary handle and escapes in its strings.
State Mixed() {
  State state = DefaultState();
  state.environment.push_back("TAB=a\tb\\c\"d/");
  Server extra{.name = "THIRD", .address = {0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 1}};
  extra.volumes = {{.name = "DATA", .folder = "/srv/data"}};
  extra.bindery = {{.name = "SRV", .address = state.servers[0].address, .byName = true},
                   {.name = "FAR", .address = {0xAB, 0xCD}}};
  extra.binderyLocked = true;
  state.servers.push_back(extra);
  state.connections[1].handles.push_back(
      {.number = 7, .directory = "SYS:PUBLIC", .kind = HandleKind::kTemporary, .drive = 'H'});
  state.drives['H' - 'A'] = {
      .status = kStatusTemporary, .connection = 2, .handle = 7, .fakeRoot = "SYS:PUBLIC"};
  state.searchDriveVector = {7};
  return state;
}

TEST(WrittenTextTest, TheWritersTextReadsAsItsState) {
  State large = DefaultState();
  for (int s = 0; s < 40; ++s) {
    Server server{.name = "S" + std::to_string(s), .address = {1, static_cast<std::uint8_t>(s)}};
    for (int v = 0; v < 30; ++v) {
      server.volumes.push_back({.name = "V" + std::to_string(v), .folder = "f"});
    }
    for (int b = 0; b < 200; ++b) {
      server.bindery.push_back(
          {.name = "O" + std::to_string(b), .address = {2, static_cast<std::uint8_t>(b)}});
    }
    large.servers.push_back(server);
  }
  for (const State& state : {DefaultState(), EmptyState(), Mixed(), large}) {
    const std::string text = FormatWorkstation(state);
    State read;
    ASSERT_TRUE(ReadWrittenText(text, {}, read)) << text;
    State expected = state;
    ToLoadedForm(expected, {});
    EXPECT_EQ(read, expected);
    Result<State> strictly = ParseStrictly(text, {});
    ASSERT_TRUE(strictly.ok()) << strictly.message();
    EXPECT_EQ(strictly.value(), expected);
  }
}

// Any other text goes to the strict reader, which reads or refuses it as it
// always has.
TEST(WrittenTextTest, AnyOtherTextIsLeftToTheStrictReader) {
  const std::string text = FormatWorkstation(Mixed());
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string copy = text;
    const std::size_t at = copy.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? copy : copy.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    std::string message;  // "(accepted)" when the strict reader reads it
  };
  const Case cases[] = {
      {edited("\"dos\": {", "\"dos\":  {"), "(accepted)"},  // another layout
      {edited("\"format\": \"drivemap-workstation/1\",\n",
              "\"format\": \"drivemap-workstation/1\", \"dos\": { \"version\": [5, 0], "
              "\"defaultDrive\": \"C\", \"localDrives\": 3 },\n"),
       "dos: given twice"},
      {edited("\"localDrives\": 3", "\"localDrives\": 03"),
       "line 6, column 21: syntax error while parsing object - unexpected number literal; "
       "expected '}'"},
      {edited("\"localDrives\": 3", "\"localDrives\": 300"),
       "dos.localDrives: expected a whole number from 0 to 26, got 300"},
      {edited("\"localDrives\": 3", "\"localDrives\": 3, \"extra\": 1"), "dos.extra: unknown key"},
      {edited("0000000C000000000001", "0000000c000000000001"), "(accepted)"},
      {edited("\"THIRD\"", "\"TH\\u0049RD\""), "(accepted)"},
      {edited("\"name\": \"THIRD\"", "\"name\": \"SRV\""),
       "servers[2].name: server SRV is given twice"},
      {text + "x",
       "line 83, column 1: syntax error while parsing value - invalid literal; last read: "
       "'\"binderyLocked\": true<U+000A>    }<U+000A>  ]<U+000A>}<U+000A>x'; expected end of "
       "input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    State read;
    EXPECT_FALSE(ReadWrittenText(c.text, {}, read));
    Result<State> parsed = ParseWorkstation(c.text, {});
    EXPECT_EQ(parsed.ok() ? "(accepted)" : parsed.message(), c.message);
    Result<State> strictly = ParseStrictly(c.text, {});
    EXPECT_EQ(strictly.ok() ? "(accepted)" : strictly.message(), c.message);
    if (parsed.ok() && strictly.ok()) {
      EXPECT_EQ(parsed.value(), strictly.value());
    }
  }
  // A host folder past ASCII is the strict reader's: UTF-8, a byte escape,
  // the earlier form of one code point a byte.
  const struct {
    std::string folder;
    std::string bytes;
  } folders[] = {
      {"/srv/d\xC3\xA9ta", "/srv/d\xC3\xA9ta"},
      {"/srv/d\\udce9ta", "/srv/d\xE9ta"},
      {"/srv/d\xC3\x83\xC2\xA9ta", "/srv/d\xC3\xA9ta"},
  };
  for (const auto& f : folders) {
    const std::string folderText = edited("/srv/data", f.folder);
    State read;
    EXPECT_FALSE(ReadWrittenText(folderText, {}, read));
    Result<State> parsed = ParseWorkstation(folderText, {});
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed.value().servers[2].volumes[0].folder, f.bytes);
  }
  // Every text cut short.
  for (std::size_t length = 0; length < text.size(); ++length) {
    State read;
    EXPECT_FALSE(ReadWrittenText(text.substr(0, length), {}, read)) << length;
  }
}

// The servers' text from the value of "servers" to the end, as the writer
// writes it for state.
std::string ServersText(const State& state) {
  std::size_t at = 0;
  const std::string text = FormatWithServers(state, 0, &at, {});
  return text.substr(at);
}

// The servers as the laid-out reading gives them: entries by name without
// an address.
std::vector<Server> WithoutNamedAddresses(std::vector<Server> servers) {
  for (Server& server : servers) {
    for (BinderyObject& object : server.bindery) {
      if (object.byName) {
        object.address = {};
      }
    }
  }
  return servers;
}

// A server whose bindery holds count names alone of length letters each.
Server NamesAlone(std::size_t count, std::size_t length) {
  Server server{.name = "NAMES", .address = {3}};
  for (std::size_t i = 0; i < count; ++i) {
    server.bindery.push_back(
        {.name = std::string(length, static_cast<char>('A' + i)), .byName = true});
  }
  return server;
}

// Every layout the writer gives servers of plain strings is read as laid
// out, the one-line and one-a-line forms of a bindery of names on either
// side of the line's width.
TEST(WrittenTextTest, TheWritersServersAreReadAsLaidOut) {
  // "      \"bindery\": " is 17 columns; a line of n names of length k is
  // n * (k + 4) long, and fits with its comma up to 100.
  State edges = EmptyState();
  edges.servers = {NamesAlone(0, 1), NamesAlone(1, 1), NamesAlone(2, 37), NamesAlone(1, 79),
                   NamesAlone(3, 47)};
  for (std::size_t s = 0; s < edges.servers.size(); ++s) {
    edges.servers[s].name += std::to_string(s);
    edges.servers[s].address[9] = static_cast<std::uint8_t>(s);
  }
  // A volume's line of 29 columns and its folder's, from column 8.
  edges.servers[2].volumes = {{.name = "V", .folder = std::string(62, 'f')}};
  for (const State& state : {DefaultState(), EmptyState(), Mixed(), edges}) {
    const std::string text = ServersText(state);
    std::vector<Server> read;
    ASSERT_TRUE(ReadLaidOutServers(text, read)) << text;
    EXPECT_EQ(read, WithoutNamedAddresses(state.servers));
  }
  const std::string edgesText = ServersText(edges);
  // The line of 100 columns and the one of 101.
  EXPECT_NE(edgesText.find("\"bindery\": [\"" + std::string(37, 'A') + "\", \""),
            std::string::npos);
  EXPECT_NE(edgesText.find("\"bindery\": [\n        \"" + std::string(79, 'A')), std::string::npos);
  EXPECT_NE(edgesText.find("{ \"name\": \"V\""), std::string::npos);
}

// What the laid-out reading takes is the writer's text for what it read;
// anything else, even where the writer would write it (a line too long for
// a volume), is read and proved by its format, or left to the strict reader.
TEST(WrittenTextTest, ServersLaidOutOtherwiseAreReadTheLongWay) {
  State base = Mixed();
  base.servers[2].bindery.pop_back();  // names alone, on one line
  const std::string text = FormatWorkstation(base);
  const std::size_t servers = text.find("\"servers\": ") + 11;
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string copy = text;
    const std::size_t at = copy.find(from, servers);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? copy : copy.replace(at, from.size(), to);
  };
  const std::string named = "\"bindery\": [\"SRV\"]";
  const std::string cases[] = {
      edited("\"version\": [3, 11]", "\"version\": [3,11]"),
      edited("\"version\": [3, 11]", "\"version\": [03, 11]"),
      edited("\"version\": [3, 11]", "\"version\": [3, 11.0]"),
      edited("\"THIRD\"", "\"TH\\u0049RD\""),
      edited("0000000C000000000001", "0000000c000000000001"),
      edited(named, "\"bindery\": [\n        \"SRV\"\n      ]"),  // fits on one line
      edited(named, "\"bindery\": [\"SRV\" ]"),
      edited("\"binderyLocked\": false", "\"binderyLocked\": 0"),
      edited("{ \"name\": \"SYS\", \"folder\"", "{\"name\": \"SYS\", \"folder\""),
      edited("\"name\": \"SYS\", \"folder\": \"",
             "\"folder\": \"x\", \"name\": \"SYS\", \"f\": \""),
      edited("      \"binderyLocked\"", "       \"binderyLocked\""),
      text.substr(0, text.size() - 1),
      text + "\n",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(servers));
    std::vector<Server> read;
    EXPECT_FALSE(ReadLaidOutServers(std::string_view(c).substr(servers), read));
    Result<State> parsed = ParseWorkstation(c, {});
    Result<State> strictly = ParseStrictly(c, {});
    ASSERT_EQ(parsed.ok(), strictly.ok());
    EXPECT_EQ(
        parsed.ok() ? parsed.value() == strictly.value() : parsed.message() == strictly.message(),
        true);
  }
  // A volume too long for its line has a line for each member: read the
  // long way, and still taken as the writer's text.
  State longFolder = Mixed();
  longFolder.servers[2].volumes[0].folder = std::string(63, 'f');
  const std::string longText = FormatWorkstation(longFolder);
  std::vector<Server> read;
  EXPECT_FALSE(ReadLaidOutServers(ServersText(longFolder), read));
  State quick;
  std::size_t at = 0;
  ASSERT_TRUE(ReadWrittenText(longText, {}, quick, &at));
  EXPECT_EQ(longText.substr(at), ServersText(longFolder));
}

}  // namespace
}  // namespace ws::file::detail
