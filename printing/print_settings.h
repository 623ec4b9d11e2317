#pragma once
// The print layout settings in the profile (section "Spectrum Globals"): how
// an owner loads them into its printing engine, and hands a confirmed print
// layout dialog back to it.

#include "engine/profile.h"

class QWidget;

namespace quorva {

class CPrintListCtrl;
class HeaderLineSource;
class PrintableList;
class PrintList_Setup;

// Profile keys of the print layout, all in kSectionPrint.
inline constexpr const char* kKeyResizeColumns = "CheckRC";
inline constexpr const char* kKeyTruncateColumns = "CheckTC";
inline constexpr const char* kKeyColumnSeparators = "CheckCS";
inline constexpr const char* kKeyLineSeparators = "CheckLS";
inline constexpr const char* kKeyPrintHeader = "CheckPH";
inline constexpr const char* kKeyPrintFooter = "CheckPF";
inline constexpr const char* kKeyLandscape = "CheckPL";
inline constexpr const char* kKeyHeaderShading = "CheckPHR";
inline constexpr const char* kKeyFooterShading = "CheckPFR";
inline constexpr const char* kKeyHeaderFace = "MIHeader Font Face";
inline constexpr const char* kKeyHeaderHeight = "MIHeader Font height";
inline constexpr const char* kKeyHeaderPointSize = "MIHeader Font pointsize";
inline constexpr const char* kKeyFooterFace = "MIFooter Font Face";
inline constexpr const char* kKeyFooterHeight = "MIFooter Font height";
inline constexpr const char* kKeyFooterPointSize = "MIFooter Font pointsize";
inline constexpr const char* kKeyListFace = "MIList Font Face";
inline constexpr const char* kKeyListHeight = "MIList Font height";
inline constexpr const char* kKeyListPointSize = "MIList Font pointsize";
inline constexpr const char* kDefaultPrintFace = "Times New Roman";

// Loads the stored layout into the engine, with the list to print and the
// lines of its page header (either may be null). Missing keys give header
// and footer, column separators and truncation on, the rest off, portrait,
// "Times New Roman" at 12 (header) and 10 (footer, list). Shading is red.
void LoadPrintSettings(CPrintListCtrl& engine, PrintableList* list, HeaderLineSource* headerLines,
                       const ProfileStore& profile);

// Copies a dialog the user confirmed with OK into the engine.
void ApplyPrintSetup(CPrintListCtrl& engine, const PrintList_Setup& dialog);

// The "Print" command: prints the engine's list with the title; when that
// fails, says "Failed to Print List Control" over owner.
void PrintOrReportFailure(QWidget* owner, CPrintListCtrl& engine, const std::string& title);

// The "Print setup" command: runs the dialog modally and applies it on OK.
// Returns the dialog's result (QDialog::Accepted or Rejected).
int RunPrintSetup(QWidget* parent, ProfileStore& profile, CPrintListCtrl& engine);

}  // namespace quorva
