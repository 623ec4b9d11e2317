#pragma once
// quorva-cli batch merge: the outputs of "quorva-cli batch --shard I/N" put
// back into the list's order, each checked against the list as it is read.
//
// Shard I holds the list's masses I, I+N, I+2N, ... in order (a mass's
// ordinal decides its shard), so the merge reads the list once and takes
// each mass's record from its shard's part in turn. A JSON Lines record is
// one line beginning {"id": ID, "mass": MASS, ; a CSV record is the run of
// lines beginning ID,MASS, after the part's header line. A record must end
// with its line end, and a part must hold exactly its shard's masses, in
// order: anything else (a part cut short, missing masses, masses of another
// list or shard, lines after the last mass) is refused with the part, its
// line and what was expected there. Memory does not grow with the list or
// with a record's length.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/peak_list.h"
#include "cli/cli.h"
#include "cli/cli_common.h"
#include "cli/fd_input.h"
#include "engine/text_escape.h"

namespace quorva {

// The most parts a merge opens at once (each a file descriptor).
inline constexpr int64_t kMaxMergedShards = 4096;

// Opens a file to read, or says why it cannot be read.
std::optional<std::string> OpenInput(const std::string& name, std::unique_ptr<InputFile>& file);

// The input among files ("-": standard input) that is the file the program's
// output writes to (the same device and inode: "quorva-cli batch merge ... >>
// part.1", "1<> part.1"), which the run would overwrite or grow while it
// reads it; nothing when the output is no regular file or none of them.
std::optional<std::string> InputThatIsTheOutput(std::ostream& out,
                                                const std::vector<std::string>& files);

// The parts of a merge, opened; or why one cannot be.
struct OpenParts {
  std::vector<std::unique_ptr<InputFile>> files;
  std::vector<std::istream*> streams;
};
std::optional<std::string> OpenMergeParts(const std::vector<std::string>& names, OpenParts& out);

// Whether every one of files is a regular file (no pipe, not "-"): the
// merge can read them twice.
bool AllRegularFiles(const std::vector<std::string>& files);

// The passes of a merge: an output that is one of inputs is refused; when
// twice, the parts are checked in a first pass (once(nullptr)) before a
// byte is written, then once(&out) writes. A pass's fault ends the merge
// with "quorva-cli: merge: FAULT" on err: the status is returned then, as it
// is when the output fails; else nothing, and written holds the writing
// pass for the caller to finish.
template <typename Pass, typename Once>
std::optional<int> RunMergePasses(std::ostream& out, std::ostream& err,
                                  const std::vector<std::string>& inputs, bool twice, Once once,
                                  Pass& written) {
  if (const auto same = InputThatIsTheOutput(out, inputs)) {
    err << "quorva-cli: merge: the output is '" << EscapeForTerminal(*same)
        << "' itself, which the merge reads: write the merge to another file\n";
    return 1;
  }
  const auto fault = [&](const std::string& text) {
    err << "quorva-cli: merge: " << EscapeForTerminal(text) << '\n';
    return cliInterrupted.load() ? kInterruptedStatus : 1;
  };
  if (twice) {
    const Pass check = once(nullptr);
    if (check.fault) return fault(*check.fault);
  }
  written = once(&out);
  out.flush();
  if (!out) return 1;  // the caller says why the output failed
  if (written.fault) return fault(*written.fault);
  return std::nullopt;
}

// What the merged runs read and wrote records of, as the messages name them.
struct ShardWording {
  std::string source = "list";  // what the runs read
  std::string item = "mass";    // one record's subject
  std::string items = "masses";
  std::string program = "quorva-cli batch";
};

// One part read back: lines compared and copied as they come, never held
// whole. A failed read (the stream buffer throws std::system_error) leaves
// a message in Error().
class ShardPartReader {
 public:
  // chunk: the bytes read at a time (a test makes it small).
  explicit ShardPartReader(std::istream& in, size_t chunk = size_t{1} << 16);

  bool AtEnd();
  // Whether the next line begins with prefix.
  bool NextLineStartsWith(std::string_view prefix);
  // Copies the next line and its '\n' to out (if any); false when the input
  // ends before the line end (what there was of the line is copied).
  bool CopyLine(std::ostream* out);
  // Reads the next line and its '\n' into line when it holds at most limit
  // bytes. Past the limit nothing more is read and TooLong comes, the line
  // holding its first limit bytes.
  enum class LineRead { Whole, Unended, TooLong };
  LineRead ReadLine(std::string& line, size_t limit);
  // The next line's start, at most limit bytes and without its line end.
  std::string Preview(size_t limit);
  // The number of the next line, from 1.
  int64_t Line() const { return line_; }
  const std::string& Error() const { return error_; }

 private:
  // Reads until at least n bytes wait (fewer at the input's end).
  size_t Available(size_t n);

  std::istream& in_;
  const size_t chunk_;
  std::string buffer_;
  size_t pos_ = 0;
  bool end_ = false;
  int64_t line_ = 1;
  std::string error_;
};

class ShardMerger {
 public:
  // parts[i] is shard i+1's output, names[i] its name in messages; list
  // names the peak list. out takes the merged output (nothing: only checks).
  ShardMerger(bool csv, std::vector<std::istream*> parts, std::vector<std::string> names,
              std::string list, std::ostream* out, size_t chunk = size_t{1} << 16,
              ShardWording wording = {});

  // A header line longer than this is refused: it is no batch's header.
  static constexpr size_t kMaxHeaderLength = size_t{1} << 20;

  // CSV: every part's header line, the same in all, written once.
  std::optional<std::string> Begin();
  // The list's next mass (entry.ordinal tells its shard): its record from
  // its part, copied to out.
  std::optional<std::string> Take(const PeakEntry& entry);
  // The record of any run's next item from part (from 0): the line that
  // begins with key, and with severalLines every line after it that does too,
  // copied to out; what names the item in messages.
  std::optional<std::string> TakeRecord(size_t part, const std::string& key,
                                        const std::string& what, bool severalLines);
  // Whether part's next line begins with prefix.
  bool NextLineStartsWith(size_t part, std::string_view prefix) {
    return parts_[part]->NextLineStartsWith(prefix);
  }
  // After the list's last mass: every part at its end.
  std::optional<std::string> Finish();

 private:
  std::string Where(size_t part, int64_t line) const;
  std::string Describe(const PeakEntry& entry) const;
  std::optional<std::string> ReadError(size_t part) const;

  const bool csv_;
  std::vector<std::unique_ptr<ShardPartReader>> parts_;
  std::vector<std::string> names_;
  std::vector<std::string> lastKey_;  // CSV: each part's last record's key
  std::string list_;
  std::ostream* out_;
  ShardWording wording_;
};

}  // namespace quorva
