#pragma once
// MyGeneralListCtrl: a dialog that shows one list under a box of note lines,
// with commands that copy the listing, save it as text or CSV, print it and
// set up the print layout. What the list holds is up to a derived dialog,
// through FillNotes, SetupColumns and FillRows, which the derived dialog calls
// from its own OnInitDialog after this one's.
//
// OnInitDialog runs once, just before the dialog is first shown (exec, show
// or open), or earlier through InitDialog(). The dialog has no Cancel button:
// Escape and the close box end it with QDialog::Rejected.

#include <QDialog>
#include <memory>
#include <string>

#include "listctrl/list_ctrl.h"
#include "printing/print_list_ctrl.h"

class QListWidget;
class QPushButton;

namespace quorva {

class ProfileStore;

class MyGeneralListCtrl : public QDialog {
  Q_OBJECT
 public:
  // The print layout is loaded from, and the print layout dialog stores to, profile.
  explicit MyGeneralListCtrl(ProfileStore& profile, QWidget* parent = nullptr);
  ~MyGeneralListCtrl() override;

  // Control ids of the dialog's layout.
  static constexpr int kIdOk = 1;
  static constexpr int kIdCopy = 1002;
  static constexpr int kIdSaveAs = 1062;
  static constexpr int kIdPrint = 1063;
  static constexpr int kIdNotes = 1067;
  static constexpr int kIdPrintSetup = 1128;
  static constexpr int kIdList = 2029;
  // The control with this id, or nullptr.
  QWidget* Control(int id) const;

  // Runs OnInitDialog unless it has run already.
  void InitDialog();
  int exec() override;

  // Appends a line to the notes box (single-byte text).
  void AddNote(const std::string& line);
  // The notes box as the listing and the printed page header read it.
  const HeaderLineSource& Notes() const;

  // Writes the listing to the file; every line ends in CR LF. When the file
  // cannot be written, says so ("Invalid drive or directory") and leaves any
  // existing file as it was. True when written.
  bool WriteListing(const QString& path, const std::string& separator);

  // Commands of the buttons.
  void OnCopy();
  void OnSaveAs();
  void OnPrint();
  void OnPrintSetup();
  virtual void OnOK();  // ends the dialog with QDialog::Accepted

  CPrintListCtrl m_Printer;
  QListWidget* m_NotesBox;
  MyListCtrl* m_List;

 protected:
  // Loads the print layout into m_Printer, with m_List to print and the notes
  // for the page header. A derived dialog calls this first from its override.
  virtual bool OnInitDialog();
  virtual void FillNotes() = 0;
  virtual void FillRows() = 0;
  virtual void SetupColumns() = 0;

  ProfileStore& Profile() const { return profile_; }
  void showEvent(QShowEvent* event) override;

 private:
  class NotesLines;

  ProfileStore& profile_;
  std::unique_ptr<NotesLines> notes_;
  QPushButton* ok_;
  QPushButton* printSetup_;
  QPushButton* print_;
  QPushButton* saveAs_;
  QPushButton* copy_;
  bool initialised_ = false;
};

}  // namespace quorva
