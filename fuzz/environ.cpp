// The environment operations on arbitrary blocks and arena headers: any
// segment, any size word, any DOS version, any bytes in the block, and
// heap copies that may fail. Nothing outside the block may be read or
// written but the header's size word.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support.h"
#include "system/misc/environ.h"
#include "system/misc/environ_internal.h"
#include "system/misc/gpthevar.h"
#include "system/shell/bound_machine.h"

namespace {

using drivemap::CCODE;

// A PC with nothing but memory, the environment segment (BAh) and the DOS
// version (30h). Every copy is checked against the block it may touch.
class EnvironmentPc final : public seam::Machine {
 public:
  static constexpr std::uint32_t kSize = 1u << 20;

  EnvironmentPc() : memory_(kSize) {}

  void Reset(std::uint16_t segment, std::uint8_t dosMajor, std::size_t blockSize) {
    segment_ = segment;
    dosMajor_ = dosMajor;
    blockSize_ = blockSize;
  }

  // The 64 KiB from segment:0 become text and then fill bytes.
  void Fill(std::uint16_t segment, const std::string& text, std::uint8_t fill) {
    const std::uint32_t start = static_cast<std::uint32_t>(segment) << 4;
    const std::uint32_t first = std::min<std::uint32_t>(0x10000, kSize - start);
    std::memset(memory_.data() + start, fill, first);
    std::memset(memory_.data(), fill, 0x10000 - first);
    for (std::size_t i = 0; i < text.size() && i < 0x10000; ++i) {
      At(segment, static_cast<std::uint32_t>(i)) = static_cast<std::uint8_t>(text[i]);
    }
  }

  std::uint8_t& At(std::uint16_t segment, std::uint32_t offset) {
    return memory_[((static_cast<std::uint32_t>(segment) << 4) + (offset & 0xFFFF)) & (kSize - 1)];
  }

  void Int21(seam::Registers& regs) override {
    if (regs.ah() == 0xBA) {
      regs.dx = segment_;
    } else if (regs.ah() == 0x30) {
      regs.set_al(dosMajor_);
      regs.set_ah(0);
    } else {
      // The environment module makes no other call.
      FUZZ_CHECK(regs.ah() == 0xBA || regs.ah() == 0x30);
    }
  }
  void Fetch(std::uint16_t segment, std::uint16_t offset, void* buffer,
             std::size_t count) override {
    const bool header =
        segment == static_cast<std::uint16_t>(segment_ - 1) && offset == 3 && count == 2;
    FUZZ_CHECK(header || InBlock(segment, offset, count));
    Copy(segment, offset, count, [&](std::uint8_t* memory, std::size_t done, std::size_t n) {
      std::memcpy(static_cast<std::uint8_t*>(buffer) + done, memory, n);
    });
  }
  void Store(std::uint16_t segment, std::uint16_t offset, const void* buffer,
             std::size_t count) override {
    FUZZ_CHECK(InBlock(segment, offset, count));
    Copy(segment, offset, count, [&](std::uint8_t* memory, std::size_t done, std::size_t n) {
      std::memcpy(memory, static_cast<const std::uint8_t*>(buffer) + done, n);
    });
  }
  // count bytes from segment:0, as the checks see them.
  std::vector<std::uint8_t> Read(std::uint16_t segment, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    Copy(segment, 0, count, [&](std::uint8_t* memory, std::size_t done, std::size_t n) {
      std::memcpy(bytes.data() + done, memory, n);
    });
    return bytes;
  }

  seam::TransferArea Transfer() override { return {{0x9000, 0}, 0x1000}; }

 private:
  // Calls step(memory, done, n) for each run of bytes that lies together in
  // the 1 MiB: the offset wraps at 64 KiB, the linear address at 1 MiB.
  template <typename Step>
  void Copy(std::uint16_t segment, std::uint16_t offset, std::size_t count, Step step) {
    std::size_t done = 0;
    while (done < count) {
      const auto at = static_cast<std::uint16_t>(offset + done);
      const std::uint32_t linear = ((static_cast<std::uint32_t>(segment) << 4) + at) & (kSize - 1);
      const std::size_t n =
          std::min({count - done, std::size_t{0x10000} - at, std::size_t{kSize} - linear});
      step(memory_.data() + linear, done, n);
      done += n;
    }
  }

  bool InBlock(std::uint16_t segment, std::uint16_t offset, std::size_t count) const {
    return segment == segment_ && offset == 0 && count <= blockSize_;
  }

  std::vector<std::uint8_t> memory_;
  std::uint16_t segment_ = 0;
  std::uint8_t dosMajor_ = 5;
  std::size_t blockSize_ = 0;
};

// Heap copies made so far in this input; the one numbered `failing` fails.
int copies = 0;

EnvironmentPc& Pc() {
  static EnvironmentPc pc;
  return pc;
}

// The block's bytes, and the 64 bytes after it that must never change.
std::vector<std::uint8_t> Block(std::uint16_t segment, std::size_t size) {
  return Pc().Read(segment, std::min<std::size_t>(size + 64, 0x10000));
}

std::string Text(FuzzedDataProvider& input, std::size_t most) {
  std::string text = input.ConsumeRandomLengthString(most);
  return text.substr(0, text.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  drivemap::BindMachine(&Pc());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto segment = input.ConsumeIntegral<std::uint16_t>();
  const auto dosMajor = input.ConsumeIntegralInRange<std::uint8_t>(2, 7);
  const auto paragraphs = input.ConsumeIntegral<std::uint16_t>();
  const auto fill = input.ConsumeIntegral<std::uint8_t>();
  const std::string list = input.ConsumeRandomLengthString(2048);
  const int failing = input.ConsumeIntegralInRange<int>(0, 8);

  std::size_t counted = paragraphs;
  if (dosMajor == 2 && counted > 0) {
    --counted;
  }
  const std::size_t blockSize = std::min<std::size_t>(counted, 0x0FFF) * 16;
  EnvironmentPc& pc = Pc();
  pc.Reset(segment, dosMajor, blockSize);
  const auto header = static_cast<std::uint16_t>(segment - 1);
  for (std::uint32_t i = 0; i < 16; ++i) {
    pc.At(header, i) = fill;
  }
  pc.At(header, 0) = 'M';
  pc.At(header, 3) = static_cast<std::uint8_t>(paragraphs & 0xFF);
  pc.At(header, 4) = static_cast<std::uint8_t>(paragraphs >> 8);
  pc.Fill(segment, list, fill);

  copies = 0;
  drivemap::environmentAllocationGate = [failing](std::size_t) { return ++copies != failing; };
  for (int step = 0; step < 12 && input.remaining_bytes() > 0; ++step) {
    const int op = input.ConsumeIntegralInRange<int>(0, 3);
    const std::string name = Text(input, 16);
    const std::vector<std::uint8_t> before = Block(segment, blockSize);
    switch (op) {
      case 0: {
        const CCODE length = drivemap::GetEnvironmentVariableLength(name.c_str());
        FUZZ_CHECK(length >= -2 && (length < 0 || static_cast<std::size_t>(length) < blockSize));
        if (length >= 0) {
          const std::unique_ptr<char[]> value(new char[static_cast<std::size_t>(length) + 1]);
          const CCODE copied = drivemap::_CopyEnvironmentVariable(
              name.c_str(), value.get(), static_cast<std::size_t>(length) + 1);
          FUZZ_CHECK(copied == -2 ||
                     (copied == 0 && std::strlen(value.get()) == static_cast<std::size_t>(length)));
        }
        break;
      }
      case 1: {
        const std::string value = Text(input, 600);
        const CCODE put = drivemap::PutEnvironmentVariable(name.c_str(), value.c_str());
        FUZZ_CHECK(put == 0 || put == -1 || put == -2);
        if (put != 0) {
          FUZZ_CHECK(Block(segment, blockSize) == before);
        } else if (!value.empty() && copies >= failing) {
          // Found again: the new entry, or one with the same name before it.
          FUZZ_CHECK(drivemap::GetEnvironmentVariableLength(name.c_str()) >= 0);
        }
        break;
      }
      case 2: {
        char* copy = nullptr;
        drivemap::WORD copySize = 0;
        const CCODE got = drivemap::GetPathEnvironmentVariable(&copy, &copySize);
        FUZZ_CHECK(got == 0 || got == -2 || got == 182 || got == drivemap::kPathTooLong);
        if (copy != nullptr) {
          FUZZ_CHECK(copySize >= 254 && std::memchr(copy, '\0', copySize) != nullptr);
          FUZZ_CHECK(got != 0 || std::strlen(copy) + 255 <= copySize);
        } else {
          FUZZ_CHECK(got == 182 || got == drivemap::kPathTooLong);
        }
        delete[] copy;
        break;
      }
      case 3:
        FUZZ_CHECK(drivemap::PutEnvironmentVariable(name.c_str(), nullptr) != -1);
        break;
    }
    // Bytes past the block are never touched.
    const std::vector<std::uint8_t> after = Block(segment, blockSize);
    FUZZ_CHECK(std::equal(after.begin() + static_cast<std::ptrdiff_t>(blockSize), after.end(),
                          before.begin() + static_cast<std::ptrdiff_t>(blockSize)));
  }
  drivemap::environmentAllocationGate = nullptr;
  return 0;
}
