#pragma once
// An output stream over a file descriptor that remembers why writing failed,
// so the command line can say so instead of failing silently.

#include <array>
#include <streambuf>

namespace quorva {

class FdOutputBuffer : public std::streambuf {
 public:
  explicit FdOutputBuffer(int fd);
  ~FdOutputBuffer() override;
  FdOutputBuffer(const FdOutputBuffer&) = delete;
  FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

  // The descriptor written to.
  int fd() const { return fd_; }

  // The errno of the first write that failed; 0 while every write succeeded.
  // After a failure everything further is dropped.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();

  int fd_;
  int error_ = 0;
  std::array<char, 1 << 16> buffer_;
};

}  // namespace quorva
