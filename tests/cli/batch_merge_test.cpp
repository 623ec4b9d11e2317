// quorva-cli batch merge: the shards' parts put back equal one run without
// --shard, byte for byte, and every part that is not exactly its shard's is
// refused before anything is written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/batch_cli.h"
#include "cli/fd_output.h"
#include "cli/shard_merge.h"
#include "tests/support/cli_run.h"
#include "tests/support/start_folder.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;

using testing::CliRun;
using testing::RunBatch;

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BatchMerge : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (start_.Path() / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

  // Runs the shards of list into part.1 ... part.N and returns their paths.
  std::vector<std::string> RunShards(const std::string& list, int shards,
                                     const std::vector<std::string>& options) const {
    std::vector<std::string> parts;
    for (int s = 1; s <= shards; ++s) {
      const CliRun part = RunBatch(
          With({list, "--shard", std::to_string(s) + "/" + std::to_string(shards)}, options));
      parts.push_back(Write("part." + std::to_string(s), part.out));
    }
    return parts;
  }

  CliRun Merge(const std::string& list, const std::vector<std::string>& parts,
               const std::vector<std::string>& options) const {
    return RunBatch(
        With(With({"merge", list, "--shards", std::to_string(parts.size())}, parts), options));
  }

  // The shipped tables in the start folder, for --ion.
  testing::StartFolder start_{"quorva-merge", {QUORVA_IONS_FILE, QUORVA_ELEMENTS_FILE}};
};

// Masses with many, few and no hits, a refused line, and a line with its own id.
std::string List() {
  std::string list = "mass,name\n";
  for (int i = 0; i < 23; ++i)
    list += std::to_string(120 + 7.31 * i) + ",p" + std::to_string(i) + "\n";
  list += "oops,bad\n50.5,\"x, y\"\n138.0552,last\n";
  return list;
}

TEST_F(BatchMerge, MergedShardsEqualOneRun) {
  const std::string list = Write("peaks.csv", List());
  // Lines whose ion column the ion table lacks are skipped in their shard only.
  const std::string ions = Write("ions.csv",
                                 "mz,ion\n195.0877,\n217.0696,[M+Na]+\n200.1,[M+Zz]+\n180.0634,\n"
                                 "181.0707,[M+H]+\n");
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {list, {"--on-error", "skip"}},
      {list, {"--on-error", "skip", "--format", "json"}},
      {list, {"--on-error", "skip", "--format", "json", "--ion", "[M+H]+,[M+Na]+", "--ppm", "5"}},
      {list, {"--on-error", "skip", "--ion", "positive"}},
      {ions, {"--on-error", "skip", "--ion", "[M+H]+"}},
      {ions, {"--on-error", "skip", "--format", "json", "--ion", "[M+H]+"}},
  };
  for (const auto& [file, options] : cases) {
    const CliRun whole = RunBatch(With({file}, options));
    ASSERT_EQ(whole.status, 0) << whole.err;
    // One shard, a few, and more shards than masses (empty parts).
    for (const int shards : {1, 3, 4, 30}) {
      const std::string shown = options.back() + ", " + std::to_string(shards) + " shards";
      const CliRun merged = Merge(file, RunShards(file, shards, options), options);
      EXPECT_EQ(merged.status, 0) << shown << ": " << merged.err;
      EXPECT_EQ(merged.out, whole.out) << shown;
      EXPECT_EQ(merged.err, whole.err) << shown;  // the skipped lines, listed once
    }
  }
}

TEST_F(BatchMerge, AListOnStandardInputIsReadOnce) {
  const std::string list = List();
  const std::string file = Write("peaks.csv", list);
  const std::vector<std::string> parts = RunShards(file, 3, {"--format", "json"});
  const CliRun merged = RunBatch(
      {"merge", "-", "--format", "json", "--shards", "3", parts[0], parts[1], parts[2]}, list);
  EXPECT_EQ(merged.status, 1);  // the list's bad line stops it, as it stops one run
  EXPECT_EQ(merged.out, RunBatch({file, "--format", "json"}).out);
  EXPECT_NE(merged.err.find("standard input:25:"), std::string::npos) << merged.err;
}

TEST_F(BatchMerge, ALineThatStopsTheShardsStopsTheMergeAfterTheSameMasses) {
  const std::string list = Write("peaks.csv", List());
  for (const std::string format : {"csv", "json"}) {
    const CliRun whole = RunBatch({list, "--format", format});
    ASSERT_EQ(whole.status, 1);
    const CliRun merged =
        Merge(list, RunShards(list, 4, {"--format", format}), {"--format", format});
    EXPECT_EQ(merged.status, 1) << format;
    EXPECT_EQ(merged.out, whole.out) << format;
    EXPECT_NE(merged.err.find("peaks.csv:25: the mass 'oops'"), std::string::npos) << merged.err;
  }
  // Parts of shards that skipped the line, merged as if they had stopped there.
  const CliRun mismatch = Merge(list, RunShards(list, 4, {"--on-error", "skip"}), {});
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_EQ(mismatch.out, "");
  EXPECT_NE(mismatch.err.find("give the merge the --on-error the shards ran with"),
            std::string::npos)
      << mismatch.err;
}

TEST_F(BatchMerge, PartsThatAreNotExactlyTheirShardsAreRefused) {
  const std::string list = Write("peaks.csv", List());
  const std::string other = Write("other.csv", "mass\n100\n200\n300\n400\n500\n600\n");
  struct Case {
    const char* name;
    std::string format;
    // Changes the parts (paths of part.1 ... part.4) before the merge.
    std::function<void(std::vector<std::string>&)> spoil;
    const char* message;  // a part of the message
  };
  auto cut = [&](const std::string& path, int bytes) {
    const std::string text = ReadFile(path);
    std::ofstream(path, std::ios::binary) << text.substr(0, text.size() - bytes);
  };
  auto dropLastLine = [&](const std::string& path) {
    std::string text = ReadFile(path);
    text.pop_back();
    std::ofstream(path, std::ios::binary) << text.substr(0, text.rfind('\n') + 1);
  };
  const std::vector<Case> cases = {
      {"cut inside a line", "json", [&](auto& p) { cut(p[2], 7); },
       "part.3 (shard 3 of 4), line 6: the line has no line end"},
      {"cut inside a line", "csv", [&](auto& p) { cut(p[2], 7); }, "the line has no line end"},
      {"cut at a record's end", "json", [&](auto& p) { dropLastLine(p[1]); },
       "part.2 (shard 2 of 4), line 6: the part ends where the mass of id 'p21'"},
      {"cut at a line's end", "csv", [&](auto& p) { dropLastLine(p[3]); }, "part.4 (shard 4 of 4)"},
      {"missing", "json", [&](auto& p) { fs::remove(p[1]); }, "cannot open"},
      {"empty", "csv", [&](auto& p) { cut(p[0], static_cast<int>(ReadFile(p[0]).size())); },
       "part.1 is empty"},
      {"in the wrong order", "json", [&](auto& p) { std::swap(p[0], p[1]); },
       "part.2 (shard 1 of 4), line 1: '{\"id\": \"p1\""},
      {"a line too many", "json",
       [&](auto& p) { std::ofstream(p[3], std::ios::app) << ReadFile(p[3]).substr(0, 20) << "\n"; },
       "follows the shard's last mass"},
      {"of another format", "csv",
       [&](auto& p) {
         p[2] = RunShards(list, 4, {"--format", "json"})[2];
       },
       "the header"},
      {"of another list", "json",
       [&](auto& p) {
         p[0] = RunShards(other, 4, {"--format", "json"})[0];
       },
       "stands where the mass of id 'p0'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parts =
        RunShards(list, 4, {"--on-error", "skip", "--format", c.format});
    c.spoil(parts);
    const CliRun merged = Merge(list, parts, {"--on-error", "skip", "--format", c.format});
    EXPECT_EQ(merged.status, 1) << c.name << " " << c.format;
    EXPECT_EQ(merged.out, "") << c.name << " " << c.format;  // checked before a byte is written
    EXPECT_NE(merged.err.find(c.message), std::string::npos)
        << c.name << " " << c.format << ": " << merged.err;
  }
}

// A part whose first line runs on for a long time (a device, a file that is
// no batch's output): the merge gives up at the header's limit, having read
// little more than that, and writes nothing.
TEST(ShardMergerHeader, AnOverLongHeaderLineIsRefusedAfterReadingLittleMoreThanTheLimit) {
  // n bytes of 'a' and a line end, counting what is taken.
  class LongLine : public std::streambuf {
   public:
    explicit LongLine(size_t n) : left_(n) {}
    size_t taken = 0;

   protected:
    std::streamsize xsgetn(char* s, std::streamsize count) override {
      std::streamsize n = 0;
      for (; n < count && left_ > 0; ++n, --left_) s[n] = left_ == 1 ? '\n' : 'a';
      taken += static_cast<size_t>(n);
      return n;
    }

   private:
    size_t left_;
  };
  constexpr size_t kLimit = ShardMerger::kMaxHeaderLength;
  // The line's length with its line end.
  for (const size_t length : {kLimit + 2, kLimit + 3, size_t{64} << 20}) {
    LongLine part(length);
    std::istream in(&part);
    std::ostringstream out;
    ShardMerger merger(true, {&in}, {"part.1"}, "peaks.csv", &out);
    const std::optional<std::string> error = merger.Begin();
    ASSERT_TRUE(error.has_value()) << length;
    EXPECT_EQ(*error, "part.1 (shard 1 of 1), line 1: the header line is longer than 1048576 "
                      "characters: the part is no output of quorva-cli batch");
    EXPECT_EQ(out.str(), "");
    EXPECT_LT(part.taken, kLimit + (size_t{1} << 17)) << length;
  }
  // A header line of the limit is read, and written once.
  for (const size_t length : {kLimit + 1, size_t{1}}) {
    const std::string header = std::string(length - 1, 'a') + "\n";
    std::istringstream in(header);
    std::ostringstream out;
    ShardMerger merger(true, {&in}, {"part.1"}, "peaks.csv", &out);
    EXPECT_EQ(merger.Begin(), std::nullopt) << length;
    EXPECT_EQ(out.str(), header);
  }
}

TEST_F(BatchMerge, CsvCannotTellApartTwoMassesOfAShardWithOneIdAndMass) {
  const std::string list = Write("peaks.csv", "id,mass\na,138.0552\nb,1\na,138.0552\n");
  const std::vector<std::string> parts = RunShards(list, 2, {});
  const CliRun merged = Merge(list, parts, {});
  EXPECT_EQ(merged.status, 1);
  EXPECT_NE(merged.err.find("cannot be told apart"), std::string::npos) << merged.err;
  // JSON Lines has one line a mass: nothing to tell apart.
  const CliRun json = Merge(list, RunShards(list, 2, {"--format", "json"}), {"--format", "json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, RunBatch({list, "--format", "json"}).out);
}

// quorva-cli batch ARGS with its standard output the file at path, opened
// with flags as a shell's redirection opens it.
CliRun RunBatchInto(const std::vector<std::string>& args, const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) return {-1, "", "cannot open " + path};
  CliRun run{};
  {
    FdOutputBuffer buffer(fd);
    std::ostream out(&buffer);
    std::istringstream in;
    std::ostringstream err;
    run.status = RunBatchCli(args, in, out, err);
    out.flush();
    run.err = err.str();
  }
  close(fd);
  return run;
}

TEST_F(BatchMerge, AnOutputThatIsOneOfItsInputsIsRefusedBeforeAByteIsWritten) {
  const std::string list = Write("peaks.csv", List());
  const std::vector<std::string> options = {"--on-error", "skip"};
  const std::vector<std::string> parts = RunShards(list, 3, options);
  const std::vector<std::string> merge =
      With(With({"merge", list, "--shards", "3"}, parts), options);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    int flags;
  };
  const std::vector<Case> cases = {
      {"merge >> part", merge, parts[0], O_WRONLY | O_APPEND},
      {"merge 1<> part", merge, parts[2], O_RDWR},
      {"merge >> list", merge, list, O_WRONLY | O_APPEND},
      {"batch >> list", With({list}, options), list, O_WRONLY | O_APPEND},
  };
  for (const Case& c : cases) {
    const std::string before = ReadFile(c.output);
    const CliRun run = RunBatchInto(c.args, c.output, c.flags);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find("'" + c.output + "' itself"), std::string::npos) << c.name << ": "
                                                                            << run.err;
    EXPECT_EQ(ReadFile(c.output), before) << c.name;
  }
  // Into another file, by another name of a part (a hard link), or to a device.
  const std::string merged = Path("merged.csv");
  EXPECT_EQ(RunBatchInto(merge, merged, O_WRONLY | O_CREAT | O_TRUNC).status, 0);
  EXPECT_EQ(ReadFile(merged), RunBatch(With({list}, options)).out);
  const std::string link = Path("link.csv");
  fs::create_hard_link(parts[1], link);
  const std::string part = ReadFile(parts[1]);
  EXPECT_EQ(RunBatchInto(merge, link, O_WRONLY | O_APPEND).status, 1);
  EXPECT_EQ(ReadFile(parts[1]), part);
  EXPECT_EQ(RunBatchInto(merge, "/dev/null", O_WRONLY).status, 0);
}

TEST_F(BatchMerge, BadUsageGivesOneLineAndStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {"merge"},
      {"merge", "a.csv", "p1", "p2"},                   // no --shards
      {"merge", "a.csv", "--shards", "3", "p1", "p2"},  // a part missing from the line
      {"merge", "a.csv", "--shards", "1", "p1", "p2"},  // one too many
      {"merge", "a.csv", "--shards", "0"},
      {"merge", "a.csv", "--shards", "2/2", "p1", "p2"},
      {"merge", "a.csv", "--shard", "1/1", "p1"},
      {"a.csv", "--shards", "2"},  // only the merge takes --shards
  };
  for (const auto& args : cases) {
    const CliRun r = RunBatch(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  const CliRun help = RunBatch({"merge", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("quorva-cli batch merge FILE --shards N PART..."), std::string::npos);
}

}  // namespace
}  // namespace quorva
