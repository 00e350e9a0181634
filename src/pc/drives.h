// The shell's bookkeeping of connections, directory handles and the drives
// that point at them, and its rules for ending a connection. PointDrive and
// ReleaseHandle are the only changes of a drive's mapping; an INT 21h function that calls them is
// marked as moving drives in workstation.cpp, so that the drive connection table follows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "state/state.h"

namespace ws::pc {

inline constexpr std::uint8_t kNoConnection = 248;
inline constexpr std::uint8_t kHandleNotAllocated = 155;
inline constexpr std::uint8_t kNoFreeHandle = 157;

// The default connection: the preferred one when set and in use, else the
// default drive's when that is a network drive, else the primary one when in
// use, else the lowest slot in use, else 0. Requests to servers go there.
std::uint8_t DefaultConnectionOf(const State& state);

// Allocates a directory handle on connection for directory (VOLUME:DIR).
// A permanent handle for a drive letter that already has one on this
// connection is re-pointed and keeps its number; any other allocation takes
// the lowest free number. letter is 'A' to 'Z', or 0 for none. 0 and the
// number, or kNoFreeHandle.
std::uint8_t AllocateHandle(Connection& connection, HandleKind kind, char letter,
                            const std::string& directory, std::uint8_t& number);

// Points drive (0 = A) at handle number of connection slot; a fake root is
// kept with the mapping ("" for none). Local letters keep their 80h bit.
void PointDrive(State& state, int drive, std::uint8_t slot, const Handle& handle,
                const std::string& fakeRoot);

// Releases handle number of connection and unmaps every drive that used it
// there. kHandleNotAllocated when it is not allocated.
std::uint8_t ReleaseHandle(State& state, Connection& connection, std::uint8_t number);

// Releases the handles of connection that keep pick true, as a shell does
// when a server ends them: every drive on them becomes free (a local letter
// local again), its element leaves PATH and it leaves the search drive
// vector. The letters freed, in order.
std::vector<char> ReleaseHandles(State& state, Connection& connection,
                                 const std::function<bool(const Handle&)>& pick);

// Ends the connection in slot: its handles go as ReleaseHandles lets them
// go, and the preferred and primary connection numbers that named it name
// none. The letters freed, in order (none when the slot is not in use).
std::vector<char> EndConnection(State& state, std::uint8_t slot);

}  // namespace ws::pc
