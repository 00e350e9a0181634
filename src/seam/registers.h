// The registers of one INT 21h call, with the byte views that DOS and the
// shell use, and the carry flag.
#pragma once

#include <cstdint>

namespace seam {

// The byte registers have no storage of their own: ah() and al() read the two halves of ax, so
// writing either view changes what the other returns.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  std::uint16_t ds = 0;
  std::uint16_t es = 0;
  // DOS calls that report failure this way set the flag and leave the error code in ax, so read it
  // before ax is reused.
  bool carry = false;

  std::uint8_t ah() const { return High(ax); }
  std::uint8_t al() const { return Low(ax); }
  std::uint8_t bh() const { return High(bx); }
  std::uint8_t bl() const { return Low(bx); }
  std::uint8_t ch() const { return High(cx); }
  std::uint8_t cl() const { return Low(cx); }
  std::uint8_t dh() const { return High(dx); }
  std::uint8_t dl() const { return Low(dx); }

  void set_ah(std::uint8_t v) { SetHigh(ax, v); }
  void set_al(std::uint8_t v) { SetLow(ax, v); }
  void set_bh(std::uint8_t v) { SetHigh(bx, v); }
  void set_bl(std::uint8_t v) { SetLow(bx, v); }
  void set_ch(std::uint8_t v) { SetHigh(cx, v); }
  void set_cl(std::uint8_t v) { SetLow(cx, v); }
  void set_dh(std::uint8_t v) { SetHigh(dx, v); }
  void set_dl(std::uint8_t v) { SetLow(dx, v); }

  bool operator==(const Registers&) const = default;

 private:
  static std::uint8_t High(std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); }
  static std::uint8_t Low(std::uint16_t w) { return static_cast<std::uint8_t>(w & 0xFF); }
  static void SetHigh(std::uint16_t& w, std::uint8_t v) {
    // Keeps the low byte and replaces the high one: with ax = 1234h, set_ah(56h) gives 5634h.
    w = static_cast<std::uint16_t>((w & 0x00FF) | (v << 8));
  }
  static void SetLow(std::uint16_t& w, std::uint8_t v) {
    w = static_cast<std::uint16_t>((w & 0xFF00) | v);
  }
};

// A real-mode address.
struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  // Compares the pair, not the place it names: 1000h:0010h and 1001h:0000h differ here though both
  // are linear 10010h.
  bool operator==(const FarPtr&) const = default;
};

// Linear address of a real-mode address (segment * 16 + offset).
inline std::uint32_t Linear(FarPtr p) {
  // Nothing wraps at 1 MB: FFFFh:FFFFh gives 10FFEFh.
  return (static_cast<std::uint32_t>(p.segment) << 4) + p.offset;
}

}  // namespace seam
