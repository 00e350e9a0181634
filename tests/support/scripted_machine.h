// A machine for byte-level tests of the system: it records every call (the
// registers in and the bytes stored before it) and answers from a script. A
// call that nothing in the script expects fails the test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "seam/machine.h"

namespace testing_support {

class ScriptedMachine final : public seam::Machine {
 public:
  using Answer = std::function<void(seam::Registers&, ScriptedMachine&)>;

  // Bytes the system stored into memory before a call.
  struct Stored {
    seam::FarPtr at;
    std::vector<std::uint8_t> bytes;
  };
  struct Call {
    seam::Registers in;
    std::vector<Stored> stores;
  };

  ScriptedMachine();
  ~ScriptedMachine() override;

  // The next call, in order, must have this AH (ExpectAh) or AX (ExpectAx).
  void ExpectAh(std::uint8_t ah, Answer answer);
  void ExpectAx(std::uint16_t ax, Answer answer);
  // Standing answers for any number of calls with this AH or AX, used when no
  // ordered expectation matches.
  void AllowAh(std::uint8_t ah, Answer answer);
  void AllowAx(std::uint16_t ax, Answer answer);

  // Every call made so far.
  const std::vector<Call>& calls() const { return calls_; }
  // True when every ordered expectation has been met.
  bool Done() const { return expected_.empty(); }

  // Direct access to the memory, for answers and checks.
  std::vector<std::uint8_t> Peek(seam::FarPtr at, std::size_t count) const;
  void Poke(seam::FarPtr at, const std::vector<std::uint8_t>& bytes);
  std::string PeekString(seam::FarPtr at) const;  // up to the NUL

  void Int21(seam::Registers& regs) override;
  void Fetch(std::uint16_t segment, std::uint16_t offset, void* buffer, std::size_t count) override;
  void Store(std::uint16_t segment, std::uint16_t offset, const void* buffer,
             std::size_t count) override;
  seam::TransferArea Transfer() override;

  static constexpr seam::FarPtr kTransfer{0x0800, 0x0000};
  static constexpr std::size_t kTransferSize = 0x1000;

 private:
  struct Rule {
    bool byAx;
    std::uint16_t value;
    Answer answer;
  };
  static bool Matches(const Rule& rule, const seam::Registers& regs);

  std::vector<std::uint8_t> memory_;
  std::deque<Rule> expected_;
  std::vector<Rule> allowed_;
  std::vector<Call> calls_;
  std::vector<Stored> pending_;
};

// Binds a machine for the system's calls for the lifetime of the guard.
class BoundScope {
 public:
  explicit BoundScope(seam::Machine& machine);
  ~BoundScope();
  BoundScope(const BoundScope&) = delete;
  BoundScope& operator=(const BoundScope&) = delete;
};

}  // namespace testing_support
