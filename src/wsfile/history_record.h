// The history's record of a change: one text of "key value" lines between
// a header and "end", values escaped onto one line, and the records file
// that holds them one after the other. Shared by the history's modules.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ws::file {

// What a record holds.
struct Record {
  std::uint64_t number = 0;  // the change's; 0 in a record of its own
  std::time_t when = 0;
  std::string program;
  std::vector<std::string> arguments;
  std::string summary;
  // The file the change replaced: while it is still the workstation file,
  // the change was never made.
  dev_t device = 0;
  ino_t inode = 0;
};

// A value on one line: control bytes and the backslash as \xNN; and back,
// false for text that no escaping gives.
std::string Escaped(std::string_view value);
bool Unescaped(std::string_view text, std::string& out);

// A decimal number of at most 20 digits that fits 64 bits, nothing else.
bool ParseNumber(std::string_view text, unsigned long long& value);
// A change's number as the history's file names write it: eight digits or
// more, zero-padded; and whether digits are written that way.
std::string PaddedNumber(std::uint64_t number);
bool IsPaddedNumber(std::string_view digits);

std::string FormatRecord(const Record& record);
// A record of number that does not parse: it makes an earlier one of that
// number stand for nothing, as a record spoilt does.
std::string VoidRecord(std::uint64_t number);
// A whole record: its header first, "end" last, every line known.
bool ParseRecord(std::string_view text, Record& record);

// The records of a records file by change number. Each starts with the
// header and its change line, wherever they stand (a record cut short by a
// crash runs into the next); the last for a number wins, since a run
// killed before its rename leaves its number to the next. A record that does
// not parse leaves its number with none.
std::map<std::uint64_t, std::optional<Record>> ParseRecords(std::string_view text);

// How many records the text of a records file holds, whole or not.
std::size_t CountRecords(std::string_view text);

// The last record of change number in the text of a records file, as
// ParseRecords would find it, without parsing the others.
bool FindRecord(std::string_view text, std::uint64_t number, Record& record);

}  // namespace ws::file
