/*
 * Fills a printing engine's layout from the profile or from an accepted setup dialog, and runs the
 * print and setup commands. LoadPrintSettings also supplies the list and the header lines.
 * ApplyPrintSetup leaves both alone and replaces only the layout, so it is meant for an engine
 * that has been loaded before.
 */
#include "printing/print_settings.h"

#include <string>

#include "printing/print_list_ctrl.h"
#include "printing/print_setup_dialog.h"
#include "ui/ui_services.h"

namespace quorva {

namespace {

// Cuts a face name to at most kPrintTextMax bytes; shorter names pass unchanged.
std::string EngineFace(std::string face) {
  if (face.size() > kPrintTextMax) face.resize(kPrintTextMax);
  return face;
}

}  // namespace

void LoadPrintSettings(CPrintListCtrl& engine, PrintableList* list, HeaderLineSource* headerLines,
                       const ProfileStore& profile) {
  const std::string section = kSectionPrint;
  // Only pointers are handed over here, so list and headerLines must outlive the engine's use of
  // them.
  engine.m_hListCtrl = list;
  engine.m_bResizeColumns = profile.GetInt(section, kKeyResizeColumns, 0);
  engine.m_bTruncateColumns = profile.GetInt(section, kKeyTruncateColumns, 1);
  engine.m_bColumnSeparators = profile.GetInt(section, kKeyColumnSeparators, 1);
  engine.m_bLineSeparators = profile.GetInt(section, kKeyLineSeparators, 0);
  engine.m_bPrintHeader = profile.GetInt(section, kKeyPrintHeader, 1);
  engine.m_bPrintFooter = profile.GetInt(section, kKeyPrintFooter, 1);
  engine.m_szHeaderFace = EngineFace(profile.GetString(section, kKeyHeaderFace, kDefaultPrintFace));
  // The engine takes its size from the point size key; the stored heights serve the setup dialog's
  // sample.
  engine.m_nHeaderSize = profile.GetInt(section, kKeyHeaderPointSize, 12);
  engine.m_szFooterFace = EngineFace(profile.GetString(section, kKeyFooterFace, kDefaultPrintFace));
  engine.m_nFooterSize = profile.GetInt(section, kKeyFooterPointSize, 10);
  engine.m_szListFace = EngineFace(profile.GetString(section, kKeyListFace, kDefaultPrintFace));
  engine.m_nListSize = profile.GetInt(section, kKeyListPointSize, 10);
  engine.SetLandscape(profile.GetInt(section, kKeyLandscape, 0));
  engine.m_bHeaderShading = profile.GetInt(section, kKeyHeaderShading, 0);
  engine.m_crHeaderShading = kPrintRed;
  engine.m_bFooterShading = profile.GetInt(section, kKeyFooterShading, 0);
  engine.m_crFooterShading = kPrintRed;
  engine.m_pHeaderListBox = headerLines;
}

// Reads the dialog's members, not its boxes, so it relies on done() having copied the boxes into
// them on OK.
void ApplyPrintSetup(CPrintListCtrl& engine, const PrintList_Setup& dialog) {
  engine.m_bResizeColumns = dialog.m_bResizeColumns;
  engine.m_bTruncateColumns = dialog.m_bTruncateColumns;
  engine.m_bColumnSeparators = dialog.m_bColumnSeparators;
  engine.m_bLineSeparators = dialog.m_bLineSeparators;
  engine.m_bPrintHeader = dialog.m_bPrintHeader;
  engine.m_bPrintFooter = dialog.m_bPrintFooter;
  engine.m_szHeaderFace = EngineFace(dialog.m_lfHeader.family().toStdString());
  engine.m_nHeaderSize = dialog.m_nHeaderSize;
  engine.m_szFooterFace = EngineFace(dialog.m_lfFooter.family().toStdString());
  engine.m_nFooterSize = dialog.m_nFooterSize;
  engine.m_szListFace = EngineFace(dialog.m_lfList.family().toStdString());
  engine.m_nListSize = dialog.m_nListSize;
  engine.SetLandscape(dialog.m_bLandscape);
  engine.m_bHeaderShading = dialog.m_bHeaderShading;
  engine.m_crHeaderShading = kPrintRed;
  engine.m_bFooterShading = dialog.m_bFooterShading;
  engine.m_crFooterShading = kPrintRed;
}

void PrintOrReportFailure(QWidget* owner, CPrintListCtrl& engine, const std::string& title) {
  // Print also returns 0 after a cancelled print dialog, so the message appears then too.
  if (engine.Print(owner, title) != 0) return;
  Ui().ShowMessage(owner, QString::fromLatin1(kProfileApplication),
                   QStringLiteral("Failed to Print List Control"), MessageIcon::None);
}

int RunPrintSetup(QWidget* parent, ProfileStore& profile, CPrintListCtrl& engine) {
  PrintList_Setup dialog(parent, profile);
  const int result = dialog.exec();
  // After Cancel the engine keeps its layout, although the dialog may already have written to the
  // profile.
  if (result == QDialog::Accepted) ApplyPrintSetup(engine, dialog);
  return result;
}

}  // namespace quorva
