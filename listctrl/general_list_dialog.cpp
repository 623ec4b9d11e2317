/*
 * Lays out a fixed-size dialog with a notes box, a list and a row of command buttons, and turns
 * the buttons into listing, saving and printing calls. The notes box is wrapped in a NotesLines
 * adapter, so the listing functions and the print engine read notes and list through interfaces
 * and see their present content at each call. InitDialog guards the one-time set-up, which exec
 * and showEvent both request, and it hands the list and the adapter to the print engine. The
 * destructor takes both away from the engine again.
 */
#include "listctrl/general_list_dialog.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "engine/profile.h"
#include "listctrl/core/listing_text.h"
#include "printing/print_settings.h"
#include "ui/dialog_units.h"
#include "ui/file_writer.h"
#include "ui/single_byte.h"
#include "ui/ui_services.h"

namespace quorva {
namespace {

constexpr const char* kFileErrorText = "Invalid drive or directory";

}  // namespace

// The notes box's lines, as single-byte texts.
class MyGeneralListCtrl::NotesLines : public HeaderLineSource {
 public:
  // The box is borrowed and read anew on each call, so a note added later shows up without any
  // refresh.
  explicit NotesLines(const QListWidget* box) : box_(box) {}
  int LineCount() const override { return box_->count(); }
  std::string Line(int index) const override {
    const QListWidgetItem* item = box_->item(index);
    return item ? ToBytes(item->text()) : std::string();
  }

 private:
  const QListWidget* box_;
};

MyGeneralListCtrl::MyGeneralListCtrl(ProfileStore& profile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      profile_(profile) {
  setWindowTitle(QStringLiteral("Dialog"));
  // Positions below are in dialog units, converted to pixels with this dialog's font.
  const DialogUnits du(font());

  // Made in the layout's tab order.
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setGeometry(du.Rect(319, 237, 39, 14));
  ok_->setDefault(true);
  printSetup_ = new QPushButton(QStringLiteral("Print Setup"), this);
  printSetup_->setGeometry(du.Rect(7, 239, 39, 14));
  print_ = new QPushButton(QStringLiteral("Print"), this);
  print_->setGeometry(du.Rect(49, 239, 39, 14));
  saveAs_ = new QPushButton(QStringLiteral("Save As"), this);
  saveAs_->setGeometry(du.Rect(91, 239, 39, 14));
  copy_ = new QPushButton(QStringLiteral("Copy"), this);
  copy_->setGeometry(du.Rect(133, 239, 39, 14));
  // A button narrower than its text ("Print Setup" in most fonts) grows, and
  // those to its right move along.
  int x = printSetup_->x();
  // x is the left edge of the next button. QRect::right() is the last pixel inside, hence the + 1:
  // a button at 10 that is 50 wide ends at 59, so the next one starts at 60 plus a gap of 3 units.
  for (QPushButton* button : {printSetup_, print_, saveAs_, copy_}) {
    button->setGeometry(x, button->y(), std::max(button->width(), button->sizeHint().width()),
                        button->height());
    x = button->geometry().right() + 1 + du.X(3);
  }

  m_NotesBox = new QListWidget(this);
  m_NotesBox->setGeometry(du.Rect(7, 7, 351, 40));
  m_NotesBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_NotesBox->setSortingEnabled(false);
  m_NotesBox->setUniformItemSizes(true);

  m_List = new MyListCtrl(this);
  m_List->setGeometry(du.Rect(7, 47, 351, 188));
  m_List->setSelectionMode(QAbstractItemView::SingleSelection);

  setFixedSize(du.X(365), du.Y(260));
  // Needs m_NotesBox to exist already, since the adapter keeps the pointer it is given here.
  notes_ = std::make_unique<NotesLines>(m_NotesBox);

  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(printSetup_, &QPushButton::clicked, this, &MyGeneralListCtrl::OnPrintSetup);
  connect(print_, &QPushButton::clicked, this, &MyGeneralListCtrl::OnPrint);
  connect(saveAs_, &QPushButton::clicked, this, &MyGeneralListCtrl::OnSaveAs);
  connect(copy_, &QPushButton::clicked, this, &MyGeneralListCtrl::OnCopy);
}

// Members are destroyed in reverse order of declaration, so notes_ goes before m_Printer, and the
// child widgets go last, in the base class. Clearing the pointers first keeps m_Printer from
// holding one to a destroyed adapter.
MyGeneralListCtrl::~MyGeneralListCtrl() {
  // The engine must not reach the notes or the list while they go.
  m_Printer.m_hListCtrl = nullptr;
  m_Printer.m_pHeaderListBox = nullptr;
}

QWidget* MyGeneralListCtrl::Control(int id) const {
  switch (id) {
    case kIdOk:
      return ok_;
    case kIdCopy:
      return copy_;
    case kIdSaveAs:
      return saveAs_;
    case kIdPrint:
      return print_;
    case kIdNotes:
      return m_NotesBox;
    case kIdPrintSetup:
      return printSetup_;
    case kIdList:
      return m_List;
    default:
      return nullptr;
  }
}

void MyGeneralListCtrl::InitDialog() {
  if (initialised_) return;
  // Set before the call, so an override that leads back here, for example by showing the dialog,
  // does not run the set-up twice.
  initialised_ = true;
  OnInitDialog();
}

int MyGeneralListCtrl::exec() {
  // Done ahead of the base call, so the list is filled before the event loop starts; the showEvent
  // that follows finds the flag set.
  InitDialog();
  return QDialog::exec();
}

// Covers show() and open(), which do not pass through exec().
void MyGeneralListCtrl::showEvent(QShowEvent* event) {
  InitDialog();
  QDialog::showEvent(event);
}

bool MyGeneralListCtrl::OnInitDialog() {
  LoadPrintSettings(m_Printer, m_List, notes_.get(), profile_);
  return true;
}

void MyGeneralListCtrl::AddNote(const std::string& line) {
  m_NotesBox->addItem(FromBytes(line));
}

const HeaderLineSource& MyGeneralListCtrl::Notes() const {
  return *notes_;
}

void MyGeneralListCtrl::OnCopy() {
  const std::string text = ListingClipboardText(*notes_, *m_List);
  // A clipboard that cannot be had is passed over silently.
  Ui().SetClipboardText(FromBytes(text));
}

void MyGeneralListCtrl::OnSaveAs() {
  FileDialogRequest request;
  request.initialName = QStringLiteral("Listing");
  request.filter = QStringLiteral("Text files (*.txt);;Excel csv files (*.csv);;All Files (*.*)");
  request.defaultSuffix = QStringLiteral("txt");
  request.confirmOverwrite = true;
  const std::optional<QString> path = Ui().GetSaveFileName(this, request);
  // No path means the user gave up: nothing is written and no message appears.
  if (!path) return;
  // The separator follows the path that came back, not the filter chosen in the dialog. The match
  // is exact, so "list.csv" gets commas while "list.CSV" gets five blanks.
  WriteListing(*path, ListingSeparatorFor(path->toStdString()));
}

bool MyGeneralListCtrl::WriteListing(const QString& path, const std::string& separator) {
  // The whole text is built in memory before the writer is called, so reading the list cannot
  // leave a half-written file.
  const bool written = WriteFileReplacing(path, ListingFileText(*notes_, *m_List, separator));
  if (!written) {
    Ui().ShowMessage(this, QString::fromLatin1(kFileErrorCaption),
                     QString::fromLatin1(kFileErrorText), MessageIcon::Question);
  }
  return written;
}

void MyGeneralListCtrl::OnPrint() {
  PrintOrReportFailure(this, m_Printer, ToBytes(windowTitle()));
}

void MyGeneralListCtrl::OnPrintSetup() {
  RunPrintSetup(this, profile_, m_Printer);
}

void MyGeneralListCtrl::OnOK() {
  accept();
}

}  // namespace quorva
