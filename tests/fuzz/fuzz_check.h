#pragma once
// What the fuzz targets share: a check that stops the run on a broken promise
// (the fuzzer keeps the input), and a reader of the fuzzer's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace quorva::fuzz {

// Takes values from the front of the input; past its end every value is 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Bool() { return Byte() & 1; }
  // A value from 0 to count - 1.
  size_t Index(size_t count) {
    const size_t raw = size_t{Byte()} << 8 | Byte();
    return count ? raw % count : 0;
  }
  template <typename T, size_t N>
  const T& Pick(const T (&choices)[N]) {
    return choices[Index(N)];
  }
  uint64_t Bits64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | Byte();
    return v;
  }
  double Double() {
    const uint64_t bits = Bits64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Bytes up to the next zero byte (or the end), at most maxLength of them.
  std::string Text(size_t maxLength) {
    std::string out;
    while (at_ < size_ && data_[at_] != 0 && out.size() < maxLength) {
      out += static_cast<char>(data_[at_++]);
    }
    if (at_ < size_ && data_[at_] == 0) ++at_;
    return out;
  }
  std::string_view Rest() const {
    return {reinterpret_cast<const char*>(data_ + at_), size_ - at_};
  }
  bool AtEnd() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Whether text is valid UTF-8 holding no control character (C0, DEL, C1)
// other than those in allowed.
bool IsCleanUtf8(std::string_view text, std::string_view allowed = {});

}  // namespace quorva::fuzz
