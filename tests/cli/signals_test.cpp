// quorva-cli as a process: Ctrl-C, SIGTERM and SIGHUP, a reader that closes
// the pipe early, inputs that cannot be read, and the memory a batch takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"

extern char** environ;

namespace {

// A search that does not end by itself and writes as it goes: slot 13 holds
// an element of a millionth of a mass unit and the window is 2000 u wide.
const std::vector<std::string> kEndlessRows = {"Tolerance=1000000", "Br_max=2147483647", "--slot",
                                               "13=Zz,0.000001,2",  "--format",          "csv"};

// A literal search of some 10^14 combinations that finds a few hits a millisecond.
const std::vector<std::string> kEndlessLiteral = {
    "Mass=1200.52", "Tolerance=5000", "C_max=500", "H_max=1000", "N_max=100", "O_max=100",
    "F_max=50",     "S_max=50",       "Cl_max=50", "--engine",   "exhaustive"};

// The child's standard input: the test's, a file opened for reading, or none.
struct Input {
  enum Kind { Inherited, File, Closed } kind = Inherited;
  std::string path;
};

class Child {
 public:
  explicit Child(const std::vector<std::string>& args, const Input& input = {}) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input.kind == Input::File) {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.path.c_str(), O_RDONLY, 0);
    } else if (input.kind == Input::Closed) {
      posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> all = {QUORVA_CLI_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, QUORVA_CLI_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  bool Started() const { return pid_ > 0; }

  // Reads standard output until it holds at least bytes, or the time is up.
  bool ReadAtLeast(size_t bytes, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < bytes && std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && !ReadOnce(out_, out)) break;
    }
    return out.size() >= bytes;
  }
  void CloseOutput() {
    close(out_);
    out_ = -1;
  }
  // Reads both outputs to their ends and returns the exit status (128 + the
  // signal for a process a signal ended); -1 for one still running after
  // 20 seconds, which is then killed.
  int Finish() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (bool open = true; open;) {
      if (std::chrono::steady_clock::now() > end) return -1;  // the destructor kills it
      pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0) continue;
      open = false;
      if (out_ >= 0) open |= (p[0].revents & (POLLIN | POLLHUP)) ? ReadOnce(out_, out) : true;
      if (err_ >= 0) open |= (p[1].revents & (POLLIN | POLLHUP)) ? ReadOnce(err_, err) : true;
    }
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    peakKilobytes = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Signal(int number) const { kill(pid_, number); }

  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the peak resident memory, once finished

 private:
  static bool ReadOnce(int fd, std::string& into) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<size_t>(n));
    return n > 0;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// A peak list that takes the batch command many seconds.
std::string LongPeakList() {
  const std::string path = ::testing::TempDir() + "quorva_long_peaks.csv";
  std::ofstream file(path);
  file << "mass\n";
  char line[32];
  for (int i = 0; i < 200000; ++i) {
    std::snprintf(line, sizeof line, "%.4f\n", 200.0 + i * 0.001);
    file << line;
  }
  return path;
}

std::vector<std::string> LongBatch(const std::string& list) {
  return {"batch",    list,       "Tolerance=1", "RDB=-1000", "C_max=200", "H_max=400",
          "N_max=50", "O_max=50", "S_max=10",    "P_max=10",  "--jobs",    "2"};
}

TEST(CommandLineProcess, CtrlCEndsAtAWholeRowWithStatus130) {
  const std::string list = LongPeakList();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool writesBeforeTheEnd;
  };
  std::vector<std::string> explained = kEndlessRows;
  explained.insert(explained.end(), {"--format", "json", "--explain"});
  std::vector<std::string> ranked = kEndlessLiteral;
  const std::string pattern = ::testing::TempDir() + "quorva_signal_pattern.txt";
  std::ofstream(pattern) << "1200.52 100\n1201.52 60\n1202.52 90\n";
  ranked.insert(ranked.end(), {"--format", "json", "--explain", "--pattern", pattern, "--rank"});
  const std::vector<Case> cases = {
      {"rows as found", kEndlessRows, true},
      {"explained rows as found", explained, true},
      {"batch", LongBatch(list), true},
      {"ranked rows, written whole or not at all", ranked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child child(c.args);
    ASSERT_TRUE(child.Started());
    if (c.writesBeforeTheEnd) {
      ASSERT_TRUE(child.ReadAtLeast(100000, 60000));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    child.Signal(SIGINT);
    EXPECT_EQ(child.Finish(), 130);
    EXPECT_EQ(child.err, "");
    if (c.writesBeforeTheEnd) {
      ASSERT_FALSE(child.out.empty());
      EXPECT_EQ(child.out.back(), '\n');
    } else {
      EXPECT_EQ(child.out, "");
    }
  }
}

TEST(CommandLineProcess, AReaderThatClosesThePipeEndsItQuietlyWithStatus141) {
  const std::string list = LongPeakList();
  for (const auto& args : {kEndlessRows, LongBatch(list)}) {
    Child child(args);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.ReadAtLeast(1, 60000));
    child.CloseOutput();
    EXPECT_EQ(child.Finish(), 141);
    EXPECT_EQ(child.err, "");
  }
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CommandLineProcess, SigtermAndSighupEndAtAWholeRecordWithTheSignalsStatus) {
  const std::string list = LongPeakList();
  const std::vector<std::string> batchCsv = LongBatch(list);
  const std::vector<std::string> batchJson = With(batchCsv, {"--format", "json"});
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
    for (const auto* args : {&batchCsv, &batchJson, &kEndlessRows}) {
      SCOPED_TRACE("signal " + std::to_string(signalNumber) + ": " + args->back());
      Child child(*args);
      ASSERT_TRUE(child.Started());
      ASSERT_TRUE(child.ReadAtLeast(200000, 60000));
      child.Signal(signalNumber);
      EXPECT_EQ(child.Finish(), 128 + signalNumber);
      EXPECT_EQ(child.err, "");
      ASSERT_FALSE(child.out.empty());
      EXPECT_EQ(child.out.back(), '\n');
      const std::vector<std::string> lines = LinesOf(child.out);
      const std::string& last = lines.back();
      if (args == &batchJson) {
        EXPECT_EQ(last.rfind("{\"id\": ", 0), 0u) << last.substr(0, 80);
        EXPECT_EQ(last.substr(last.size() - 2), "]}");
      } else if (args == &kEndlessRows) {
        EXPECT_EQ(std::count(last.begin(), last.end(), ','), 3) << last;
      } else {
        // A whole mass: all the rows its single search gives.
        ASSERT_EQ(std::count(last.begin(), last.end(), ','), 5) << last;
        const std::string key = last.substr(0, last.find(',', last.find(',') + 1) + 1);
        const auto rows = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
          return l.rfind(key, 0) == 0;
        });
        std::vector<std::string> single = {"Mass=" + key.substr(key.find(',') + 1,
                                                                key.size() - key.find(',') - 2),
                                           "--format", "text"};
        single.insert(single.end(), batchCsv.begin() + 2, batchCsv.end() - 2);  // the settings
        std::ostringstream out, err;
        ASSERT_EQ(quorva::RunCli(single, out, err), 0) << err.str();
        EXPECT_EQ(rows, static_cast<long>(LinesOf(out.str()).size()) - 3) << key;
      }
    }
  }
}

// One mass whose search runs for minutes with no hit to write: every
// combination's RDB is below the minimum.
std::vector<std::string> OneLongMass() {
  const std::string path = ::testing::TempDir() + "quorva_one_long_mass.csv";
  std::ofstream(path) << "mz\n1200.52\n";
  return {"batch",      path,        "Tolerance=5000", "RDB=100000", "C_max=500", "H_max=1000",
          "N_max=100",  "O_max=100", "F_max=50",       "S_max=50",   "Cl_max=50", "--jobs",
          "1"};
}

TEST(CommandLineProcess, CtrlCStopsTheMassBeingSearched) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "csv");
    Child child(json ? With(OneLongMass(), {"--format", "json"}) : OneLongMass());
    ASSERT_TRUE(child.Started());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    child.Signal(SIGINT);
    EXPECT_EQ(child.Finish(), 130);  // not the minutes the search would take
    EXPECT_EQ(child.err, "");
    // The mass is not written: what the batch writes is whole masses.
    EXPECT_EQ(child.out, json ? "" : "Id,Measured Mass,Formula,RDB,Calculated Mass,Deviation (mmu)\n");
  }
}

TEST(CommandLineProcess, InputsThatCannotBeReadGiveAMessageAndAFailureStatus) {
  const std::string folder = ::testing::TempDir();
  const std::vector<std::string> explain = {"Mass=138.0550", "Charge=1", "--format", "json",
                                            "--explain",     "--pattern"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Input input;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a folder as standard input", {"batch", "-"}, {Input::File, folder}, 1,
       "quorva-cli: standard input: cannot be read: Is a directory\n"},
      {"standard input closed", {"batch", "-"}, {Input::Closed, ""}, 1,
       "quorva-cli: standard input: cannot be read: Bad file descriptor\n"},
      {"a file no read can take", {"batch", "/proc/self/mem"}, {}, 1,
       "quorva-cli: /proc/self/mem: cannot be read: Input/output error\n"},
      {"an endless first line", {"batch", "/dev/zero"}, {}, 1,
       "quorva-cli: /dev/zero:1: the line is longer than 1048576 characters\n"},
      {"a folder as the pattern", With(explain, {"-"}), {Input::File, folder}, 2,
       "quorva-cli: --pattern -: cannot be read: Is a directory\n"},
      {"a folder named as the pattern", With(explain, {folder}), {}, 2,
       "quorva-cli: --pattern " + folder + ": cannot be read: Is a directory\n"},
      {"an endless pattern", With(explain, {"-"}), {Input::File, "/dev/zero"}, 2,
       "quorva-cli: --pattern -: longer than 16777216 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child child(c.args, c.input);
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Finish(), c.status);
    EXPECT_EQ(child.err, c.message);
  }
}

// A merge's part whose first line never ends is refused at the header's
// limit, in little memory.
TEST(CommandLineProcess, AMergePartWithAnEndlessFirstLineIsRefusedInLittleMemory) {
  const std::string list = ::testing::TempDir() + "quorva_merge_list.csv";
  std::ofstream(list) << "mz\n100\n";
  Child child({"batch", "merge", list, "--shards", "1", "/dev/zero"});
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Finish(), 1);
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(child.err,
            "quorva-cli: merge: /dev/zero (shard 1 of 1), line 1: the header line is longer than "
            "1048576 characters: the part is no output of quorva-cli batch\n");
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(child.peakKilobytes, 64 * 1024);
#endif
}

TEST(CommandLineProcess, ABatchMassOfMillionsOfHitsTakesAboutTheMemoryOfItsSingleSearch) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#endif
  // The benchmarks' largest query: 1.3 million hits.
  const std::vector<std::string> settings = {
      "Tolerance=1", "RDB=-1000", "C_max=100", "C13_max=2", "H_max=200", "N_max=20",
      "O_max=40",    "F_max=5",   "Na_max=1",  "Si_max=2",  "P_max=4",   "S_max=5",
      "Cl_max=5",    "Br_max=3",  "--slot",    "1=I,126.904473,1", "--format", "json"};
  const std::string path = ::testing::TempDir() + "quorva_one_big_mass.csv";
  std::ofstream(path) << "mz\n1200.52\n";
  // Both start before this process holds their outputs: a child's peak
  // counts the memory of the process that started it, as it was then.
  Child single(With({"Mass=1200.52"}, settings));
  Child batch(With({"batch", path}, settings));
  ASSERT_TRUE(single.Started() && batch.Started());
  ASSERT_EQ(single.Finish(), 0);
  ASSERT_EQ(batch.Finish(), 0);
  // The same rows: the single search's JSON with the counts first.
  const size_t searched = single.out.rfind(", \"searched\": ");
  ASSERT_NE(searched, std::string::npos);
  EXPECT_GT(single.out.size(), size_t{50} << 20);
  EXPECT_TRUE(batch.out == "{\"id\": \"2\", \"mass\": \"1200.52\", " +
                               single.out.substr(searched + 2, single.out.size() - searched - 4) +
                               ", " + single.out.substr(1, searched - 1) + "}\n");
  // The batch holds the rows in a temporary file, not in memory.
  EXPECT_LT(batch.peakKilobytes, single.peakKilobytes + 64 * 1024)
      << "single " << single.peakKilobytes << " kB";
}

}  // namespace
