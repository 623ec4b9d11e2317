#pragma once
// Reading quorva-cli's inputs (the peak list, --pattern) from a file
// descriptor, so that a failed read is told apart from the input's end and a
// Ctrl-C is heard while a pipe sends nothing.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>

namespace quorva {

// An input stream buffer over a file descriptor. A failed read throws
// std::system_error with its errno, as the library's file buffer does (a
// reader must not take it for the end of the input). While it waits for
// data it looks at the stop flag ten times a second; once the flag is set, a
// read throws std::system_error(EINTR).
class FdInputBuffer : public std::streambuf {
 public:
  explicit FdInputBuffer(int fd, const std::atomic<bool>* stop = nullptr);
  FdInputBuffer(const FdInputBuffer&) = delete;
  FdInputBuffer& operator=(const FdInputBuffer&) = delete;

 protected:
  int_type underflow() override;

 private:
  int fd_;
  const std::atomic<bool>* stop_;
  bool waits_ = true;  // reads may wait (a pipe, a terminal, a socket)
  std::array<char, 1 << 16> buffer_;
};

// A file opened for reading through an FdInputBuffer, closed with it.
class InputFile {
 public:
  InputFile(const std::string& path, const std::atomic<bool>* stop = nullptr);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int OpenError() const { return openError_; }  // errno of a failed open
  // A regular file: reading it again from its start gives the same bytes.
  bool IsRegular() const { return regular_; }
  bool IsDirectory() const { return directory_; }
  std::istream& Stream() { return stream_; }

 private:
  int fd_ = -1;
  int openError_ = 0;
  bool regular_ = false;
  bool directory_ = false;
  std::optional<FdInputBuffer> buffer_;
  std::istream stream_{nullptr};
};

// Reads the stream to its end into text, refusing it once it holds more than
// limit bytes. Returns why it failed ("cannot be read: REASON" or "longer than
// N bytes"), or nothing.
std::optional<std::string> ReadAtMost(std::istream& in, size_t limit, std::string& text);

}  // namespace quorva
