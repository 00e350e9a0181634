/*
 * Answers INT 21h calls from a test's script over a megabyte of memory that wraps at its end. Each
 * call is recorded with the Store calls made since the one before, then offered to the first
 * ordered expectation, then to the standing answers; if none matches, the test fails. Answers
 * receive the machine itself and reach its memory through Peek and Poke, which leave no trace in
 * the record.
 */
#include "support/scripted_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "system/shell/bound_machine.h"

namespace testing_support {

namespace {
constexpr std::size_t kMemorySize = 1 << 20;

// Wraps as a 20-bit address does: FFFF:0010 is 100000h, which becomes 0.
std::size_t Address(seam::FarPtr at) {
  return seam::Linear(at) % kMemorySize;
}
}  // namespace

ScriptedMachine::ScriptedMachine() : memory_(kMemorySize, 0) {}

// An expectation still queued means that the code under test stopped short of the script.
ScriptedMachine::~ScriptedMachine() {
  if (!expected_.empty()) {
    ADD_FAILURE() << "scripted machine: " << expected_.size() << " expected call(s) not made";
  }
}

void ScriptedMachine::ExpectAh(std::uint8_t ah, Answer answer) {
  expected_.push_back(Rule{false, ah, std::move(answer)});
}
void ScriptedMachine::ExpectAx(std::uint16_t ax, Answer answer) {
  expected_.push_back(Rule{true, ax, std::move(answer)});
}
void ScriptedMachine::AllowAh(std::uint8_t ah, Answer answer) {
  allowed_.push_back(Rule{false, ah, std::move(answer)});
}
void ScriptedMachine::AllowAx(std::uint16_t ax, Answer answer) {
  allowed_.push_back(Rule{true, ax, std::move(answer)});
}

// An AH rule ignores AL, so one for E9h takes both E900h and E901h.
bool ScriptedMachine::Matches(const Rule& rule, const seam::Registers& regs) {
  return rule.byAx ? regs.ax == rule.value : regs.ah() == rule.value;
}

void ScriptedMachine::Int21(seam::Registers& regs) {
  // Recorded before any answer runs, since the answer changes regs in place.
  calls_.push_back(Call{regs, std::move(pending_)});
  pending_.clear();
  if (!expected_.empty() && Matches(expected_.front(), regs)) {
    // Taken off the queue before it runs, so the answer can add expectations or make calls of its
    // own without meeting this rule again.
    Rule rule = std::move(expected_.front());
    expected_.pop_front();
    rule.answer(regs, *this);
    return;
  }
  // The earliest matching rule wins, so a later one for the same value has no effect. An ordered
  // expectation that did not match stays at the front.
  for (const Rule& rule : allowed_) {
    if (Matches(rule, regs)) {
      rule.answer(regs, *this);
      return;
    }
  }
  char text[80];
  std::snprintf(text, sizeof text, "unexpected INT 21h AX=%04Xh", regs.ax);
  // The expected value is printed in decimal, so E900h appears as 59648.
  ADD_FAILURE() << text
                << (expected_.empty()
                        ? std::string(" (no call expected)")
                        : " (expected AH/AX " + std::to_string(expected_.front().value) + ")");
  // The failure above does not stop the test, so the caller gets an error both ways, in carry and
  // in AL.
  regs.carry = true;
  regs.set_al(0xFF);
}

void ScriptedMachine::Fetch(std::uint16_t segment, std::uint16_t offset, void* buffer,
                            std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::size_t base = Address({segment, offset});
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = memory_[(base + i) % kMemorySize];
  }
}

void ScriptedMachine::Store(std::uint16_t segment, std::uint16_t offset, const void* buffer,
                            std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  const std::size_t base = Address({segment, offset});
  for (std::size_t i = 0; i < count; ++i) {
    memory_[(base + i) % kMemorySize] = in[i];
  }
  // Keeps the segment and offset as given, not the linear address, so tests can compare them with
  // the registers of the call.
  pending_.push_back(Stored{{segment, offset}, std::vector<std::uint8_t>(in, in + count)});
}

seam::TransferArea ScriptedMachine::Transfer() {
  return {kTransfer, kTransferSize};
}

std::vector<std::uint8_t> ScriptedMachine::Peek(seam::FarPtr at, std::size_t count) const {
  std::vector<std::uint8_t> out(count);
  const std::size_t base = Address(at);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = memory_[(base + i) % kMemorySize];
  }
  return out;
}

void ScriptedMachine::Poke(seam::FarPtr at, const std::vector<std::uint8_t>& bytes) {
  const std::size_t base = Address(at);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    memory_[(base + i) % kMemorySize] = bytes[i];
  }
}

std::string ScriptedMachine::PeekString(seam::FarPtr at) const {
  std::string out;
  std::size_t a = Address(at);
  // The size limit ends the loop when memory holds no NUL at all.
  while (memory_[a] != 0 && out.size() < kMemorySize) {
    out.push_back(static_cast<char>(memory_[a]));
    a = (a + 1) % kMemorySize;
  }
  return out;
}

BoundScope::BoundScope(seam::Machine& machine) {
  drivemap::BindMachine(&machine);
}
// Leaves no machine bound instead of restoring an earlier one, so scopes must not be nested.
BoundScope::~BoundScope() {
  drivemap::BindMachine(nullptr);
}

}  // namespace testing_support
