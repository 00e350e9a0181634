// The part of libFuzzer's FuzzedDataProvider that the fuzz targets use, for
// the plain build that replays their corpora without libFuzzer. It takes the
// input apart exactly as libFuzzer's does (bytes and strings from the front,
// whole numbers from the back), so that each corpus file runs the way it ran
// under the fuzzer. The libFuzzer build uses libFuzzer's own header.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

class FuzzedDataProvider {
 public:
  FuzzedDataProvider(const std::uint8_t* data, std::size_t size) : data_(data), remaining_(size) {}

  std::size_t remaining_bytes() const { return remaining_; }

  // A whole number of T from min to max, read from the end of the input
  // (min when it is used up).
  template <typename T>
  T ConsumeIntegralInRange(T min, T max) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(std::uint64_t));
    if (min > max) {
      std::abort();
    }
    const std::uint64_t range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
    std::uint64_t result = 0;
    std::size_t offset = 0;
    while (offset < sizeof(T) * CHAR_BIT && (range >> offset) > 0 && remaining_ != 0) {
      --remaining_;
      result = (result << CHAR_BIT) | data_[remaining_];
      offset += CHAR_BIT;
    }
    if (range != std::numeric_limits<std::uint64_t>::max()) {
      result = result % (range + 1);
    }
    return static_cast<T>(static_cast<std::uint64_t>(min) + result);
  }

  template <typename T>
  T ConsumeIntegral() {
    return ConsumeIntegralInRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  }

  bool ConsumeBool() { return (ConsumeIntegral<std::uint8_t>() & 1) != 0; }

  // Up to count bytes from the front.
  template <typename T>
  std::vector<T> ConsumeBytes(std::size_t count) {
    static_assert(sizeof(T) == 1);
    count = std::min(count, remaining_);
    std::vector<T> bytes(count);
    if (count != 0) {
      std::memcpy(bytes.data(), data_, count);
      Advance(count);
    }
    return bytes;
  }

  // Bytes from the front up to most of them, "\\" standing for a backslash
  // and a backslash before anything else ending the string.
  std::string ConsumeRandomLengthString(std::size_t most) {
    std::string text;
    text.reserve(std::min(most, remaining_));
    for (std::size_t i = 0; i < most && remaining_ != 0; ++i) {
      char next = static_cast<char>(data_[0]);
      Advance(1);
      if (next == '\\' && remaining_ != 0) {
        next = static_cast<char>(data_[0]);
        Advance(1);
        if (next != '\\') {
          break;
        }
      }
      text += next;
    }
    return text;
  }

 private:
  void Advance(std::size_t count) {
    data_ += count;
    remaining_ -= count;
  }

  const std::uint8_t* data_;
  std::size_t remaining_;
};
