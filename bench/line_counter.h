#pragma once
// An output for the batch benchmarks: counts the lines written to it and keeps nothing.

#include <cstdint>
#include <streambuf>

namespace quorva {

class LineCounter : public std::streambuf {
 public:
  int64_t lines = 0;

 protected:
  int_type overflow(int_type c) override {
    if (c == '\n') ++lines;
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) lines += s[i] == '\n';
    return n;
  }
};

}  // namespace quorva
