/*
 * Merges the output parts of sharded runs by walking the items in their first order and copying
 * each one's lines from the part its turn falls on. ShardPartReader serves a part's bytes from a
 * buffer refilled by chunks, and ShardMerger keeps one such reader for each part, so the parts
 * advance side by side. The calls must come as Begin, then Take or TakeRecord item by item, then
 * Finish, because nothing read from a part can be read again. Faults travel back as message texts,
 * and an empty optional lets the merge go on.
 */
#include "cli/shard_merge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/cli_common.h"
#include "cli/csv_writer.h"
#include "cli/fd_output.h"
#include "cli/json_writer.h"
#include "engine/report.h"
#include "engine/textconv.h"

namespace quorva {
namespace {

constexpr size_t kPreview = 60;

// How a mass's record begins, as quorva-cli batch writes it.
std::string RecordKey(bool csv, const PeakEntry& entry) {
  // The key ends with the separator after the mass, so that a mass 100.5 does not match a record
  // of 100.55: id a gives a,100.5, in CSV and {"id": "a", "mass": "100.5", in JSON. The object is
  // left open on purpose, as the key is only a record's beginning.
  std::string key;
  if (csv) {
    CsvLine(key).Field(entry.id).Field(entry.massText);
    return key + ",";  // the formula's field follows
  }
  JsonWriter(key).BeginObject().Key("id").Text(entry.id).Key("mass").String(entry.massText);
  return key + ", ";  // the counts follow
}

}  // namespace

// A directory is refused before file is set, while a failed open leaves an object there.
// OpenMergeParts tells the two cases apart by that.
std::optional<std::string> OpenInput(const std::string& name, std::unique_ptr<InputFile>& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) {
    return "cannot read '" + name + "': it is a directory";
  }
  file = std::make_unique<InputFile>(name, &cliInterrupted);
  if (!file->IsOpen()) return "cannot open '" + name + "': " + std::strerror(file->OpenError());
  return std::nullopt;
}

std::optional<std::string> InputThatIsTheOutput(std::ostream& out,
                                                const std::vector<std::string>& files) {
  // Only an output that writes through an FdOutputBuffer has a descriptor to compare; any other
  // stream gives nothing.
  const auto* buffer = dynamic_cast<const FdOutputBuffer*>(out.rdbuf());
  struct stat output {};
  if (!buffer || fstat(buffer->fd(), &output) != 0 || !S_ISREG(output.st_mode)) return std::nullopt;
  for (const std::string& name : files) {
    struct stat input {};
    const int got = name == "-" ? fstat(STDIN_FILENO, &input) : stat(name.c_str(), &input);
    // An input whose stat fails is passed over here; opening it is what reports the fault.
    if (got == 0 && input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
      return name == "-" ? "standard input" : name;
    }
  }
  return std::nullopt;
}

bool AllRegularFiles(const std::vector<std::string>& files) {
  return std::all_of(files.begin(), files.end(), [](const std::string& path) {
    // With an error code the test gives false for a path that cannot be examined, instead of
    // throwing.
    std::error_code ec;
    return path != "-" && std::filesystem::is_regular_file(path, ec);
  });
}

std::optional<std::string> OpenMergeParts(const std::vector<std::string>& names, OpenParts& out) {
  for (const std::string& name : names) {
    std::unique_ptr<InputFile> file;
    if (std::optional<std::string> error = OpenInput(name, file)) {
      if (file) *error += " (every shard's part is needed)";  // not a folder, yet not opened
      return error;
    }
    // The pointer stays good when the InputFile's owner moves into out.files, since the object
    // itself does not move. out must therefore outlive whatever reads the streams.
    out.streams.push_back(&file->Stream());
    out.files.push_back(std::move(file));
  }
  return std::nullopt;
}

// A chunk of 0 would make Available loop forever: a read of 0 bytes is never less than asked, so
// the end would not be seen.
ShardPartReader::ShardPartReader(std::istream& in, size_t chunk)
    : in_(in), chunk_(std::max<size_t>(chunk, 1)) {}

// May return more than n: with chunks of 4 bytes and n = 6, an empty buffer is filled twice and 8
// comes back. A refill moves the buffer, so pointers into it do not survive the next call.
size_t ShardPartReader::Available(size_t n) {
  while (buffer_.size() - pos_ < n && !end_) {
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    const size_t old = buffer_.size();
    buffer_.resize(old + chunk_);
    std::streamsize got = 0;
    try {
      if (in_.rdbuf())
        got = in_.rdbuf()->sgetn(buffer_.data() + old, static_cast<std::streamsize>(chunk_));
    } catch (const std::system_error& e) {
      error_ = e.code().message();
    }
    // After a throw got is still 0, so the room added is taken back and end_ is set below. A
    // failed read thus looks like the input's end until Error() is asked.
    buffer_.resize(old + static_cast<size_t>(std::max<std::streamsize>(got, 0)));
    // sgetn gives less than asked only at the input's end.
    if (got < static_cast<std::streamsize>(chunk_)) end_ = true;
  }
  return buffer_.size() - pos_;
}

bool ShardPartReader::AtEnd() {
  return Available(1) == 0;
}

// Consumes nothing, so a CopyLine after it still copies the prefix with the rest of the line.
bool ShardPartReader::NextLineStartsWith(std::string_view prefix) {
  if (Available(prefix.size()) < prefix.size()) return false;
  return std::string_view(buffer_).substr(pos_, prefix.size()) == prefix;
}

bool ShardPartReader::CopyLine(std::ostream* out) {
  for (;;) {
    const size_t available = Available(1);
    if (available == 0) return false;
    const char* start = buffer_.data() + pos_;
    const auto* end = static_cast<const char*>(std::memchr(start, '\n', available));
    // With "ab\ncd" waiting, take is 3, the line end included. Without a line end all that waits
    // is taken and the loop fetches more, so a long line passes through in pieces.
    const size_t take = end ? static_cast<size_t>(end - start) + 1 : available;
    if (out) out->write(start, static_cast<std::streamsize>(take));
    pos_ += take;
    if (end) {
      ++line_;
      return true;
    }
  }
}

ShardPartReader::LineRead ShardPartReader::ReadLine(std::string& line, size_t limit) {
  line.clear();
  for (;;) {
    const size_t available = Available(1);
    if (available == 0) return LineRead::Unended;
    const char* start = buffer_.data() + pos_;
    const auto* end = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t take = end ? static_cast<size_t>(end - start) + 1 : available;
    // The line end does not count against the limit: with limit 5, "abcde\n" is whole, while
    // "abcdef" is too long and leaves "abcde" in line. As line never grows past limit unless its
    // end is reached, the subtraction below cannot wrap.
    if (line.size() + take > limit + (end ? 1 : 0)) {
      line.append(start, limit - line.size());
      return LineRead::TooLong;
    }
    line.append(start, take);
    pos_ += take;
    if (end) {
      ++line_;
      return LineRead::Whole;
    }
  }
}

std::string ShardPartReader::Preview(size_t limit) {
  // Available may hold more than limit, hence the second bound.
  const size_t available = std::min(Available(limit), limit);
  const std::string_view text = std::string_view(buffer_).substr(pos_, available);
  return std::string(text.substr(0, text.find('\n')));
}

ShardMerger::ShardMerger(bool csv, std::vector<std::istream*> parts, std::vector<std::string> names,
                         std::string list, std::ostream* out, size_t chunk,
                         ShardWording wording)
    : csv_(csv),
      names_(std::move(names)),
      lastKey_(parts.size()),
      list_(std::move(list)),
      out_(out),
      wording_(std::move(wording)) {
  // The readers refer to the streams without owning them. At least one part is needed, since Take
  // divides by their number.
  for (std::istream* part : parts)
    parts_.push_back(std::make_unique<ShardPartReader>(*part, chunk));
}

std::string ShardMerger::Where(size_t part, int64_t line) const {
  return names_[part] + " (shard " + FormatInt(static_cast<int64_t>(part) + 1) + " of " +
         FormatInt(static_cast<int64_t>(parts_.size())) + "), line " + FormatInt(line);
}

std::string ShardMerger::Describe(const PeakEntry& entry) const {
  return "the mass of id '" + entry.id + "' (" + list_ + " line " + FormatInt(entry.line) + ")";
}

// Asked wherever a part seems to end or not to match, so that a failed read is not reported as a
// part cut short or of another list.
std::optional<std::string> ShardMerger::ReadError(size_t part) const {
  const std::string& error = parts_[part]->Error();
  if (error.empty()) return std::nullopt;
  return names_[part] + " cannot be read: " + error;
}

std::optional<std::string> ShardMerger::Begin() {
  if (!csv_) return std::nullopt;
  std::string first;
  for (size_t i = 0; i < parts_.size(); ++i) {
    ShardPartReader& part = *parts_[i];
    std::string header;
    const ShardPartReader::LineRead read = part.ReadLine(header, kMaxHeaderLength);
    if (auto error = ReadError(i)) return error;
    // Empty means that not one byte came: a blank first line would still hold its '\n'.
    if (header.empty()) {
      return names_[i] + " is empty: it has no CSV header line (did its run fail at the start?)";
    }
    if (read == ShardPartReader::LineRead::TooLong) {
      return Where(i, 1) + ": the header line is longer than " +
             FormatInt(static_cast<int64_t>(kMaxHeaderLength)) +
             " characters: the part is no output of " + wording_.program;
    }
    if (read == ShardPartReader::LineRead::Unended) {
      return Where(i, 1) + ": the header line has no line end: the part is cut short";
    }
    if (i == 0) {
      // The header keeps its '\n', so it is compared and written together with its line end.
      first = header;
      if (out_) out_->write(first.data(), static_cast<std::streamsize>(first.size()));
    } else if (header != first) {
      return Where(i, 1) + ": the header differs from " + names_[0] +
             "'s: the parts come from runs with different options";
    }
  }
  return std::nullopt;
}

std::optional<std::string> ShardMerger::Take(const PeakEntry& entry) {
  // Ordinals count from 1: with 3 parts, ordinal 5 gives (5 - 1) % 3 = 1, the part of shard 2.
  const size_t i = static_cast<size_t>((entry.ordinal - 1) % static_cast<int64_t>(parts_.size()));
  const std::string key = RecordKey(csv_, entry);
  // TakeRecord takes every consecutive CSV line with the key, so the first of two equal neighbours
  // would swallow the lines of both. Comparing with the same part's previous key is enough,
  // because only neighbours in a part can run together. JSON records are one line each and need no
  // such test.
  if (csv_ && key == lastKey_[i]) {
    return names_[i] + ": " + Describe(entry) +
           " has the same id and mass as the shard's mass before it, so their CSV lines cannot "
           "be told apart: give the list distinct ids, or merge JSON Lines (--format json)";
  }
  lastKey_[i] = key;
  return TakeRecord(i, key, Describe(entry), csv_);
}

std::optional<std::string> ShardMerger::TakeRecord(size_t i, const std::string& key,
                                                   const std::string& what, bool severalLines) {
  ShardPartReader& part = *parts_[i];
  const int64_t line = part.Line();
  if (part.AtEnd()) {
    if (auto error = ReadError(i)) return error;
    return Where(i, line) + ": the part ends where " + what +
           " belongs: it is incomplete (cut short, or its run did not finish)";
  }
  if (!part.NextLineStartsWith(key)) {
    if (auto error = ReadError(i)) return error;
    return Where(i, line) + ": '" + part.Preview(kPreview) + "' stands where " + what +
           " belongs: the part is of another " + wording_.source + ", shard or format, or lacks " +
           wording_.items;
  }
  // Every line of the record, one after another with its key.
  do {
    // Kept before the copy, which moves the line number on when it succeeds.
    const int64_t at = part.Line();
    if (!part.CopyLine(out_)) {
      if (auto error = ReadError(i)) return error;
      return Where(i, at) + ": the line has no line end: the part is cut short";
    }
  } while (severalLines && part.NextLineStartsWith(key));
  // The look ahead for another line of the record may have met a failed read, which ends the loop
  // just as another key does.
  return ReadError(i);
}

// Each part must be used up by now; a line left over means that the part holds more than the items
// taken from it.
std::optional<std::string> ShardMerger::Finish() {
  for (size_t i = 0; i < parts_.size(); ++i) {
    ShardPartReader& part = *parts_[i];
    if (part.AtEnd()) {
      if (auto error = ReadError(i)) return error;
      continue;
    }
    return Where(i, part.Line()) + ": '" + part.Preview(kPreview) +
           "' follows the shard's last " + wording_.item + ": the part is of another " +
           wording_.source + " or shard";
  }
  return std::nullopt;
}

}  // namespace quorva
