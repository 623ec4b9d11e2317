// The peak-list reader on any bytes: every mass it gives is a number as the
// main window reads one, lines come in order and the ids stay put; a list
// written back from what was read reads the same; and quorva-cli batch over
// a short list writes one result a mass, its messages clean terminal lines.

#include "batch/peak_list.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_cli.h"
#include "engine/report.h"
#include "engine/textconv.h"
#include "tests/fuzz/fuzz_check.h"

namespace quorva {
namespace {

// The most masses a fuzzed list has searched (the built-in ranges, milliseconds each).
constexpr size_t kMaxSearched = 6;

std::string Optional(const std::optional<double>& value) {
  return value ? FormatFixed(*value, 17) : std::string();
}

struct ReadBack {
  std::vector<PeakEntry> entries;
  std::vector<PeakListError> refused;
  bool failed = false;
};

ReadBack ReadAll(const std::string& text) {
  std::istringstream in(text);
  PeakListReader reader(in, "list");
  ReadBack out;
  PeakEntry entry;
  PeakListError error;
  int64_t lastLine = 0;
  for (auto status = reader.Next(entry, error); status != PeakListReader::Status::End;
       status = reader.Next(entry, error)) {
    FUZZ_CHECK(!out.failed);  // nothing follows a refusal of the whole file
    const int64_t line = status == PeakListReader::Status::Mass ? entry.line : error.line;
    FUZZ_CHECK(line > lastLine);
    lastLine = line;
    if (status == PeakListReader::Status::Refused) {
      FUZZ_CHECK(error.file == "list" && !error.reason.empty());
      FUZZ_CHECK(error.reason.find('\n') == std::string::npos);
      out.failed = reader.Failed();
      out.refused.push_back(error);
      continue;
    }
    FUZZ_CHECK(std::isfinite(entry.mass) && entry.mass >= 0);
    FUZZ_CHECK(ParseDouble(entry.massText) == entry.mass);
    FUZZ_CHECK(!entry.id.empty());
    FUZZ_CHECK(entry.ordinal == static_cast<int64_t>(out.entries.size()) + 1);
    if (entry.toleranceMmu)
      FUZZ_CHECK(std::isfinite(*entry.toleranceMmu) && *entry.toleranceMmu >= 0);
    if (entry.charge) FUZZ_CHECK(std::isfinite(*entry.charge));
    out.entries.push_back(entry);
  }
  return out;
}

}  // namespace
}  // namespace quorva

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorva;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ReadBack read = ReadAll(text);
  if (size > 100000) return 0;  // doubled quotes could take a line past the limit

  // Written back as CSV with every column, the list reads as it was read.
  std::string csv = "id,mass,charge,tolerance\n";
  for (const PeakEntry& e : read.entries) {
    // The id quoted always, so that blanks around it and a leading '#' stay.
    std::string id = "\"";
    for (const char c : e.id) id += c == '"' ? std::string("\"\"") : std::string(1, c);
    id += "\"";
    csv += id + "," + e.massText + "," + Optional(e.charge) + "," + Optional(e.toleranceMmu) + "\n";
  }
  const ReadBack again = ReadAll(csv);
  FUZZ_CHECK(again.refused.empty());
  FUZZ_CHECK(again.entries.size() == read.entries.size());
  for (size_t i = 0; i < read.entries.size(); ++i) {
    const PeakEntry& a = read.entries[i];
    const PeakEntry& b = again.entries[i];
    FUZZ_CHECK(a.id == b.id && a.massText == b.massText && a.mass == b.mass);
    FUZZ_CHECK(a.charge.has_value() == b.charge.has_value());
    FUZZ_CHECK(a.toleranceMmu.has_value() == b.toleranceMmu.has_value());
  }

  if (read.entries.size() > kMaxSearched) return 0;
  std::istringstream in(text);
  std::ostringstream out, err;
  const int status =
      RunBatchCli({"-", "--format", "json", "--on-error", "skip", "--jobs", "2"}, in, out, err);
  FUZZ_CHECK(status == (read.failed ? 1 : 0));
  FUZZ_CHECK(fuzz::IsCleanUtf8(err.str(), "\n"));
  size_t lines = 0;
  for (const char c : out.str()) lines += c == '\n';
  FUZZ_CHECK(lines == read.entries.size());
  return 0;
}
