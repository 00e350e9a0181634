// The checks' own look-ups (the first earlier twin, servers by name), and
// the checks of a large workstation: each refuses the first fault that a
// walk over every earlier item would find, wherever the twins stand.
#include "wsfile/wsfile_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "wsfile/default.h"
#include "wsfile/validate.h"
#include "wsfile/wsfile.h"

namespace ws::file::detail {
namespace {

// Tries every pair and triple of the names, so the order is checked as a strict weak one, which
// sorting by it relies on. The list holds characters that differ by the same 0x20 as a letter's
// two cases, such as [ and {, @ and `, \xC9 and \xE9. The test does not say which of these are
// equal, only that both functions agree about them.
TEST(CheckLookupTest, LessIgnoringCaseMakesEqualIgnoringCaseNamesEquivalent) {
  const std::vector<std::string> names = {"",   "A",  "a",    "B",    "AB",    "Ab",   "aB",
                                          "BA", "A_", "a_",   "[",    "{",     "`",    "@",
                                          "ZZ", "zz", "\xE9", "\xC9", "A\xE9", "a\xC9"};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      SCOPED_TRACE(a + " / " + b);
      // Two names count as equivalent when neither sorts before the other. With a and b the same
      // name, this also fails if a name sorts before itself.
      const bool equivalent = !LessIgnoringCase(a, b) && !LessIgnoringCase(b, a);
      EXPECT_EQ(equivalent, EqualIgnoringCase(a, b));
      EXPECT_FALSE(LessIgnoringCase(a, b) && LessIgnoringCase(b, a));
      // The order must carry over: a before b and b before c puts a before c.
      for (const std::string& c : names) {
        if (LessIgnoringCase(a, b) && LessIgnoringCase(b, c)) {
          EXPECT_TRUE(LessIgnoringCase(a, c)) << c;
        }
      }
    }
  }
}

// FirstEarlierHashed on keys, with the hash key * spread (0: one for all).
std::vector<std::size_t> Hashed(const std::vector<int>& keys, std::size_t spread) {
  std::vector<std::size_t> first;
  std::vector<std::size_t> slots;
  // The answers come back through first. A spread of 0 gives every key the hash 0, so only the
  // equality callback can then tell the keys apart.
  FirstEarlierHashed(
      keys.size(), [&](std::size_t i) { return static_cast<std::size_t>(keys[i]) * spread; },
      [&](std::size_t a, std::size_t b) { return keys[a] == keys[b]; }, first, slots);
  return first;
}

TEST(CheckLookupTest, FirstEarlierFindsTheFirstTwinBeforeEachItem) {
  const std::size_t none = kNoEarlier;
  struct Case {
    std::vector<int> keys;
    std::vector<std::size_t> first;
  };
  // Each expected list holds, per item, the index of the first equal item before it. In 3, 1, 3,
  // 1, 2, 3 the last item gets 0 and not the nearer 2; in 2, 1, 1, 2, 1 the last gets 1.
  const Case cases[] = {
      {{}, {}},
      {{7}, {none}},
      {{1, 2, 3}, {none, none, none}},
      {{5, 5, 5, 5}, {none, 0, 0, 0}},
      {{3, 1, 3, 1, 2, 3}, {none, none, 0, 1, none, 0}},
      {{9, 8, 7, 6, 5, 9, 8, 7, 6, 5}, {none, none, none, none, none, 0, 1, 2, 3, 4}},
      {{2, 1, 1, 2, 1}, {none, none, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    const std::vector<std::size_t> first = FirstEarlier(
        c.keys.size(), [&](std::size_t a, std::size_t b) { return c.keys[a] < c.keys[b]; });
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(Hashed(c.keys, 1), c.first);
    EXPECT_EQ(Hashed(c.keys, 0), c.first);  // every key in one chain
  }
  // A long list against the walk over every earlier item.
  std::vector<int> keys;
  // 1009 is prime and does not divide 7919, so the first 1009 keys all differ and the run then
  // repeats. Item 2018 has the key of items 0 and 1009 and must be given 0. The largest product,
  // 2999 * 7919, still fits in an int.
  for (int i = 0; i < 3000; ++i) {
    keys.push_back((i * 7919) % 1009);
  }
  const std::vector<std::size_t> first =
      FirstEarlier(keys.size(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::size_t walk = none;
    // Stops at the first match, so walk keeps the lowest index.
    for (std::size_t j = 0; j < i && walk == none; ++j) {
      walk = keys[j] == keys[i] ? j : none;
    }
    ASSERT_EQ(first[i], walk) << i;
  }
  // By now first has been proved against the walk, so it can serve as the expected value for both
  // hashed runs.
  EXPECT_EQ(Hashed(keys, 1), first);
  EXPECT_EQ(Hashed(keys, 0), first);
}

TEST(CheckLookupTest, ServerNamesFindsTheFirstServerWrittenAsTheName) {
  std::vector<Server> servers(5);
  const char* names[] = {"SRV", "OTHER", "srv", "SRV2", "OTHER"};
  for (std::size_t i = 0; i < servers.size(); ++i) {
    servers[i].name = names[i];
  }
  // Built once the names are filled in. The cases compare addresses, so Written must return
  // pointers into this very vector, which must not grow while they are in use.
  const ServerNames lookup(servers);
  struct Case {
    const char* name;
    const Server* server;
  };
  // OTHER stands at 1 and 4 and must give 1. SR and SRV22 make sure that neither a part of a name
  // nor a longer one matches.
  const Case cases[] = {
      {"SRV", &servers[0]}, {"OTHER", &servers[1]}, {"SRV2", &servers[3]},
      {"srv", nullptr},  // the first in any case is SRV, written otherwise
      {"Srv2", nullptr},    {"NONE", nullptr},      {"", nullptr},
      {"SR", nullptr},      {"SRV22", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lookup.Written(c.name), c.server);
  }
  EXPECT_EQ(ServerNames(std::vector<Server>{}).Written("SRV"), nullptr);
  // Names equal ignoring case hash alike; others need not.
  for (const char* name : {"", "SRV", "OBJECT12_X"}) {
    std::string lower = name;
    for (char& c : lower) {
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    EXPECT_EQ(NameHash(name, true), NameHash(lower, true)) << name;
  }
  // With false the case counts, and this pair is expected to hash apart.
  EXPECT_NE(NameHash("SRV", false), NameHash("srv", false));
}

// The default workstation with 64 servers of 64 volumes and binderies of
// 255 objects (every server by name, the rest by address), the second
// connection holding 255 handles.
State Large() {
  State state = DefaultState();
  // The kind in the first byte keeps servers (1) and other bindery objects (2) from sharing an
  // address. n stays below 256, so the cast to one byte loses nothing.
  auto address = [](std::size_t kind, std::size_t n) {
    NetAddress a{};
    a[0] = static_cast<std::uint8_t>(kind);
    a[1] = static_cast<std::uint8_t>(n);
    return a;
  };
  // Added servers are named after their index, so the cases below can rely on servers[5] being S5.
  // The list must be complete before the next loop, which copies every server into each bindery.
  while (state.servers.size() < 64) {
    const std::size_t n = state.servers.size();
    state.servers.push_back(Server{.name = "S" + std::to_string(n), .address = address(1, n)});
  }
  for (Server& server : state.servers) {
    while (server.volumes.size() < 64) {
      server.volumes.push_back(
          Volume{.name = "V" + std::to_string(server.volumes.size()), .folder = "v"});
    }
    server.bindery.clear();
    // Entry i of every bindery stands for server i; renameServer depends on this.
    for (const Server& named : state.servers) {
      server.bindery.push_back({.name = named.name, .address = named.address, .byName = true});
    }
    // Fills entries 64 to 254, again named by index, from O64 to O254.
    while (server.bindery.size() < 255) {
      const std::size_t n = server.bindery.size();
      server.bindery.push_back({.name = "O" + std::to_string(n), .address = address(2, n)});
    }
  }
  Connection& second = state.connections.at(1);
  second.handles.clear();
  // Handle n lands at index n - 1. The first 26 are permanent and take the letters A to Z, so
  // handle 17 keeps drive Q. The counter is an int because a one-byte one could never pass 255 and
  // end the loop.
  for (int n = 1; n <= 255; ++n) {
    second.handles.push_back(
        Handle{.number = static_cast<std::uint8_t>(n),
               .directory = "SYS:",
               .kind = n <= 26 ? HandleKind::kPermanent : HandleKind::kTemporary,
               .drive = n <= 26 ? static_cast<char>('A' + n - 1) : '\0'});
  }
  return state;
}

TEST(CheckLargeTest, ReportsTheFirstFaultWhereverTheTwinsStand) {
  struct Case {
    const char* name;
    std::function<void(State&)> edit;
    std::string message;
  };
  // Renames the server and its entry in every bindery, so that no bindery is left naming a server
  // that is gone. A repeated name thus repeats in the binderies too, yet the fault expected is the
  // one in the server list.
  auto renameServer = [](State& s, std::size_t i, const std::string& name) {
    for (Server& server : s.servers) {
      server.bindery[i].name = name;
    }
    s.servers[i].name = name;
  };
  const Case cases[] = {
      {"sound", [](State&) {}, "(accepted)"},
      {"name twice, far apart", [&](State& s) { renameServer(s, 63, "S5"); },
       "servers[63].name: server S5 is given twice"},
      {"two servers repeated: the first in the list",
       [&](State& s) {
         // The edits are made from the back, and S1 stands before S3, yet server 40 is reported:
         // the place of the repeating item decides, not that of its twin.
         renameServer(s, 50, "S1");
         renameServer(s, 40, "S3");
       },
       "servers[40].name: server S3 is given twice"},
      {"an earlier address before a later name",
       [&](State& s) {
         // Server 45 clashes with server 20 by name and with server 7 by address. A walk from the
         // front meets server 7 first, so the address is reported.
         renameServer(s, 45, "S20");
         s.servers[45].address = s.servers[7].address;
       },
       "servers[45].address: server S7 has the same address"},
      {"an earlier name before a later address",
       [&](State& s) {
         renameServer(s, 45, "S7");
         s.servers[45].address = s.servers[20].address;
       },
       "servers[45].name: server S7 is given twice"},
      {"name and address of one server: the name",
       [&](State& s) {
         // Both clashes are with server 9, so the place cannot decide; the name is compared before
         // the address.
         renameServer(s, 30, "S9");
         s.servers[30].address = s.servers[9].address;
       },
       "servers[30].name: server S9 is given twice"},
      {"address of the first server, three times",
       [&](State& s) {
         s.servers[33].address = s.servers[0].address;
         s.servers[60].address = s.servers[0].address;
       },
       "servers[33].address: server SRV has the same address"},
      {"a bad name before a later twin",
       [&](State& s) {
         s.servers[20].name = "S 20";
         renameServer(s, 21, "S2");
       },
       "servers[20].name: character ' ' cannot be part of a name"},
      {"a twin before a later bad name",
       [&](State& s) {
         renameServer(s, 21, "S2");
         s.servers[22].name = "s22";
       },
       "servers[21].name: server S2 is given twice"},
      {"volume twice", [&](State& s) { s.servers[62].volumes[60].name = "V3"; },
       "servers[62].volumes[60].name: volume V3 is given twice"},
      {"volume twice in two servers: the earlier server",
       [&](State& s) {
         // Server 10 comes first although its repeat stands at volume 63 and that of server 40 at
         // volume 2.
         s.servers[10].volumes[63].name = "V62";
         s.servers[40].volumes[2].name = "V1";
       },
       "servers[10].volumes[63].name: volume V62 is given twice"},
      {"volume twice before a later empty folder",
       [&](State& s) {
         s.servers[12].volumes[40].name = "V20";
         s.servers[12].volumes[41].folder.clear();
       },
       "servers[12].volumes[40].name: volume V20 is given twice"},
      {"bindery object twice", [&](State& s) { s.servers[62].bindery[254].name = "O100"; },
       "servers[62].bindery[254]: O100 is listed twice"},
      {"bindery object naming a server's name",
       [&](State& s) { s.servers[5].bindery[200].name = "S50"; },
       "servers[5].bindery[200]: S50 is listed twice"},
      {"bindery: the first of two repeats",
       [&](State& s) {
         // Server 2 is reported for its very last entry, ahead of both repeats in server 3.
         s.servers[3].bindery[250].name = "O70";
         s.servers[3].bindery[180].name = "O200";
         s.servers[2].bindery[254].name = "O64";
       },
       "servers[2].bindery[254]: O64 is listed twice"},
      {"bindery: a server that is not there, before a repeat",
       [&](State& s) {
         // Entry 40 is still byName and so needs a server called NONE. Entry 41 drops byName, so
         // its only fault is sharing the name O64 with entry 64.
         s.servers[7].bindery[40].name = "NONE";
         s.servers[7].bindery[41].name = "O64";
         s.servers[7].bindery[41].byName = false;
       },
       "servers[7].bindery[40]: no server NONE in servers; give { \"name\": ..., \"address\": "
       "... } for it"},
      {"bindery: the address of a named server",
       [&](State& s) { s.servers[63].bindery[63].address = s.servers[62].address; },
       "servers[63].bindery[63]: the address differs from that of server S63"},
      {"handle number twice", [](State& s) { s.connections[1].handles[200].number = 150; },
       "connections[1].handles[200].number: handle 150 is given twice"},
      {"permanent handle for a letter kept before",
       [](State& s) {
         // The letter counts only for a permanent handle, so the kind is changed along with it;
         // index 240 holds a temporary one at first.
         Handle& h = s.connections[1].handles[240];
         h.kind = HandleKind::kPermanent;
         h.drive = 'Q';
       },
       "connections[1].handles[240].drive: connection 2 already keeps permanent handle 17 for "
       "drive Q"},
      {"number twice after the letter twice",
       [](State& s) {
         // Drive C belongs to handle 3 at index 2 and number 100 to index 99, so the walk meets
         // the letter's twin first.
         Handle& h = s.connections[1].handles[240];
         h.kind = HandleKind::kPermanent;
         h.drive = 'C';
         h.number = 100;
       },
       "connections[1].handles[240].drive: connection 2 already keeps permanent handle 3 for "
       "drive C"},
      {"letter twice after the number twice",
       [](State& s) {
         // The other way round: number 5 is at index 4, while drive X is kept by handle 24 at
         // index 23.
         Handle& h = s.connections[1].handles[240];
         h.kind = HandleKind::kPermanent;
         h.drive = 'X';
         h.number = 5;
       },
       "connections[1].handles[240].number: handle 5 is given twice"},
      {"number and letter of one handle: the number",
       [](State& s) {
         Handle& h = s.connections[1].handles[240];
         h.kind = HandleKind::kPermanent;
         h.drive = 'D';
         h.number = 4;
       },
       "connections[1].handles[240].number: handle 4 is given twice"},
      {"a letter twice on temporary handles is no fault",
       [](State& s) {
         // D is also the letter of permanent handle 4, so temporary handles clash neither with
         // each other nor with a permanent one.
         s.connections[1].handles[240].drive = 'D';
         s.connections[1].handles[241].drive = 'D';
       },
       "(accepted)"},
      {"handle on a volume the server lacks",
       [](State& s) { s.connections[1].handles[250].directory = "V70:X"; },
       "connections[1].handles[250].directory: server SRV2 has no volume V70"},
  };
  // A save checks its state against the one it replaces, which passed:
  // what it leaves unchecked there passes again.
  const State accepted = Large();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits a fresh state, so that no fault carries over into the next one.
    State state = Large();
    c.edit(state);
    Status valid = ValidateState(state);
    EXPECT_EQ(valid.ok() ? "(accepted)" : valid.message(), c.message);
    Status changed = ValidateState(state, accepted);
    EXPECT_EQ(changed.ok() ? "(accepted)" : changed.message(), c.message);
  }
}

// The reader refers to servers the same way: a large file reads back as the
// state it was written from.
TEST(CheckLargeTest, LargeFileReadsBack) {
  const State state = Large();
  ASSERT_TRUE(ValidateState(state).ok()) << ValidateState(state).message();
  Result<State> read = ParseWorkstation(FormatWorkstation(state), "/base");
  ASSERT_TRUE(read.ok()) << read.message();
  // Reading gives the loaded form for the base folder, so the written state is brought into that
  // form, with the same base, before the two are compared.
  State expected = state;
  ToLoadedForm(expected, "/base");
  EXPECT_EQ(read.value(), expected);
}

}  // namespace
}  // namespace ws::file::detail
