#pragma once
// PrintList_Setup: the print layout dialog. Nine on/off settings, three fonts
// and a live sample of the page. The flags are read from the profile when the
// dialog is made and written back whenever it closes, by OK or Cancel; a font
// is written as soon as it is chosen. An owner applies the dialog to its
// printing engine only after OK (ApplyPrintSetup).
//
// Font heights follow the stored "height" keys: a negative height is minus the
// character (em) height in screen pixels, as the font dialog's choices are
// stored; a positive one is a cell (line) height in screen pixels, like the
// default 12.

#include <QDialog>
#include <QFont>
#include <QRect>
#include <map>

class QAbstractButton;
class QGroupBox;

namespace quorva {

class ProfileStore;

class PrintList_Setup : public QDialog {
  Q_OBJECT
 public:
  PrintList_Setup(QWidget* parent, ProfileStore& profile);
  ~PrintList_Setup() override;

  // The control with the given id (1, 2, 1074, 1087 to 1098), or nullptr.
  QAbstractButton* Control(int id) const;

  // Check boxes to members (save) or members to check boxes, in the fixed order.
  void DoDataExchange(bool saveAndValidate);

  // Every way the dialog closes comes here: OK copies the boxes first, then
  // the nine flags are stored.
  void done(int result) override;

  QRect m_rcSample;  // the "Sample" group box, dialog coordinates
  QFont m_lfHeader;  // sample fonts, screen sizes
  QFont m_lfFooter;
  QFont m_lfList;
  int m_nHeaderSize = 12;  // whole points, handed to the engine on OK
  int m_nFooterSize = 10;
  int m_nListSize = 10;
  QGroupBox* m_ctlSample = nullptr;
  int m_bColumnSeparators = 1;
  int m_bLineSeparators = 1;
  int m_bPrintHeader = 1;
  int m_bLandscape = 1;
  int m_bResizeColumns = 1;
  int m_bTruncateColumns = 1;
  int m_bPrintFooter = 1;
  int m_bFooterShading = 0;
  int m_bHeaderShading = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class FontSlot { Header, Footer, List };

  void BuildControls();
  void OnInitDialog();
  void OnChooseFont(FontSlot slot);
  void OnToggle(int& flag);
  void OnLandscape();
  void StoreFlags();

  ProfileStore& profile_;
  std::map<int, QAbstractButton*> controls_;
};

// The sample font of a stored face and height (see above): 0 keeps the
// default size.
QFont SampleFontFromHeight(const QString& face, int height);
// What the font dialog's choice stores: minus its character height in screen
// pixels, and its size in whole points (tenths of a point truncated, then /10).
int LogFontHeightOf(const QFont& font);
int WholePointsOf(const QFont& font);

}  // namespace quorva
