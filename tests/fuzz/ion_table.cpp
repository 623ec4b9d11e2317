// The ion table reader on any bytes: a table it takes keeps every ion type
// within the format's limits and reads back the same when written out again;
// a refusal names a line of the input and keeps no ion type; a list of names
// picks ion types of the table, each once, in its order.

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ion_types.h"
#include "tests/fuzz/fuzz_check.h"

namespace quorva {
namespace {

void CheckAtoms(const AtomCounts& atoms) {
  std::set<std::string> seen;
  for (const AtomCount& a : atoms) {
    FUZZ_CHECK(!a.symbol.empty() && seen.insert(a.symbol).second);
    FUZZ_CHECK(a.count >= 1 && a.count <= kIonAtomCountLimit);
  }
  AtomCounts again;
  FUZZ_CHECK(!ParseAtomCounts(AtomCountsText(atoms), again));
  FUZZ_CHECK(again.size() == atoms.size());
  for (size_t i = 0; i < atoms.size(); ++i) {
    FUZZ_CHECK(again[i].symbol == atoms[i].symbol && again[i].count == atoms[i].count);
  }
}

int64_t LineCount(const std::string& text) {
  int64_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++lines;
  }
  return lines + (!text.empty() && text.back() != '\n' && text.back() != '\r');
}

}  // namespace
}  // namespace quorva

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorva;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  const IonTable table = ReadIonTable(in);
  if (table.error) {
    FUZZ_CHECK(table.types.empty());
    FUZZ_CHECK(table.error->line >= 1 && table.error->line <= LineCount(text));
    FUZZ_CHECK(!table.error->reason.empty());
  }
  FUZZ_CHECK(table.types.size() <= kIonTypeLimit);
  std::set<std::string> names;
  std::string written;
  for (const IonType& t : table.types) {
    FUZZ_CHECK(!t.name.empty() && t.name.size() <= kIonNameLimit && names.insert(t.name).second);
    FUZZ_CHECK(t.name.find_first_of(", \t") == std::string::npos);
    FUZZ_CHECK(t.molecules >= 1 && t.molecules <= kIonMoleculeLimit);
    FUZZ_CHECK(t.charge != 0 && t.charge >= -kIonChargeLimit && t.charge <= kIonChargeLimit);
    CheckAtoms(t.added);
    CheckAtoms(t.removed);
    written += t.name + " " + std::to_string(t.molecules) + " " + std::to_string(t.charge) + " " +
               AtomCountsText(t.added) + " " + AtomCountsText(t.removed) + "\n";
  }
  std::istringstream again(written);
  const IonTable reread = ReadIonTable(again);
  FUZZ_CHECK(!reread.error && reread.types.size() == table.types.size());
  for (size_t i = 0; i < reread.types.size(); ++i) {
    FUZZ_CHECK(reread.types[i].name == table.types[i].name);
    FUZZ_CHECK(reread.types[i].charge == table.types[i].charge);
  }

  // The last line of the input as a list of names.
  const size_t lastLine = text.find_last_of("\r\n");
  const std::string list = lastLine == std::string::npos ? text : text.substr(lastLine + 1);
  std::vector<size_t> selected;
  if (!SelectIonTypes(list, table.types, selected)) {
    FUZZ_CHECK(!selected.empty());
    FUZZ_CHECK(std::is_sorted(selected.begin(), selected.end()));
    FUZZ_CHECK(std::adjacent_find(selected.begin(), selected.end()) == selected.end());
    FUZZ_CHECK(selected.back() < table.types.size());
  }
  return 0;
}
