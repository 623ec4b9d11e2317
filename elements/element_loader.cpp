/*
 * Decides which folder the element table is read from and opens the table there. One remembered
 * path is the shared state: SetElementFolder and a file choice write it, and both passes read it
 * afresh at each call. The notes pass therefore has to run before the records pass, or a folder
 * chosen by the user comes too late for the rows. The start-up searches return a path and leave
 * the remembered one alone, so their caller has to store the result.
 */
#include "elements/element_loader.h"

#include <fstream>
#include <system_error>

namespace quorva {
namespace {

std::filesystem::path& Folder() {
  static std::filesystem::path folder;
  return folder;
}

// Opens for reading only; other programs may have the file open meanwhile.
// Binary, so that line ends are handled alike on every platform. A folder of
// that name opens on some systems but cannot be read: it counts as missing.
bool OpenElementFile(const std::filesystem::path& path, std::ifstream& file) {
  // With an error code the test returns false for a missing path instead of throwing, and the open
  // below then decides.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  file.open(path, std::ios::in | std::ios::binary);
  return file.is_open();
}

}  // namespace

const std::filesystem::path& ElementFolder() {
  return Folder();
}

void SetElementFolder(const std::filesystem::path& folder) {
  Folder() = folder;
}

std::filesystem::path StartupElementFolder(const std::filesystem::path& programFolder) {
  return StartupDataFolder(programFolder, kElementFileName);
}

std::filesystem::path StartupDataFolder(const std::filesystem::path& programFolder,
                                        const char* fileName) {
  std::error_code error;
  if (std::filesystem::is_regular_file(fileName, error)) return {};
  // Tried in order, first hit wins. The normalising is purely textual: a program folder /opt/q/bin
  // gives /opt/q/share/quorva.
  const std::filesystem::path candidates[] = {
      programFolder,
      (programFolder / ".." / kInstalledElementFolder).lexically_normal(),
      InstalledElementFolder(),
  };
  for (const std::filesystem::path& folder : candidates) {
    // Empty would mean the working directory, which was already tested above.
    if (folder.empty()) continue;
    if (std::filesystem::is_regular_file(folder / fileName, error)) return folder;
  }
  return {};
}

std::filesystem::path UserGuidePath(const std::filesystem::path& programFolder) {
  const std::filesystem::path page = "index.html";
  std::error_code error;
  if (!programFolder.empty()) {
    for (const char* folder : {"../share/doc/quorva/guide", "../docs/guide"}) {
      const std::filesystem::path path = (programFolder / folder / page).lexically_normal();
      if (std::filesystem::is_regular_file(path, error)) return path;
    }
  }
#ifdef QUORVA_INSTALLED_GUIDE_FOLDER
  return std::filesystem::path(QUORVA_INSTALLED_GUIDE_FOLDER) / page;
#else
  return {};
#endif
}

std::filesystem::path InstalledElementFolder() {
#ifdef QUORVA_INSTALLED_ELEMENT_FOLDER
  return QUORVA_INSTALLED_ELEMENT_FOLDER;
#else
  return {};
#endif
}

std::filesystem::path ElementFilePath() {
  return Folder() / kElementFileName;
}

std::vector<std::string> LoadElementNotes(const ElementFileChooser& chooseFile) {
  std::ifstream file;
  if (OpenElementFile(ElementFilePath(), file)) return ReadElementNotes(file);
  if (!chooseFile) return {};
  const std::optional<std::filesystem::path> chosen = chooseFile();
  if (!chosen) return {};
  // The choice tells where the table lives, even if this file then fails to open.
  SetElementFolder(chosen->parent_path());
  // The same stream serves again after the first attempt; a successful open clears the failure
  // state that attempt may have left.
  if (!OpenElementFile(*chosen, file)) return {};
  return ReadElementNotes(file);
}

bool LoadElementRecords(const ElementClearFn& clear, const ElementRecordFn& deliver) {
  std::ifstream file;
  if (!OpenElementFile(ElementFilePath(), file)) return false;
  ReadElementRecords(file, clear, deliver);
  // True says that the file opened, not that it held records: the count is dropped, and clear, if
  // given, has run even for zero records.
  return true;
}

std::optional<std::vector<ElementRecord>> LoadElementRecords() {
  std::ifstream file;
  if (!OpenElementFile(ElementFilePath(), file)) return std::nullopt;
  return ReadElementRecords(file);
}

}  // namespace quorva
