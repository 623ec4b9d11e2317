#pragma once
// Finding and reading the element file for the element table.
//
// The table is read afresh at every opening, in two passes that each open
// "elements.txt" on their own: the notes pass (the comment block shown above
// the table) and the records pass (the rows). The file is looked for in the
// run's element folder. When the notes pass cannot open it, it asks the user
// for a file; the folder of the chosen file becomes the element folder for the
// rest of the run, so the records pass, and every later opening, read
// "elements.txt" from there. The process's working directory is never changed:
// the remembered folder is what relative lookups of the file resolve against.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "elements/element_file.h"

namespace quorva {

inline constexpr char kElementFileName[] = "elements.txt";

// The folder where "elements.txt" is looked for. Empty, its initial value,
// stands for the process's working directory.
const std::filesystem::path& ElementFolder();

// Set by start-up to where the program's table is, and by a file choice.
void SetElementFolder(const std::filesystem::path& folder);

// Where an installation keeps the table, relative to the installation prefix.
inline constexpr char kInstalledElementFolder[] = "share/quorva";

// Where start-up points the element folder: the working directory (empty)
// when it holds "elements.txt", so a user's own table there wins; otherwise
// programFolder when the build put the table there; otherwise the installed
// copy, found first beside the program (programFolder/../share/quorva, so a
// moved installation works) and then under the prefix the program was built
// for; otherwise the working directory again, and the element table will ask
// for a file.
std::filesystem::path StartupElementFolder(const std::filesystem::path& programFolder);

// The same search for another file the program ships beside its element
// table (the ion table, ions.txt).
std::filesystem::path StartupDataFolder(const std::filesystem::path& programFolder,
                                        const char* fileName);

// The user guide's page (index.html): the installed one beside the program
// (programFolder/../share/doc/quorva/guide), the build's (programFolder/../docs/guide,
// for a program run from its build folder), else where the prefix the program was
// built for keeps it, whether or not it is there.
std::filesystem::path UserGuidePath(const std::filesystem::path& programFolder);

// The installed table's folder under the build's installation prefix.
std::filesystem::path InstalledElementFolder();

// "elements.txt" in the element folder.
std::filesystem::path ElementFilePath();

// Asks the user for an element file: the full path of an existing file, or
// nothing when the user cancels. The element table dialog supplies the file
// dialog; tests supply a stand-in.
using ElementFileChooser = std::function<std::optional<std::filesystem::path>()>;

// The notes pass. When "elements.txt" cannot be opened, asks chooseFile (if
// given) for a file; on a choice, that file's folder becomes the element
// folder and the notes come from the chosen file, whatever its name. Cancel,
// or a chosen file that cannot be opened, gives no notes.
std::vector<std::string> LoadElementNotes(const ElementFileChooser& chooseFile);

// The records pass over "elements.txt" in the element folder; never asks.
// False, and neither callback called, when the file cannot be opened.
bool LoadElementRecords(const ElementClearFn& clear, const ElementRecordFn& deliver);

// The same, collecting the records; nothing when the file cannot be opened.
std::optional<std::vector<ElementRecord>> LoadElementRecords();

}  // namespace quorva
