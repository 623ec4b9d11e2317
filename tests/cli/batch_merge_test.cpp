// quorva-cli batch merge: the shards' parts put back equal one run without
// --shard, byte for byte, and every part that is not exactly its shard's is
// refused before anything is written.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_cli.h"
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
