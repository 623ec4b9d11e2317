/*
 * Collects output in a 64 KiB buffer and writes it to a descriptor when the buffer fills, on a
 * flush and on destruction.
 */
#include "cli/fd_output.h"

#include <unistd.h>

#include <cerrno>

namespace quorva {

FdOutputBuffer::FdOutputBuffer(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutputBuffer::~FdOutputBuffer() { Drain(); }

bool FdOutputBuffer::Drain() {
  const char* next = pbase();
  const char* const end = pptr();
  // A short write continues from where it stopped; once error_ is set nothing more is written.
  while (error_ == 0 && next < end) {
    const ssize_t written = ::write(fd_, next, static_cast<size_t>(end - next));
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno != 0 ? errno : EIO;
    } else if (written == 0) {
      error_ = EIO;
    } else {
      next += written;
    }
  }
  // Emptied after a failure too, so unwritten bytes are dropped and not tried again.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int FdOutputBuffer::sync() { return Drain() ? 0 : -1; }

}  // namespace quorva
