// The batch's input as pipes and special files give it. The same bytes read
// from a pipe in pieces of any size give what they give read at once, masses,
// refusals and the batch's output alike; an input whose read fails part way
// gives a prefix of those masses and then a refusal of the whole file, never
// a mass of a line cut short; and every id comes out of the batch's JSON with
// its characters (UTF-8), or its bytes (anything else).

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <istream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/peak_list.h"
#include "cli/batch_cli.h"
#include "cli/cli_common.h"
#include "cli/fd_input.h"
#include "tests/fuzz/fuzz_check.h"

namespace quorva {
namespace {

constexpr size_t kMaxSearched = 6;  // masses the batch searches (milliseconds each)

struct Read {
  std::vector<PeakEntry> entries;
  std::vector<std::string> refusals;  // messages
  bool failed = false;
};

Read ReadAll(std::istream& in) {
  PeakListReader reader(in, "list");
  Read out;
  PeakEntry entry;
  PeakListError error;
  for (auto status = reader.Next(entry, error); status != PeakListReader::Status::End;
       status = reader.Next(entry, error)) {
    if (status == PeakListReader::Status::Mass) {
      out.entries.push_back(entry);
    } else {
      out.refusals.push_back(error.Message());
      out.failed = reader.Failed();
    }
  }
  return out;
}

bool Same(const PeakEntry& a, const PeakEntry& b) {
  return a.id == b.id && a.massText == b.massText && a.line == b.line && a.ordinal == b.ordinal &&
         a.charge == b.charge && a.toleranceMmu == b.toleranceMmu;
}

// Gives the text in pieces of the sizes given (in turn), then ends or fails.
class PieceInput : public std::streambuf {
 public:
  PieceInput(std::string text, std::vector<size_t> pieces, bool fails)
      : text_(std::move(text)), pieces_(std::move(pieces)), fails_(fails) {}

 protected:
  int_type underflow() override {
    if (at_ >= text_.size()) {
      if (fails_) throw std::system_error(EIO, std::generic_category());
      return traits_type::eof();
    }
    const size_t piece = pieces_.empty() ? text_.size() : pieces_[next_++ % pieces_.size()];
    const size_t n = std::min(piece, text_.size() - at_);
    setg(text_.data() + at_, text_.data() + at_, text_.data() + at_ + n);
    at_ += n;
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string text_;
  std::vector<size_t> pieces_;
  bool fails_;
  size_t at_ = 0;
  size_t next_ = 0;
};

// Writes the text into a pipe in pieces from another thread; the read end
// goes to an FdInputBuffer as standard input would.
class PipeInput {
 public:
  PipeInput(const std::string& text, const std::vector<size_t>& pieces) {
    FUZZ_CHECK(pipe(fds_) == 0);
    writer_ = std::thread([this, text, pieces] {
      size_t at = 0;
      for (size_t k = 0; at < text.size(); ++k) {
        const size_t piece = pieces.empty() ? text.size() : pieces[k % pieces.size()];
        const ssize_t n = write(fds_[1], text.data() + at, std::min(piece, text.size() - at));
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      close(fds_[1]);
    });
    buffer_.emplace(fds_[0], &stop_);
    stream_.rdbuf(&*buffer_);
  }
  ~PipeInput() {
    // Whatever was not read is drained, so that the writer ends.
    char sink[4096];
    while (read(fds_[0], sink, sizeof sink) > 0) {
    }
    writer_.join();
    close(fds_[0]);
  }
  std::istream& Stream() { return stream_; }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
  std::atomic<bool> stop_{false};
  std::optional<FdInputBuffer> buffer_;
  std::istream stream_{nullptr};
};

// Valid UTF-8 as the Unicode standard has it: shortest forms, no surrogates,
// nothing past U+10FFFF.
bool IsValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3
                                        : lead >> 3 == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (b >> 6 != 2) return false;
      cp = cp << 6 | (b & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code points of a JSON string (quotes included), as a JSON reader takes them.
std::vector<uint32_t> JsonCodePoints(const std::string& json) {
  FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  std::vector<uint32_t> out;
  auto hex = [&](size_t at) {
    FUZZ_CHECK(at + 4 <= json.size() - 1);
    return static_cast<uint32_t>(std::stoul(json.substr(at, 4), nullptr, 16));
  };
  for (size_t i = 1; i + 1 < json.size();) {
    const auto c = static_cast<unsigned char>(json[i]);
    FUZZ_CHECK(c >= 0x20 && c < 0x80 && c != '"');  // the line stays ASCII
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    const char e = json[i + 1];
    if (e != 'u') {
      const std::string from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
      FUZZ_CHECK(from.find(e) != std::string::npos);
      out.push_back(static_cast<unsigned char>(to[from.find(e)]));
      i += 2;
      continue;
    }
    uint32_t cp = hex(i + 2);
    i += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {  // a pair's high half: the low half must follow
      FUZZ_CHECK(json.compare(i, 2, "\\u") == 0);
      const uint32_t low = hex(i + 2);
      FUZZ_CHECK(low >= 0xDC00 && low <= 0xDFFF);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
    FUZZ_CHECK(!(cp >= 0xD800 && cp <= 0xDFFF));  // no lone half
    out.push_back(cp);
  }
  return out;
}

void CheckJsonId(const std::string& id) {
  std::string json;
  AppendJsonText(json, id);
  const std::vector<uint32_t> points = JsonCodePoints(json);
  std::string asUtf8, asBytes;
  bool bytes = true;
  for (const uint32_t cp : points) {
    AppendUtf8(asUtf8, cp);
    bytes = bytes && cp < 0x100;
    asBytes += static_cast<char>(cp);
  }
  // The characters of a UTF-8 id, else its bytes.
  FUZZ_CHECK(IsValidUtf8(id) ? asUtf8 == id : bytes && asBytes == id);
}

std::string RunBatch(std::istream& in) {
  std::ostringstream out, err;
  const int status =
      RunBatchCli({"-", "--format", "json", "--on-error", "skip", "--jobs", "2"}, in, out, err);
  return std::to_string(status) + "\n" + out.str() + err.str();
}

}  // namespace
}  // namespace quorva

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorva;
  fuzz::ByteReader bytes(data, size);
  const bool fails = bytes.Bool();
  std::vector<size_t> pieces(1 + bytes.Byte() % 4);
  for (size_t& piece : pieces) piece = 1 + bytes.Index(5000);
  const std::string text(bytes.Rest());
  if (text.size() > 200000) return 0;

  std::istringstream whole(text);
  const Read expected = ReadAll(whole);
  for (const PeakEntry& e : expected.entries) CheckJsonId(e.id);

  if (!fails) {
    PipeInput piped(text, pieces);
    const Read got = ReadAll(piped.Stream());
    FUZZ_CHECK(got.entries.size() == expected.entries.size());
    for (size_t i = 0; i < got.entries.size(); ++i)
      FUZZ_CHECK(Same(got.entries[i], expected.entries[i]));
    FUZZ_CHECK(got.refusals == expected.refusals && got.failed == expected.failed);
    if (expected.entries.size() <= kMaxSearched) {
      std::istringstream again(text);
      PipeInput pipedAgain(text, pieces);
      FUZZ_CHECK(RunBatch(pipedAgain.Stream()) == RunBatch(again));
    }
    return 0;
  }

  // The read fails after the text: a prefix of the masses, then the file's refusal.
  PieceInput failing(text, pieces, true);
  std::istream in(&failing);
  const Read got = ReadAll(in);
  FUZZ_CHECK(got.entries.size() <= expected.entries.size());
  for (size_t i = 0; i < got.entries.size(); ++i)
    FUZZ_CHECK(Same(got.entries[i], expected.entries[i]));
  FUZZ_CHECK(got.failed && !got.refusals.empty());
  FUZZ_CHECK(got.refusals.size() <= expected.refusals.size() + 1);
  if (!expected.failed) {
    FUZZ_CHECK(got.refusals.back().rfind("list: cannot be read", 0) == 0);
  }
  if (got.entries.size() <= kMaxSearched) {
    PieceInput failingAgain(text, pieces, true);
    std::istream again(&failingAgain);
    const std::string run = RunBatch(again);
    FUZZ_CHECK(run.rfind("1\n", 0) == 0);  // a failure, never a finished run
  }
  return 0;
}
