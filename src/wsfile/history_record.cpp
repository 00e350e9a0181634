/*
 * Turns a change into a text record with one line per field, and reads records back from a text
 * that holds many. FormatRecord escapes the free-text values, so a newline in one becomes \x0a and
 * the two-line start marker cannot appear inside a value. ParseRecords, FindRecord and
 * CountRecords rely on that when they cut the text at the markers. The first two hand a block to
 * ParseRecord, which accepts it only when it is complete.
 */
#include "wsfile/history_record.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace ws::file {

namespace {

constexpr std::string_view kHeader = "drivemap history record";
// How every record in a records file begins.
constexpr std::string_view kRecordStart = "drivemap history record\nchange ";

// Takes lower-case digits only, the form Escaped writes; -1 for anything else.
int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

}  // namespace

std::string Escaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned byte keeps UTF-8 bytes above 0x7F from comparing as negative, so they pass
    // unchanged. The backslash is escaped too, or a literal \x41 in a value would read back as A.
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

bool Unescaped(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // An escape takes four characters, so a backslash nearer the end than that is refused before
    // text[i + 3] is read. On failure out keeps what was decoded so far.
    if (text.size() - i < 4 || text[i + 1] != 'x') {
      return false;
    }
    const int high = HexValue(text[i + 2]);
    const int low = HexValue(text[i + 3]);
    if (high < 0 || low < 0) {
      return false;
    }
    out += static_cast<char>(high * 16 + low);
    // With the loop's own step this passes all four characters of the escape.
    i += 3;
  }
  return true;
}

std::string FormatRecord(const Record& record) {
  std::string text = std::string(kHeader) + "\n";
  text += "change " + std::to_string(static_cast<unsigned long long>(record.number)) + "\n";
  text += "when " + std::to_string(static_cast<long long>(record.when)) + "\n";
  text += "program " + Escaped(record.program) + "\n";
  text += "replaces " + std::to_string(static_cast<unsigned long long>(record.device)) + " " +
          std::to_string(static_cast<unsigned long long>(record.inode)) + "\n";
  for (const std::string& argument : record.arguments) {
    text += "argument " + Escaped(argument) + "\n";
  }
  text += "summary " + Escaped(record.summary) + "\n";
  return text + "end\n";
}

// With no "when", "program", "replaces" or "summary" line, ParseRecord refuses it at "end". As the
// last record of its number it makes ParseRecords store nullopt and FindRecord return false.
std::string VoidRecord(std::uint64_t number) {
  return std::string(kHeader) + "\nchange " +
         std::to_string(static_cast<unsigned long long>(number)) + "\nend\n";
}

bool ParseNumber(std::string_view text, unsigned long long& value) {
  if (text.empty() || text.size() > 20) {
    return false;
  }
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    const unsigned long long digit = static_cast<unsigned long long>(c - '0');
    // Tests for overflow before multiplying. With value at 1844674407370955161, a digit 5 gives
    // the largest 64-bit number and passes; for a digit 6 the limit drops to 1844674407370955160
    // and the text is refused.
    if (value > (~0ULL - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  return true;
}

std::string PaddedNumber(std::uint64_t number) {
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
  const std::size_t size = static_cast<std::size_t>(written.ptr - digits);
  // to_chars writes no terminating null, so the length comes from its end pointer. 42 has two
  // digits and gets six zeros, 00000042; a number of eight digits or more gets none.
  std::string padded(size < 8 ? 8 - size : 0, '0');
  padded.append(digits, size);
  return padded;
}

bool IsPaddedNumber(std::string_view digits) {
  unsigned long long number = 0;
  // Past eight digits a leading zero is refused, so each number has one spelling: 00000042 passes,
  // 000000042 does not.
  return digits.size() >= 8 && ParseNumber(digits, number) &&
         (digits.size() == 8 || digits.front() != '0');
}

// Pass a fresh record: its number must be 0 for the "change" line to be accepted, and arguments
// are appended. Fields are filled as lines are read, so after false the record may be partly set.
bool ParseRecord(std::string_view text, Record& record) {
  // This also ensures that the text ends in a newline, so the search for a line's end in the loop
  // always succeeds.
  if (text.size() < 4 || text.substr(text.size() - 4) != "end\n") {
    return false;
  }
  bool header = false;
  bool when = false;
  bool program = false;
  bool replaces = false;
  bool summary = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!header) {
      if (line != kHeader) {
        return false;
      }
      header = true;
      continue;
    }
    if (line == "end") {
      // Nothing may follow "end", and the four required lines must have come by then; arguments
      // are optional.
      return start == text.size() && when && program && replaces && summary;
    }
    const std::size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view value =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    std::string unescaped;
    unsigned long long number = 0;
    // Once a number other than 0 is set, a second "change" line falls through to the refusal at
    // the bottom.
    if (key == "change" && ParseNumber(value, number) && record.number == 0) {
      record.number = number;
    } else if (key == "when" && ParseNumber(value, number)) {
      record.when = static_cast<std::time_t>(number);
      when = true;
    } else if (key == "program" && Unescaped(value, unescaped)) {
      record.program = std::move(unescaped);
      program = true;
    } else if (key == "replaces") {
      const std::size_t gap = value.find(' ');
      unsigned long long inode = 0;
      if (gap == std::string_view::npos || !ParseNumber(value.substr(0, gap), number) ||
          !ParseNumber(value.substr(gap + 1), inode)) {
        return false;
      }
      record.device = static_cast<dev_t>(number);
      record.inode = static_cast<ino_t>(inode);
      replaces = true;
    } else if (key == "argument" && Unescaped(value, unescaped)) {
      record.arguments.push_back(std::move(unescaped));
    } else if (key == "summary" && Unescaped(value, unescaped)) {
      record.summary = std::move(unescaped);
      summary = true;
    } else {
      return false;
    }
  }
  // Reached when the closing "end" is only the tail of a longer line, as in "summary the end".
  return false;
}

std::map<std::uint64_t, std::optional<Record>> ParseRecords(std::string_view text) {
  const std::string_view start = kRecordStart;
  std::map<std::uint64_t, std::optional<Record>> records;
  for (std::size_t at = text.find(start); at != std::string_view::npos;) {
    const std::size_t next = text.find(start, at + 1);
    // For the last record next is npos, and substr cuts the too large length to what is left.
    const std::string_view block = text.substr(at, next - at);
    const std::size_t line = block.find('\n', start.size());
    unsigned long long number = 0;
    // A record cut off within its change line has no newline after the number, so it is skipped
    // and voids nothing.
    if (line != std::string_view::npos &&
        ParseNumber(block.substr(start.size(), line - start.size()), number)) {
      Record record;
      if (ParseRecord(block, record) && record.number == number) {
        records[number] = std::move(record);
      } else {
        records[number] = std::nullopt;
      }
    }
    at = next;
  }
  return records;
}

bool FindRecord(std::string_view text, std::uint64_t number, Record& record) {
  const std::string_view start = kRecordStart;
  const std::string own =
      std::string(start) + std::to_string(static_cast<unsigned long long>(number)) + "\n";
  // The newline that ends own keeps a search for 12 from matching 123. If this last record is
  // spoilt the answer is false; an earlier one of the same number is not tried.
  const std::size_t at = text.rfind(own);
  if (at == std::string_view::npos) {
    return false;
  }
  const std::size_t next = text.find(start, at + 1);
  return ParseRecord(text.substr(at, next - at), record) && record.number == number;
}

std::size_t CountRecords(std::string_view text) {
  std::size_t count = 0;
  // Counts start markers, so void records and repeated numbers are included.
  for (std::size_t at = text.find(kRecordStart); at != std::string_view::npos;
       at = text.find(kRecordStart, at + kRecordStart.size())) {
    ++count;
  }
  return count;
}

}  // namespace ws::file
