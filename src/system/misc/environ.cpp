// The environment block: sized from its arena header, copied whole into the
// heap, looked up and edited in the copy, and written back whole.
#include "misc/environ.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "misc/environ_internal.h"
#include "shell/shell.h"

namespace drivemap {

WORD environmentSegment = 0;
WORD environmentSize = 0;
BYTE* environmentCopy = nullptr;
const char pathVariableName[] = "PATH";

std::function<bool(std::size_t count)> environmentAllocationGate;

namespace {

// The arena header is the paragraph in front of the block; its size word
// counts paragraphs.
constexpr WORD kArenaSizeOffset = 3;
constexpr int kParagraphShift = 4;
// The largest paragraph count whose byte size still fits a WORD: a header
// that claims more is read as this many, so nothing past the block is used.
constexpr WORD kMaxParagraphs = 0x0FFF;

void SizeBlock() {
  environmentSegment = _GetEnvironmentSeg();
  BYTE word[2] = {};
  MemFetch(static_cast<WORD>(environmentSegment - 1), kArenaSizeOffset, word, 2);
  WORD paragraphs = static_cast<WORD>(word[0] | (word[1] << 8));
  // DOS 2 counts the arena header itself; a count of 0 must not wrap.
  if ((GetDosVersion() >> 8) == 2 && paragraphs > 0) {
    --paragraphs;
  }
  if (paragraphs > kMaxParagraphs) {
    paragraphs = kMaxParagraphs;
  }
  environmentSize = static_cast<WORD>(paragraphs << kParagraphShift);
}

void ReleaseCopy() {
  delete[] environmentCopy;
  environmentCopy = nullptr;
}

// The walks below stop at the block's end as well as at the list's end, so a
// block without its final NULs is never read past.

// Offset of the NUL that ends the entry at `at`, or size.
std::size_t EntryEnd(const BYTE* block, std::size_t size, std::size_t at) {
  while (at < size && block[at] != 0) {
    ++at;
  }
  return at;
}

std::size_t NextEntry(const BYTE* block, std::size_t size, std::size_t at) {
  const std::size_t end = EntryEnd(block, size, at);
  return end < size ? end + 1 : size;
}

// Offset of the empty entry that ends the list, or size when there is none.
std::size_t ListEnd(const BYTE* block, std::size_t size) {
  std::size_t at = 0;
  while (at < size && block[at] != 0) {
    at = NextEntry(block, size, at);
  }
  return at;
}

struct Match {
  std::size_t entry;  // where NAME=value begins
  std::size_t value;  // where value begins
};

std::optional<Match> FindVariable(const BYTE* block, std::size_t size, const char* name) {
  const std::size_t nameLength = std::strlen(name);
  std::size_t at = 0;
  while (at < size && block[at] != 0) {
    const std::size_t equals = at + nameLength;
    if (equals < size && std::memcmp(block + at, name, nameLength) == 0 && block[equals] == '=') {
      return Match{at, equals + 1};
    }
    at = NextEntry(block, size, at);
  }
  return std::nullopt;
}

}  // namespace

bool _EnvironmentAllocationAllowed(std::size_t count) {
  return !environmentAllocationGate || environmentAllocationGate(count);
}

BYTE* _ReadEnvironment() {
  SizeBlock();
  environmentCopy = _EnvironmentAllocationAllowed(environmentSize) ? new (std::nothrow)
                                                                         BYTE[environmentSize]
                                                                   : nullptr;
  if (environmentCopy != nullptr) {
    MemFetch(environmentSegment, 0, environmentCopy, environmentSize);
  }
  return environmentCopy;
}

void _WriteEnvironment(const BYTE* copy, WORD copySize) {
  SizeBlock();
  MemStore(environmentSegment, 0, copy, environmentSize < copySize ? environmentSize : copySize);
}

CCODE _MeasureEnvironmentVariable(const char* name, std::size_t* length) {
  if (_ReadEnvironment() == nullptr) {
    return -2;
  }
  const std::optional<Match> match = FindVariable(environmentCopy, environmentSize, name);
  if (match) {
    *length = EntryEnd(environmentCopy, environmentSize, match->value) - match->value;
  }
  ReleaseCopy();
  return match ? 0 : -1;
}

CCODE _CopyEnvironmentVariable(const char* name, char* value, std::size_t valueSize) {
  if (_ReadEnvironment() == nullptr) {
    return -2;
  }
  CCODE ccode = 0;
  if (const std::optional<Match> match = FindVariable(environmentCopy, environmentSize, name)) {
    const std::size_t length =
        EntryEnd(environmentCopy, environmentSize, match->value) - match->value;
    if (length < valueSize) {
      std::memcpy(value, environmentCopy + match->value, length);
      value[length] = '\0';
    } else {
      ccode = kPathTooLong;
    }
  }
  ReleaseCopy();
  return ccode;
}

CCODE GetEnvironmentVariable(const char* name, char* value) {
  return _CopyEnvironmentVariable(name, value, std::numeric_limits<std::size_t>::max());
}

CCODE GetEnvironmentVariableLength(const char* name) {
  std::size_t length = 0;
  const CCODE ccode = _MeasureEnvironmentVariable(name, &length);
  if (ccode != 0) {
    return ccode;
  }
  // A length the signed result cannot hold would read as a failure code or
  // wrap; such a value is reported as unreadable instead.
  if (length > static_cast<std::size_t>(std::numeric_limits<CCODE>::max())) {
    return -2;
  }
  return static_cast<CCODE>(length);
}

CCODE PutEnvironmentVariable(const char* name, const char* value) {
  if (_ReadEnvironment() == nullptr) {
    return -2;
  }
  BYTE* const block = environmentCopy;
  const WORD size = environmentSize;
  if (const std::optional<Match> match = FindVariable(block, size, name)) {
    const std::size_t next = NextEntry(block, size, match->entry);
    const std::size_t end = ListEnd(block, size);
    // The list's final NUL moves down with the entries; a list that runs to
    // the block's end has none, so it gets one behind what moved.
    const std::size_t moved = (end < size ? end + 1 : size) - next;
    std::memmove(block + match->entry, block + next, moved);
    if (end == size) {
      block[match->entry + moved] = 0;
    }
  }
  if (value != nullptr && value[0] != '\0') {
    const std::size_t end = ListEnd(block, size);
    const std::size_t nameLength = std::strlen(name);
    const std::size_t valueLength = std::strlen(value);
    // The '=', the entry's NUL and the list's final NUL.
    if (end + nameLength + valueLength + 3 > size) {
      ReleaseCopy();
      return -1;
    }
    BYTE* at = block + end;
    std::memcpy(at, name, nameLength);
    at += nameLength;
    *at++ = '=';
    std::memcpy(at, value, valueLength);
    at += valueLength;
    *at++ = 0;
    *at = 0;
  }
  _WriteEnvironment(block, size);
  ReleaseCopy();
  return 0;
}

}  // namespace drivemap
