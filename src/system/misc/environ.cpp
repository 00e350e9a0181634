// The environment block: sized from its arena header, copied whole into the
// heap, looked up and edited in the copy, and written back whole.
#include "system/misc/environ.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "system/misc/environ_internal.h"
#include "system/shell/shell.h"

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
// block without its final NULs is never read past. Every operation walks the
// whole list, and the walk set the cost of a mapping on a large block: it
// takes the block eight bytes at a time, and an operation walks it once.

constexpr std::size_t kWord = sizeof(std::uint64_t);

// Per byte: the top bit of (low seven bits + 7Fh), or of the byte itself,
// is set unless the byte is 0; no carry crosses a byte.
constexpr std::uint64_t NulBits(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// The top bit of byte i set for each NUL among the count (at most eight)
// bytes at `at`, byte i being the one at at + i.
std::uint64_t NulsAt(const BYTE* block, std::size_t at, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word = ~std::uint64_t{0};
    if (count == kWord) {
      std::memcpy(&word, block + at, kWord);
    } else {
      std::memcpy(&word, block + at, count);
    }
    return NulBits(word);
  } else {
    std::uint64_t nuls = 0;
    for (std::size_t i = 0; i < count; ++i) {
      nuls |= block[at + i] == 0 ? std::uint64_t{0x80} << (8 * i) : 0;
    }
    return nuls;
  }
}

// Offers the offset of each NUL of block[from, size), in order, to stop until
// it accepts one; that offset, or size when it accepts none.
template <typename Stop>
std::size_t ScanNuls(const BYTE* block, std::size_t size, std::size_t from, Stop stop) {
  std::size_t base = from;
  auto offer = [&](std::uint64_t nuls) {
    for (; nuls != 0; nuls &= nuls - 1) {
      const std::size_t nul = base + static_cast<std::size_t>(std::countr_zero(nuls) / 8);
      if (stop(nul)) {
        return nul;
      }
    }
    return size;
  };
  for (; base + kWord <= size; base += kWord) {
    if (const std::uint64_t nuls = NulsAt(block, base, kWord); nuls != 0) {
      if (const std::size_t nul = offer(nuls); nul != size) {
        return nul;
      }
    }
  }
  return base < size ? offer(NulsAt(block, base, size - base)) : size;
}

// Offset of the NUL that ends the entry at `at`, or size. Only the first NUL
// counts here, which memchr finds many bytes at a time.
std::size_t EntryEnd(const BYTE* block, std::size_t size, std::size_t at) {
  if (at >= size) {
    return size;
  }
  const void* nul = std::memchr(block + at, 0, size - at);
  return nul == nullptr ? size : static_cast<std::size_t>(static_cast<const BYTE*>(nul) - block);
}

std::size_t NextEntry(const BYTE* block, std::size_t size, std::size_t at) {
  const std::size_t end = EntryEnd(block, size, at);
  return end < size ? end + 1 : size;
}

// True when the entry that would follow the NUL at `nul` is the empty one
// that ends the list, or lies past the block.
bool EndsList(const BYTE* block, std::size_t size, std::size_t nul) {
  return nul + 1 >= size || block[nul + 1] == 0;
}

// Offset of the empty entry that ends the list, or size when there is none,
// walking from the entry at `at`.
std::size_t ListEnd(const BYTE* block, std::size_t size, std::size_t at = 0) {
  if (at >= size || block[at] == 0) {
    return at;
  }
  const std::size_t nul =
      ScanNuls(block, size, at, [&](std::size_t n) { return EndsList(block, size, n); });
  return nul < size ? nul + 1 : size;
}

struct Match {
  std::size_t entry;  // where NAME=value begins
  std::size_t value;  // where value begins
  std::size_t next;   // where the entry after it begins
};

std::optional<Match> FindVariable(const BYTE* block, std::size_t size, const char* name) {
  const std::size_t nameLength = std::strlen(name);
  // The name holds no NUL, so a name that compares equal lies inside the
  // entry, and so does the '=' after it.
  auto matches = [&](std::size_t at) {
    const std::size_t equals = at + nameLength;
    return equals < size && block[equals] == '=' && std::memcmp(block + at, name, nameLength) == 0;
  };
  if (size == 0 || block[0] == 0) {
    return std::nullopt;
  }
  std::size_t at = 0;
  if (!matches(0)) {
    const std::size_t nul = ScanNuls(
        block, size, 0, [&](std::size_t n) { return EndsList(block, size, n) || matches(n + 1); });
    if (nul >= size || EndsList(block, size, nul)) {
      return std::nullopt;
    }
    at = nul + 1;
  }
  return Match{at, at + nameLength + 1, NextEntry(block, size, at)};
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
  std::size_t end = 0;
  if (const std::optional<Match> match = FindVariable(block, size, name)) {
    const std::size_t next = match->next;
    end = ListEnd(block, size, next);
    // The list's final NUL moves down with the entries; a list that runs to
    // the block's end has none, so it gets one behind what moved.
    const std::size_t moved = (end < size ? end + 1 : size) - next;
    std::memmove(block + match->entry, block + next, moved);
    if (end == size) {
      block[match->entry + moved] = 0;
      // What lies behind the new NUL was never part of the list; the walk
      // takes it as it comes.
      end = ListEnd(block, size, match->entry);
    } else {
      end -= next - match->entry;  // where the final NUL moved
    }
  } else {
    end = ListEnd(block, size);
  }
  if (value != nullptr && value[0] != '\0') {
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
