#pragma once
// Finding and reading the program's ion table, ions.txt, and the atom masses
// its ion types are computed with.
//
// The table is looked for as the element table is at start-up: in the folder
// the program starts in, so that a user's own table there wins; else beside
// the program (the build's copy); else in the installation's share/quorva.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elements/element_file.h"
#include "engine/ion_search.h"
#include "engine/ion_types.h"

namespace quorva {

struct ProgramIonTable {
  std::filesystem::path path;  // the file read, or where it was looked for last
  bool found = false;          // false: no ions.txt anywhere; table is empty
  IonTable table;

  // What is wrong, for people: no table, or the first line that cannot be
  // read with its file and line number. Nothing when the table was read.
  std::optional<std::string> Problem() const;
};

// ions.txt in the folder (empty: the working directory).
ProgramIonTable LoadIonTable(const std::filesystem::path& folder);
// ions.txt where the program finds it (see above); programFolder is the
// folder of the running program.
ProgramIonTable LoadProgramIonTable(const std::filesystem::path& programFolder);

// The exact mass of each symbol of the element records (the first record of a
// symbol counts), for the atoms ion types add and take away.
std::function<std::optional<double>(std::string_view)> AtomMassesOf(
    const std::vector<ElementRecord>& records);

// Where the ion types' tables are read: ions.txt in ionFolder (empty: the
// working directory), and the masses of the atoms they add and take away from
// elementFile, an element table (without one, the built-in slots' alone).
struct IonTableFiles {
  std::filesystem::path ionFolder;
  std::filesystem::path elementFile;
};

// The tables where the program finds them: ions.txt as above, elements.txt
// as start-up finds it (StartupElementFolder); programFolder is the folder of
// the running program.
IonTableFiles ProgramIonTableFiles(const std::filesystem::path& programFolder);

// The records of an element file; none when it cannot be opened.
std::vector<ElementRecord> ReadElementFileRecords(const std::filesystem::path& file);

}  // namespace quorva
