/*
 * Reads descriptors with poll and read so that a wait for input can be broken off by a stop flag.
 * InputFile opens a path and puts an FdInputBuffer under its stream. ReadAtMost pulls from a
 * stream's buffer and turns the exception thrown by a failed read into a text.
 */
#include "cli/fd_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "engine/textconv.h"

namespace quorva {

FdInputBuffer::FdInputBuffer(int fd, const std::atomic<bool>* stop) : fd_(fd), stop_(stop) {
  struct stat st {};
  // When fstat fails waits_ stays true, so a descriptor of unknown kind is polled before it is
  // read.
  if (fstat(fd, &st) == 0) waits_ = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  while (true) {
    if (stop_ && stop_->load()) throw std::system_error(EINTR, std::generic_category());
    if (waits_ && stop_) {
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, 100);
      // A timeout after 100 ms goes back to the top, where the stop flag is looked at again; a
      // blocking read would not return there.
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      // Other outcomes, errors included, are left to the read to tell.
    }
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
      return traits_type::to_int_type(*gptr());
    }
    if (got == 0) return traits_type::eof();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever passed it: wait for data.
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 100);
      continue;
    }
    throw std::system_error(errno, std::generic_category());
  }
}

InputFile::InputFile(const std::string& path, const std::atomic<bool>* stop) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    openError_ = errno;
    return;
  }
  struct stat st {};
  if (fstat(fd_, &st) == 0) {
    regular_ = S_ISREG(st.st_mode);
    directory_ = S_ISDIR(st.st_mode);
  }
  buffer_.emplace(fd_, stop);
  // Setting the buffer also clears the badbit that the stream has from starting with a null one.
  stream_.rdbuf(&*buffer_);
}

InputFile::~InputFile() {
  stream_.rdbuf(nullptr);
  buffer_.reset();
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> ReadAtMost(std::istream& in, size_t limit, std::string& text) {
  text.clear();
  std::streambuf* buf = in.rdbuf();
  if (!buf) return std::nullopt;
  try {
    char piece[1 << 16];
    // Calls the buffer itself, because istream's own read would catch the exception and only set
    // badbit.
    for (std::streamsize got; (got = buf->sgetn(piece, sizeof piece)) > 0;) {
      if (text.size() + static_cast<size_t>(got) > limit) {
        text.clear();
        return "longer than " + FormatInt(static_cast<int64_t>(limit)) + " bytes";
      }
      text.append(piece, static_cast<size_t>(got));
    }
  } catch (const std::system_error& e) {
    text.clear();
    return "cannot be read: " + e.code().message();
  }
  return std::nullopt;
}

}  // namespace quorva
