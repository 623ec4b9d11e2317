/*
 * Finds and reads the ion table and builds the mass lookup its ion types need. Failures travel in
 * the returned value: LoadIonTable leaves found false when nothing opens and otherwise keeps a
 * read error inside the table, and Problem turns either into a message. The ion table and the
 * element file are searched for separately, so they may come from different folders.
 */
#include "elements/ion_loader.h"

#include <fstream>
#include <map>
#include <memory>
#include <system_error>

#include "elements/element_loader.h"

namespace quorva {

std::optional<std::string> ProgramIonTable::Problem() const {
  if (!found) {
    return "no ion table: " + std::string(kIonFileName) +
           " is neither in the working directory, nor beside the program, nor in its "
           "installation";
  }
  if (table.error) return IonTableErrorMessage(path.string(), *table.error);
  return std::nullopt;
}

ProgramIonTable LoadIonTable(const std::filesystem::path& folder) {
  ProgramIonTable out;
  // Set before any check, so a failed load still tells where it looked.
  out.path = folder / kIonFileName;
  std::error_code error;
  if (std::filesystem::is_directory(out.path, error)) return out;
  std::ifstream in(out.path, std::ios::in | std::ios::binary);
  if (!in.is_open()) return out;
  out.found = true;
  out.table = ReadIonTable(in);
  return out;
}

ProgramIonTable LoadProgramIonTable(const std::filesystem::path& programFolder) {
  return LoadIonTable(StartupDataFolder(programFolder, kIonFileName));
}

std::function<std::optional<double>(std::string_view)> AtomMassesOf(
    const std::vector<ElementRecord>& records) {
  // Shared so that copies of the returned function use one map, which lives on after records is
  // gone. The transparent comparison finds a string_view without building a string.
  auto masses = std::make_shared<std::map<std::string, double, std::less<>>>();
  // A symbol already present is left alone: H at 1.007825 followed by H at 2.014102 keeps
  // 1.007825.
  for (const ElementRecord& r : records) masses->emplace(r.symbol, r.exactMass);
  return [masses](std::string_view symbol) -> std::optional<double> {
    const auto found = masses->find(symbol);
    if (found == masses->end()) return std::nullopt;
    return found->second;
  };
}

IonTableFiles ProgramIonTableFiles(const std::filesystem::path& programFolder) {
  return {StartupDataFolder(programFolder, kIonFileName),
          StartupElementFolder(programFolder) / kElementFileName};
}

std::vector<ElementRecord> ReadElementFileRecords(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) return {};
  std::ifstream in(file, std::ios::in | std::ios::binary);
  if (!in.is_open()) return {};
  return ReadElementRecords(in);
}

}  // namespace quorva
