// The servers section: servers, their volumes and binderies.
#include "wsfile/wsfile_sections.h"

#include <algorithm>
#include <string>
#include <vector>

#include "state/names.h"
#include "wsfile/wsfile_check.h"
#include "wsfile/wsfile_key.h"
#include "wsfile/wsfile_values.h"

namespace ws::file::detail {

namespace {

// base is the state's base folder, handed down from ReadServers for ReadFolder to use. Whether
// names repeat is left to CheckServers.
Volume ReadVolume(const Json& j, const Key& key, const std::filesystem::path& base) {
  Fields fields(j, key, {"name", "folder"});
  Volume volume;
  ReadText(fields.Need("name"), fields.At("name"), volume.name);
  ReadFolder(fields.Need("folder"), fields.At("folder"), base, volume.folder);
  return volume;
}

// Reads either form of an entry: a plain string such as "A" refers to a server of this file, an
// object carries its own address.
BinderyObject ReadBinderyObject(const Json& j, const Key& key) {
  BinderyObject object;
  if (j.is_string()) {
    ReadText(j, key, object.name);
    // The address isn't known yet; ReadServers fills it in once the whole list has been read.
    object.byName = true;
  } else if (j.is_object()) {
    Fields named(j, key, {"name", "address"});
    ReadText(named.Need("name"), named.At("name"), object.name);
    object.address = Address(named.Need("address"), named.At("address"));
  } else {
    Expected(key, "a server's name or an object with name and address", j);
  }
  return object;
}

// The keys fetched with Find are optional: when one is absent, the member keeps the value a new
// Server starts with.
Server ReadServer(const Json& j, const Key& key, const std::filesystem::path& base) {
  Fields fields(j, key, {"name", "address", "version", "volumes", "bindery", "binderyLocked"});
  Server server;
  ReadText(fields.Need("name"), fields.At("name"), server.name);
  server.address = Address(fields.Need("address"), fields.At("address"));
  if (const Json* version = fields.Find("version")) {
    Version(*version, fields.At("version"), server.versionMajor, server.versionMinor);
  }
  if (const Json* volumes = fields.Find("volumes")) {
    ReadList(*volumes, fields.At("volumes"), kMaxVolumes, "volumes", server.volumes,
             [&](const Json& item, const Key& itemKey) { return ReadVolume(item, itemKey, base); });
  }
  if (const Json* bindery = fields.Find("bindery")) {
    ReadList(*bindery, fields.At("bindery"), kMaxBindery, "objects", server.bindery,
             ReadBinderyObject);
  }
  if (const Json* locked = fields.Find("binderyLocked")) {
    server.binderyLocked = Flag(*locked, fields.At("binderyLocked"));
  }
  return server;
}

// A server always has one member per line, and the order of the calls here is the order of the
// keys in the text. Nested containers get indent + 2, so that their closing bracket lines up with
// the server's keys.
void WriteServer(Writer& w, const Server& server, std::size_t indent) {
  Members entry(w, true, indent, false);
  entry.Next("name");
  w.Bytes(server.name);
  entry.Next("address");
  w.Address(server.address);
  // The key is written before the version, since entry.Next runs as an argument, ahead of the body
  // of WriteVersion.
  WriteVersion(w, server.versionMajor, server.versionMinor, indent + 2, entry.Next("version"));
  std::size_t column = entry.Next("volumes");
  if (server.volumes.empty()) {
    Flat(w, false, indent + 2, column, NoMembers);
  } else {
    // The list itself is never put on one line once it holds a volume; each volume is, where it
    // fits. Flat may call the lambda twice, so the lambda must do nothing but write.
    Members volumes(w, false, indent + 2, false);
    for (const Volume& volume : server.volumes) {
      Flat(w, true, indent + 4, volumes.Next(), [&](Members& m) {
        m.Next("name");
        w.Bytes(volume.name);
        m.Next("folder");
        w.HostPath(volume.folder);
      });
    }
    volumes.End();
  }
  column = entry.Next("bindery");
  // True for an empty bindery as well, which then comes out as []. A list of names alone may share
  // one line: with indent 4 the value begins at column 17, leaving it 82 characters and a comma
  // within kLineWidth.
  if (std::all_of(server.bindery.begin(), server.bindery.end(),
                  [](const BinderyObject& object) { return object.byName; })) {
    Flat(w, false, indent + 2, column, [&](Members& m) {
      for (const BinderyObject& object : server.bindery) {
        m.Next();
        w.Bytes(object.name);
      }
    });
  } else {
    // A single entry with its own address puts the whole list on separate lines, plain names
    // included.
    Members bindery(w, false, indent + 2, false);
    for (const BinderyObject& object : server.bindery) {
      std::size_t at = bindery.Next();
      if (object.byName) {
        w.Bytes(object.name);
        continue;
      }
      Flat(w, true, indent + 4, at, [&](Members& m) {
        m.Next("name");
        w.Bytes(object.name);
        m.Next("address");
        w.Address(object.address);
      });
    }
    bindery.End();
  }
  entry.Next("binderyLocked");
  w.Flag(server.binderyLocked);
  entry.End();
}

}  // namespace

void ReadServers(const Json& j, State& state) {
  static constexpr Key kServers("servers");
  // Bindery entries by name take the address of a server that may come later
  // in the list, so they are resolved once every server has been read.
  ReadList(
      j, kServers, kMaxServers, "servers", state.servers,
      [&](const Json& item, const Key& key) { return ReadServer(item, key, state.baseFolder); });
  const ServerNames names(state.servers);
  for (Server& server : state.servers) {
    for (BinderyObject& object : server.bindery) {
      // A name that matches no server is passed over here and leaves the address as it was;
      // CheckServers refuses it later.
      if (const Server* named = object.byName ? names.Written(object.name) : nullptr) {
        object.address = named->address;
      }
    }
  }
}

// Checks in two passes: first the servers' own names and addresses against one another, then each
// server's volumes and bindery. Refuse throws, so only the first problem found is reported, and
// the order of the checks decides which one that is.
void CheckServers(const State& state) {
  static constexpr Key kServers("servers");
  if (state.servers.size() > kMaxServers) {
    Refuse(kServers, "more than " + std::to_string(kMaxServers) + " servers");
  }
  // Names first: the binderies refer to servers by them. Each item is
  // refused for the first earlier one it repeats, as a walk over every
  // earlier item would find it.
  const std::vector<Server>& servers = state.servers;
  const ServerNames names(servers);
  // For each server, the index of the first earlier one with the same name, or kNoEarlier;
  // sameAddress holds the same for addresses.
  const std::vector<std::size_t>& sameName = names.FirstOfName();
  const std::vector<std::size_t> sameAddress = FirstEarlier(
      servers.size(), [&](auto a, auto b) { return servers[a].address < servers[b].address; });
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const Server& server = servers[i];
    // Keys point at their parent, so the parent of every Child or Item call is a named variable
    // that lives as long as the keys made from it.
    const Key key = kServers.Item(i);
    CheckName(key.Child("name"), server.name, kMaxServerName);
    // The smaller index is the earlier server, which relies on kNoEarlier being above every real
    // index. If server 3 has the name of server 2 and the address of server 1, this gives 1 and
    // the address is refused; when one earlier server matches in both, the name is.
    const std::size_t earlier = std::min(sameName[i], sameAddress[i]);
    if (earlier == kNoEarlier) {
      continue;
    }
    if (sameName[i] == earlier) {
      Refuse(key.Child("name"), "server " + Shown(server.name) + " is given twice");
    }
    Refuse(key.Child("address"),
           "server " + Shown(servers[earlier].name) + " has the same address");
  }
  // Declared outside the loop so that each server's duplicate search can reuse their storage.
  std::vector<std::size_t> slots;
  std::vector<std::size_t> sameVolume;
  std::vector<std::size_t> sameObject;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const Server& server = servers[i];
    const Key key = kServers.Item(i);
    const Key volumes = key.Child("volumes");
    if (server.volumes.size() > kMaxVolumes) {
      Refuse(volumes, "more than " + std::to_string(kMaxVolumes) + " volumes");
    }
    // Volume names repeat only when they match exactly, and only within one server: two servers
    // may each have a volume of the same name. The hash has to agree with the comparison, or equal
    // names would be missed.
    FirstEarlierHashed(
        server.volumes.size(),
        [&](std::size_t v) { return NameHash(server.volumes[v].name, false); },
        [&](std::size_t a, std::size_t b) {
          return server.volumes[a].name == server.volumes[b].name;
        },
        sameVolume, slots);
    for (std::size_t v = 0; v < server.volumes.size(); ++v) {
      const Volume& volume = server.volumes[v];
      const Key volumeKey = volumes.Item(v);
      CheckName(volumeKey.Child("name"), volume.name, kMaxVolumeName);
      if (sameVolume[v] != kNoEarlier) {
        Refuse(volumeKey.Child("name"), "volume " + volume.name + " is given twice");
      }
      // Tested ahead of CheckFolder so that an empty folder gets this message of its own.
      if (volume.folder.empty()) {
        Refuse(volumeKey.Child("folder"), "empty; every volume needs a host folder");
      }
      CheckFolder(volumeKey.Child("folder"), volume.folder);
    }
    const Key bindery = key.Child("bindery");
    if (server.bindery.size() > kMaxBindery) {
      Refuse(bindery, "more than " + std::to_string(kMaxBindery) + " objects");
    }
    // Unlike volumes, bindery names are compared ignoring case, so the hash is asked for with true
    // to match. Entries by name and entries with an address are compared alike, so one of each
    // with the same name is a duplicate too.
    FirstEarlierHashed(
        server.bindery.size(),
        [&](std::size_t b) { return NameHash(server.bindery[b].name, true); },
        [&](std::size_t a, std::size_t b) {
          return EqualIgnoringCase(server.bindery[a].name, server.bindery[b].name);
        },
        sameObject, slots);
    for (std::size_t b = 0; b < server.bindery.size(); ++b) {
      const BinderyObject& object = server.bindery[b];
      const Key objectKey = bindery.Item(b);
      if (object.byName) {
        const Server* named = names.Written(object.name);
        if (named == nullptr) {
          Refuse(objectKey, "no server " + Shown(object.name) +
                                " in servers; give { \"name\": ..., \"address\": ... } for it");
        }
        // WriteServer writes only the name of such an entry, and reading takes the address from
        // the server again. A differing address would therefore be lost on the way through the
        // file.
        if (named->address != object.address) {
          Refuse(objectKey, "the address differs from that of server " + named->name);
        }
      } else {
        CheckName(objectKey.Child("name"), object.name, kMaxServerName);
      }
      // Comes last, so an entry with an unknown server or a bad name is refused for that before it
      // is refused as a repeat.
      if (sameObject[b] != kNoEarlier) {
        Refuse(objectKey, Shown(object.name) + " is listed twice");
      }
    }
  }
}

// column matters only for an empty list, which Flat has to measure; a list with servers always has
// a block for each, indented two further than the list.
void WriteServers(Writer& w, const State& state, std::size_t indent, std::size_t column) {
  if (state.servers.empty()) {
    Flat(w, false, indent, column, NoMembers);
    return;
  }
  Members list(w, false, indent, false);
  for (const Server& server : state.servers) {
    list.Next();
    WriteServer(w, server, indent + 2);
  }
  list.End();
}

}  // namespace ws::file::detail
