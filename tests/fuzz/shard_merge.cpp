// quorva-cli batch merge's reading of the shards' parts, on any bytes: a
// merge read in chunks of a few bytes ends as one read in large chunks, and a
// merge that succeeds writes every line of every part once (a CSV header
// once), in whole lines.

#include "cli/shard_merge.h"

#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"

namespace quorva {
namespace {

// A list's masses as the reader gives them: ids a CSV field or a JSON
// string must quote or escape among them.
std::vector<PeakEntry> Entries() {
  const char* const ids[][2] = {
      {"1", "100.5"}, {"a,b", "200"}, {"\"q\"", "3e2"}, {"\xc3\xa9", "4"}, {"5", "5"}};
  std::vector<PeakEntry> entries;
  for (const auto& [id, mass] : ids) {
    PeakEntry entry;
    entry.id = id;
    entry.massText = mass;
    entry.line = static_cast<int64_t>(entries.size()) + 2;
    entry.ordinal = static_cast<int64_t>(entries.size()) + 1;
    entries.push_back(entry);
  }
  return entries;
}

struct Outcome {
  bool ok = true;
  std::string out;
};

Outcome Merge(bool csv, size_t masses, const std::vector<std::string>& parts, size_t chunk) {
  std::vector<std::istringstream> streams;
  streams.reserve(parts.size());
  std::vector<std::istream*> pointers;
  std::vector<std::string> names;
  for (const std::string& part : parts) {
    streams.emplace_back(part);
    pointers.push_back(&streams.back());
    names.push_back("part." + std::to_string(names.size() + 1));
  }
  std::ostringstream out;
  ShardMerger merger(csv, pointers, names, "list", &out, chunk);
  Outcome outcome;
  const std::vector<PeakEntry> entries = Entries();
  std::optional<std::string> fault = merger.Begin();
  for (size_t i = 0; i < masses && !fault; ++i) fault = merger.Take(entries[i]);
  if (!fault) fault = merger.Finish();
  if (fault) FUZZ_CHECK(!fault->empty());
  outcome.ok = !fault;
  outcome.out = out.str();
  return outcome;
}

}  // namespace
}  // namespace quorva

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorva;
  fuzz::ByteReader in(data, size);
  const uint8_t flags = in.Byte();
  const bool csv = flags & 1;
  const size_t shards = 1 + ((flags >> 1) & 3) % 3;
  const size_t masses = (flags >> 3) % 6;
  const size_t chunk = 1 + in.Byte() % 8;
  std::vector<std::string> parts;
  for (size_t i = 0; i < shards; ++i) parts.push_back(in.Text(4096));

  const Outcome large = Merge(csv, masses, parts, size_t{1} << 16);
  const Outcome small = Merge(csv, masses, parts, chunk);
  FUZZ_CHECK(large.ok == small.ok);
  FUZZ_CHECK(large.out == small.out);
  if (!large.ok) return 0;

  // Every byte of the parts once, the headers after the first aside.
  size_t expected = 0;
  for (const std::string& part : parts) expected += part.size();
  if (csv) {
    const size_t header = parts[0].find('\n') + 1;
    for (const std::string& part : parts)
      FUZZ_CHECK(part.compare(0, header, parts[0], 0, header) == 0);
    expected -= (shards - 1) * header;
  }
  FUZZ_CHECK(large.out.size() == expected);
  FUZZ_CHECK(large.out.empty() || large.out.back() == '\n');
  return 0;
}
