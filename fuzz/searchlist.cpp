// The search list operations on arbitrary path variables, in a buffer of
// the size they are told, against a model of the list written out plainly
// with std::string; the shell's search drive vector is checked after every
// edit.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "seam/machine.h"
#include "support.h"
#include "system/directry/map_vector.h"
#include "system/driver/request.h"
#include "system/maproot_vector.h"
#include "system/misc/_fndpve.h"
#include "system/misc/algdrvpt.h"
#include "system/misc/gdlfso.h"
#include "system/misc/gmaxso.h"
#include "system/misc/gsofdl.h"
#include "system/shell/bound_machine.h"
#include "system/types.h"

namespace {

using drivemap::CCODE;

// Only these three characters count as white space for the model; a carriage return is part of an
// element.
bool White(char c) {
  return c == '\t' || c == '\n' || c == ' ';
}

// Folds ASCII letters without asking the locale, so bytes above 7Fh stay as they are.
char Fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Where element order begins, past its leading white space.
std::optional<std::size_t> Find(const std::string& value, int order) {
  // An empty value has no first element; Add() relies on this to put its element there without a
  // semicolon.
  if (value.empty()) {
    return std::nullopt;
  }
  std::size_t at = 0;
  // Each order past the first steps over one semicolon. For order 2 of "C:\DOS; F:." the semicolon
  // is at 6, so at becomes 7, and skipping the space gives 8.
  for (int n = 1; n < order; ++n) {
    const std::size_t semicolon = value.find(';', at);
    if (semicolon == std::string::npos) {
      return std::nullopt;
    }
    at = semicolon + 1;
  }
  // The result can equal value.size(), after a closing ";" or white space at the end, so callers
  // must compare it with the size before they read there.
  while (at < value.size() && White(value[at])) {
    ++at;
  }
  return at;
}

int MaxOrder(const std::string& value) {
  if (value.empty()) {
    return 0;
  }
  // An empty element after a closing ";" is not counted: "A:;B:;" has two semicolons, so count is
  // 3 and the result 2, though Find() still gives a position for order 3. The cap is the largest
  // signed 16-bit order.
  const int count = 1 + static_cast<int>(std::count(value.begin(), value.end(), ';'));
  return std::min(value.back() == ';' ? count - 1 : count, 32767);
}

bool DriveElement(const std::string& value, std::size_t at) {
  const char letter = at < value.size() ? Fold(value[at]) : '\0';
  return letter >= 'A' && letter <= 'Z' && at + 1 < value.size() && value[at + 1] == ':';
}

// Only the letter asked for is folded, and white space is not skipped: in "f:.; G:." neither F nor
// G is found. LetterOfOrder() goes through Find() and folds, so it gives F and G for orders 1 and
// 2 of the same text.
int OrderOfLetter(const std::string& value, char letter) {
  letter = Fold(letter);
  std::size_t at = 0;
  for (int order = 1;; ++order) {
    if (at + 1 < value.size() && value[at] == letter && value[at + 1] == ':') {
      return order;
    }
    const std::size_t semicolon = value.find(';', at);
    if (semicolon == std::string::npos) {
      return 0;
    }
    at = semicolon + 1;
  }
}

char LetterOfOrder(const std::string& value, int order) {
  // Only a letter and ':' name a drive; "1:" or "&:" name none.
  const std::optional<std::size_t> at = Find(value, order);
  return at && DriveElement(value, *at) ? Fold(value[*at]) : '\0';
}

std::string Add(const std::string& value, int order, const std::string& element, bool insert) {
  const std::optional<std::size_t> p = Find(value, order);
  if (!p) {
    // Past the last element the new one is appended, with a semicolon only where the text does not
    // already end in one.
    return value + (value.empty() || value.back() == ';' ? "" : ";") + element;
  }
  const std::optional<std::size_t> q = Find(value, order + 1);
  std::string out = value.substr(0, *p);
  // The position is the end of the text, so there is nothing to replace or push on. The value is
  // not empty here, which makes out.back() valid.
  if (*p == value.size()) {
    return out + (out.back() == ';' ? "" : ";") + element;
  }
  out += element;
  // With G:. at order 2 of "C:\DOS;F:.", inserting gives "C:\DOS;G:.;F:." and replacing gives
  // "C:\DOS;G:.". White space ahead of the element at this order stays in front of the new one.
  if (insert) {
    return out + ";" + value.substr(*p);
  }
  return q ? out + ";" + value.substr(*q) : out;
}

std::string Delete(const std::string& value, int order) {
  const std::optional<std::size_t> p = order < 1 ? std::nullopt : Find(value, order);
  if (!p) {
    return value;
  }
  // An element goes together with the semicolon after it: order 2 of "A:;B:;C:" leaves "A:;C:".
  const std::size_t semicolon = value.find(';', *p);
  if (semicolon != std::string::npos) {
    return value.substr(0, *p) + value.substr(semicolon + 1);
  }
  // The last element has no semicolon after it, so the one character before it goes instead:
  // "A:;B:" becomes "A:".
  return *p == 0 ? std::string() : value.substr(0, *p - 1);
}

// The shell as far as the search list reaches it: drive status (E900h) and
// the search drive vector (E901h, E902h), with a transfer area for the
// vector's buffer. The drives are those of fuzz::StandardState(): A:, B: and
// C: local, F: and H: network, every other letter free.
class ShellPc final : public seam::Machine {
 public:
  static constexpr std::uint16_t kSegment = 0x0800;

  // Vector() leaves out the drives that give 80h here, so an element on a free letter still
  // belongs in the expected vector.
  std::uint8_t Status(std::size_t drive) const {
    if (drive < 3) {
      return 0x80;
    }
    return drive == 5 ? 0x01 : drive == 7 ? 0x02 : 0x00;
  }
  const std::vector<std::uint8_t>& vector() const { return vector_; }

  void Int21(seam::Registers& regs) override {
    FUZZ_CHECK(regs.ah() == 0xE9);
    if (regs.al() == 0x00) {
      // The status goes back in AH with AL zero: F: is drive 5 and gives 0100h.
      regs.ax = regs.dx < 32 ? static_cast<std::uint16_t>(Status(regs.dx) << 8) : 0;
      return;
    }
    FUZZ_CHECK((regs.al() == 0x01 || regs.al() == 0x02) && regs.ds == kSegment);
    FUZZ_CHECK(regs.dx + 18u <= sizeof memory_);
    std::uint8_t* buffer = memory_ + regs.dx;
    if (regs.al() == 0x01) {
      // FFh ends the list, so filling 17 bytes first leaves an end mark even behind a full vector
      // of 16 drives.
      std::memset(buffer, 0xFF, 17);
      std::copy(vector_.begin(), vector_.end(), buffer);
      return;
    }
    // As the emulated shell: up to the first FFh, at most 16 drives.
    vector_.clear();
    for (std::size_t i = 0; i < 16 && buffer[i] != 0xFF; ++i) {
      vector_.push_back(buffer[i]);
    }
  }
  void Fetch(std::uint16_t segment, std::uint16_t offset, void* buffer,
             std::size_t count) override {
    FUZZ_CHECK(segment == kSegment && offset + count <= sizeof memory_);
    std::memcpy(buffer, memory_ + offset, count);
  }
  void Store(std::uint16_t segment, std::uint16_t offset, const void* buffer,
             std::size_t count) override {
    FUZZ_CHECK(segment == kSegment && offset + count <= sizeof memory_);
    std::memcpy(memory_ + offset, buffer, count);
  }
  seam::TransferArea Transfer() override { return {{kSegment, 0}, sizeof memory_}; }

 private:
  std::uint8_t memory_[0x100] = {};
  std::vector<std::uint8_t> vector_;
};

// One machine serves the whole process, so its vector outlives an input. It is compared only after
// an operation that should have set it.
ShellPc& Pc() {
  static ShellPc pc;
  return pc;
}

// The vector the shell should hold: the drive elements that are not plain
// local drives, in order; the system hands over 17, the shell keeps 16.
std::vector<std::uint8_t> Vector(const std::string& value) {
  std::vector<std::uint8_t> vector;
  std::size_t at = 0;
  // For "C:\DOS;F:.;Z:\X" the result is 5 and 25: C: is local and left out, Z: is free and kept.
  // An element must begin with its letter, as white space is not skipped here.
  while (vector.size() < 16) {
    if (DriveElement(value, at)) {
      const auto drive = static_cast<std::uint8_t>(Fold(value[at]) - 'A');
      if (Pc().Status(drive) != 0x80) {
        vector.push_back(drive);
      }
    }
    const std::size_t semicolon = value.find(';', at);
    if (semicolon == std::string::npos) {
      break;
    }
    at = semicolon + 1;
  }
  return vector;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  drivemap::BindMachine(&Pc());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto extra = input.ConsumeIntegralInRange<std::size_t>(0, 300);
  std::string value = input.ConsumeRandomLengthString(4000);
  // The functions under test take C strings, so the value has to end at its first NUL to agree
  // with what they see.
  value = value.substr(0, value.find('\0'));
  // A value made long from a short input: its text repeated.
  const auto repeat = input.ConsumeIntegralInRange<int>(0, 7) == 7
                          ? input.ConsumeIntegralInRange<std::size_t>(1, 16000)
                          : 1;
  std::string unit = value;
  for (std::size_t i = 1; i < repeat && value.size() + unit.size() < 65000; ++i) {
    value += unit;
  }
  // The buffer holds the text, its NUL and up to 300 spare bytes, so with few spare bytes an edit
  // can run out of room. The size must fit the WORD passed on below.
  const std::size_t bufferSize = std::min<std::size_t>(value.size() + 1 + extra, 65535);
  if (value.size() + 1 > bufferSize) {
    return 0;
  }
  const std::unique_ptr<char[]> buffer(new char[bufferSize]);
  // The filler is not zero, so a result without its own terminator is not hidden by zeros behind
  // it.
  std::memset(buffer.get(), '#', bufferSize);
  std::memcpy(buffer.get(), value.c_str(), value.size() + 1);
  const auto wordSize = static_cast<drivemap::WORD>(bufferSize);

  for (int step = 0; step < 16 && input.remaining_bytes() > 0; ++step) {
    const int op = input.ConsumeIntegralInRange<int>(0, 6);
    const int max = MaxOrder(value);
    // The engine clamps positions to 1 .. elements + 1; any other number
    // must be safe, and is checked against the model only where it says
    // what happens.
    const bool clamped = input.ConsumeBool();
    const auto raw = input.ConsumeIntegral<std::uint16_t>();
    // The remainder gives 1 to max + 1, where max + 1 means appending; the limit keeps the sum
    // within 16 bits. Unclamped, 65535 becomes -1.
    const auto order = clamped ? static_cast<std::int16_t>(1 + raw % std::min(max + 1, 32767))
                               : static_cast<std::int16_t>(raw);
    const char letter = static_cast<char>(input.ConsumeIntegralInRange<int>('A', 'Z'));
    switch (op) {
      case 0:
        FUZZ_CHECK(drivemap::GetMaxSearchOrder(buffer.get()) == max);
        break;
      case 1: {
        char* found = drivemap::_FindPathVariableElement(buffer.get(), order);
        const std::optional<std::size_t> expected = Find(value, order < 1 ? 1 : order);
        FUZZ_CHECK(expected ? found == buffer.get() + *expected : found == nullptr);
        break;
      }
      case 2:
        FUZZ_CHECK(drivemap::GetSearchOrderFromDriveLetter(buffer.get(), letter) ==
                   std::min(OrderOfLetter(value, letter), 32767));
        FUZZ_CHECK(drivemap::GetDriveLetterFromSearchOrder(buffer.get(), order) ==
                   LetterOfOrder(value, order < 1 ? 1 : order));
        break;
      case 3:
      case 4: {
        const bool insert = input.ConsumeBool();
        const bool nodot = op == 4 && input.ConsumeBool();
        const std::string element = std::string(1, letter) + ":" + (nodot ? "\\" : ".");
        // This flag is global to the code under test, so it is put back to zero right after the
        // call.
        drivemap::nodotFlag = nodot ? 1 : 0;
        const CCODE code = op == 3 ? drivemap::AddDriveToVector(letter, order, buffer.get(),
                                                                "IGNORED", insert ? 2 : 1, wordSize)
                                   : drivemap::AddDriveToVectorR(letter, order, buffer.get(),
                                                                 insert ? 2 : 1, wordSize);
        drivemap::nodotFlag = 0;
        // For an unclamped order the model foretells nothing, and value only fills the variable.
        const std::string model = clamped ? Add(value, order, element, insert) : value;
        // A refusal is right only when the expected text with its NUL exceeds the buffer, and it
        // must leave the text untouched.
        if (code == drivemap::kNoRoomForPath) {
          FUZZ_CHECK(!clamped || model.size() + 1 > bufferSize);
          FUZZ_CHECK(value == buffer.get());
        } else {
          FUZZ_CHECK(code == 0);
          FUZZ_CHECK(std::strlen(buffer.get()) < bufferSize);
          // FUZZ_CHECK prints only its condition, so the texts are printed before it stops the
          // run.
          if (clamped && model != buffer.get()) {
            std::fprintf(stderr, "%s %c at %d to \"%s\": \"%s\", expected \"%s\"\n",
                         insert ? "insert" : "replace", letter, order, value.c_str(), buffer.get(),
                         model.c_str());
          }
          FUZZ_CHECK(!clamped || model == buffer.get());
        }
        // The next step starts from the buffer's text, since after an unclamped order the model
        // has none to offer.
        value = buffer.get();
        break;
      }
      case 5:
        if (input.ConsumeBool()) {
          drivemap::DeleteDriveFromVector(order, buffer.get());
        } else {
          drivemap::DeleteDriveFromVectorR(order, buffer.get());
        }
        FUZZ_CHECK(!clamped || Delete(value, order) == buffer.get());
        value = buffer.get();
        break;
      case 6:
        drivemap::AllignDriveVectorToPath(buffer.get());
        break;
    }
    // Operations 3 to 6 must leave the vector in step with the text, also when an addition was
    // refused for lack of room.
    if (op >= 3) {
      FUZZ_CHECK(Pc().vector() == Vector(value));
    }
  }
  return 0;
}
