#include "app/quorva_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>

#include "app/about_dlg.h"
#include "app/app_resources.h"
#include "app/batch_window.h"
#include "app/ion_types_button.h"
#include "app/isotope_window.h"
#include "app/maker_site.h"
#include "app/msms_window.h"
#include "app/spectra_window.h"
#include "elements/element_table_dialog.h"
#include "batch/ion_setup.h"
#include "engine/search.h"
#include "engine/search_request.h"
#include "engine/search_session.h"
#include "engine/textconv.h"
#include "listctrl/list_ctrl.h"
#include "printing/print_list_ctrl.h"
#include "printing/print_settings.h"
#include "ui/dialog_units.h"
#include "ui/file_writer.h"
#include "ui/single_byte.h"
#include "ui/ui_services.h"
#include "ui/wait_cursor.h"

namespace quorva {

namespace {

constexpr int kButtonTextMargin = 6;  // pixels around a command button's text, both sides together

// A search that ends within this time shows its results straight away, as
// one that ran on the window's thread would; a longer one switches the window
// to its running state (Stop, live counts, progress).
constexpr std::chrono::milliseconds kQuietSearchTime{150};
constexpr int kLiveUpdateMs = 200;  // how often the running counts are shown

// Field rows of the element slots, in dialog units: buttons at x 280, the min
// fields at x 318 and the max fields at x 345.
constexpr int kButtonY[kSlotCount] = {40,  54,  68,  82,  96,  110, 124,
                                      138, 152, 166, 180, 194, 208, 222};
constexpr int kMinFieldY[kSlotCount] = {41,  55,  70,  83,  97,  111, 126,
                                        139, 153, 167, 182, 195, 209, 223};
constexpr int kMaxFieldY[kSlotCount] = {41,  55,  70,  84,  97,  111, 126,
                                        139, 153, 167, 182, 195, 209, 223};

struct ColumnSpec {
  const char* title;
  const char* widthSample;
};
constexpr ColumnSpec kColumns[] = {
    {"Formula:  ", "123456789909900"},
    {"RDB", "1234"},
    {"Calc Mass", "123457890"},
    {"Deviation mmu", "1234567890"},
};
// After them, for a search with ion types or a tolerance in ppm.
constexpr ColumnSpec kIonColumn = {"Ion", "[M+CH3CN+H]+"};
constexpr ColumnSpec kPpmColumn = {"Deviation ppm", "1234567890"};

// A field holds its stored text whole, however long (a line edit's own limit,
// 32767 characters, would cut it, and Exit would store the cut text).
constexpr int kWholeText = std::numeric_limits<int>::max();

// The widest count a label shows: any 64-bit number, whole.
const QString kWidestCount = QStringLiteral("-9223372036854775808");

// What the window shows before its first search: the table with the ranges
// it was given, the initial parameters.
SearchRequest InitialRequest(const ElementSlotTable& table) {
  SearchRequest request;
  request.slotTable = table;
  return request;
}

}  // namespace

// The list shows the session's rows; their texts are made when shown.
class CQuorvaDlg::SessionRows : public RowTextSource {
 public:
  explicit SessionRows(const SearchSession& session) : session_(session) {}
  std::string CellText(size_t row, int column) const override {
    if (column < 4) return session_.CellText(row, column);
    // The ion type and the deviation in ppm, where the search has them.
    if (row >= session_.Hits().size()) return {};
    const HitRecord& hit = session_.Hits()[row];
    const ReportColumns columns = session_.Columns();
    if (columns.ion && column == 4) return session_.IonName(hit);
    if (columns.ppm && column == (columns.ion ? 5 : 4)) return session_.PpmText(hit);
    return {};
  }

 private:
  const SearchSession& session_;
};

CQuorvaDlg::CQuorvaDlg(ProfileStore& profile, ElementSlotTable& table, QWidget* parent)
    : QDialog(parent),
      profile_(profile),
      table_(table),
      settings_(LoadStoredSearchSettings(profile)),
      printer_(std::make_unique<CPrintListCtrl>()),
      session_(std::make_unique<SearchSession>(InitialRequest(table_), settings_)),
      rows_(std::make_unique<SessionRows>(*session_)) {
  setWindowTitle(QStringLiteral("Quorva 2020"));
  setWindowIcon(AppIcon());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  BuildControls();
  LoadPrintSettings(*printer_, list_, nullptr, profile_);
  printer_->SetHeaderLines({});
  for (int i = 0; i < kCompKeyCount; ++i)
    fields_[static_cast<size_t>(i)]->setText(FromBytes(settings_[i]));
  ShowIonChoice(LoadIonChoice(profile_));
  fields_[static_cast<size_t>(CompKeyIndexOf(CompField::Mass))]->setFocus();
}

CQuorvaDlg::~CQuorvaDlg() {
  if (running_) running_->RequestStop();
  if (worker_.joinable()) worker_.join();
}

namespace {

QLabel* AddLabel(QWidget* content, const DialogUnits& du, const char* text, int x, int y) {
  auto* label = new QLabel(QString::fromLatin1(text), content);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->move(du.X(x), du.Y(y));
  label->resize(label->sizeHint());
  return label;
}

// A count's label, wide enough for any count whole, however many digits it has.
QLabel* AddCount(QWidget* content, const DialogUnits& du, const QString& name, int y) {
  auto* label = new QLabel(QStringLiteral("0"), content);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QRect rect = du.Rect(314, y, 51, 12);
  rect.setWidth(std::max(rect.width(), label->fontMetrics().horizontalAdvance(kWidestCount) +
                                           2 * label->margin() + kButtonTextMargin));
  label->setGeometry(rect);
  return label;
}

}  // namespace

void CQuorvaDlg::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildMenus(layout);

  // The controls keep fixed positions in dialog units; resizing the window
  // moves none of them.
  auto* content = new QWidget(this);
  layout->addWidget(content);
  const DialogUnits du(font());
  BuildSearchFields(content, du);
  BuildElementSlots(content, du);
  BuildResultList(content, du);
  BuildCounts(content, du);
  BuildCommandButtons(content, du);
  BuildIonChoice(content, du);

  content->setMinimumSize(std::max(du.X(376), searchedLabel_->geometry().right() + du.X(4)),
                          du.Y(358));
  resize(sizeHint());
}

void CQuorvaDlg::BuildMenus(QVBoxLayout* layout) {
  // A dialog has no system menu here; the Help menu carries its items.
  auto* menuBar = new QMenuBar(this);
  fileMenu_ = menuBar->addMenu(QStringLiteral("&File"));
  fileMenu_->setObjectName(QStringLiteral("fileMenu"));
  QAction* openSpectra = fileMenu_->addAction(QStringLiteral("&Open spectra..."));
  openSpectra->setObjectName(QStringLiteral("openSpectraAction"));
  connect(openSpectra, &QAction::triggered, this, &CQuorvaDlg::OnOpenSpectra);
  FillRecentSpectraFiles();
  QMenu* searchMenu = menuBar->addMenu(QStringLiteral("&Search"));
  searchMenu->setObjectName(QStringLiteral("searchMenu"));
  batchAction_ = searchMenu->addAction(QStringLiteral("&Batch..."));
  batchAction_->setObjectName(QStringLiteral("batchAction"));
  connect(batchAction_, &QAction::triggered, this, &CQuorvaDlg::OnBatch);
  QMenu* helpMenu = menuBar->addMenu(QStringLiteral("&Help"));
  helpMenu->setObjectName(QStringLiteral("helpMenu"));
  QAction* guideAction = helpMenu->addAction(QStringLiteral("User guide"));
  guideAction->setObjectName(QStringLiteral("userGuideAction"));
  connect(guideAction, &QAction::triggered, this, [this] { OpenUserGuide(this); });
  QAction* helpAction = helpMenu->addAction(QStringLiteral("Quorva Help 2010"));
  helpAction->setObjectName(QStringLiteral("helpAction"));
  helpAction->setShortcut(QKeySequence::HelpContents);
  helpMenu->addSeparator();
  QAction* siteAction = helpMenu->addAction(QString::fromLatin1(kMakerSiteHost));
  siteAction->setObjectName(QStringLiteral("makerSiteAction"));
  addAction(helpAction);  // F1 works whichever control has the focus
  connect(helpAction, &QAction::triggered, this, &CQuorvaDlg::ShowAboutBox);
  connect(siteAction, &QAction::triggered, this, &CQuorvaDlg::OnOpenMakerSite);
  layout->setMenuBar(menuBar);
}

void CQuorvaDlg::AddField(QWidget* content, int keyIndex, const QString& name, QRect rect) {
  auto* field = new QLineEdit(content);
  field->setObjectName(name);
  field->setMaxLength(kWholeText);
  field->setGeometry(rect);
  fields_[static_cast<size_t>(keyIndex)] = field;
  inputs_.push_back(field);
}

void CQuorvaDlg::BuildSearchFields(QWidget* content, const DialogUnits& du) {
  AddLabel(content, du, "Measured Mass", 7, 7);
  toleranceLabel_ = AddLabel(content, du, "Tolerance (mmu)", 85, 7);
  AddLabel(content, du, "Charge on Molecule", 153, 7);
  AddLabel(content, du, "Rings Double Bond min", 239, 7);
  AddField(content, CompKeyIndexOf(CompField::Mass), QStringLiteral("massEdit"),
           du.Rect(7, 16, 70, 15));
  AddField(content, CompKeyIndexOf(CompField::Tolerance), QStringLiteral("toleranceEdit"),
           du.Rect(85, 16, 52, 15));
  AddField(content, CompKeyIndexOf(CompField::Charge), QStringLiteral("chargeEdit"),
           du.Rect(153, 16, 46, 15));
  AddField(content, CompKeyIndexOf(CompField::MinRdb), QStringLiteral("minRdbEdit"),
           du.Rect(253, 16, 41, 14));
}

void CQuorvaDlg::BuildElementSlots(QWidget* content, const DialogUnits& du) {
  AddLabel(content, du, "Min", 320, 33);
  AddLabel(content, du, "Max", 344, 34);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const size_t s = static_cast<size_t>(slot);
    auto* button = new QPushButton(FromBytes(table_[slot].symbol), content);
    button->setObjectName(QStringLiteral("elementButton%1").arg(slot));
    button->setGeometry(du.Rect(280, kButtonY[s], 33, 12));
    connect(button, &QPushButton::clicked, this, [this, slot] { ReassignElementSlot(slot, slot); });
    elementButtons_[s] = button;
    inputs_.push_back(button);
    AddField(content, CompKeyIndexOfSlot(slot, false), QStringLiteral("minEdit%1").arg(slot),
             du.Rect(318, kMinFieldY[s], 24, 12));
    AddField(content, CompKeyIndexOfSlot(slot, true), QStringLiteral("maxEdit%1").arg(slot),
             du.Rect(345, kMaxFieldY[s], 24, 12));
  }
}

void CQuorvaDlg::BuildResultList(QWidget* content, const DialogUnits& du) {
  list_ = new MyListCtrl(content);
  list_->setObjectName(QStringLiteral("resultList"));
  list_->setGeometry(du.Rect(10, 37, 265, 278));
  int column = 0;
  for (const ColumnSpec& spec : kColumns) {
    const int width = list_->StringWidth(QString::fromLatin1(spec.widthSample)) * 15 / 10;
    list_->InsertColumn(column, QString::fromLatin1(spec.title), width, ColumnAlignment::Left);
    if (column > 0) list_->AddFloatColumn(static_cast<unsigned>(column));
    ++column;
  }
  connect(list_, &MyListCtrl::rowDoubleClicked, this, [this](int) { OnResultDoubleClick(); });
  inputs_.push_back(list_);
}

void CQuorvaDlg::BuildCounts(QWidget* content, const DialogUnits& du) {
  AddLabel(content, du, "Searched", 278, 242);
  AddLabel(content, du, "Hits", 290, 258);
  searchedLabel_ = AddCount(content, du, QStringLiteral("searchedLabel"), 242);
  hitsLabel_ = AddCount(content, du, QStringLiteral("hitsLabel"), 256);

  // Below the counts: how far a running search is, and what is special about
  // the list after one (stopped, or more hits than are listed).
  progress_ = new QProgressBar(content);
  progress_->setObjectName(QStringLiteral("searchProgress"));
  progress_->setGeometry(du.Rect(280, 272, 89, 9));
  progress_->setTextVisible(false);
  progress_->hide();
  note_ = new QLabel(content);
  note_->setObjectName(QStringLiteral("searchNote"));
  note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  note_->setWordWrap(true);
  note_->setGeometry(du.Rect(280, 272, 89, 44));
  note_->hide();
  liveTimer_ = new QTimer(this);
  liveTimer_->setInterval(kLiveUpdateMs);
  connect(liveTimer_, &QTimer::timeout, this, &CQuorvaDlg::ShowLiveCounts);
}

QPushButton* CQuorvaDlg::AddCommandButton(QWidget* content, const char* text,
                                          const QString& name, QRect rect,
                                          void (CQuorvaDlg::*command)()) {
  auto* button = new QPushButton(QString::fromLatin1(text), content);
  button->setObjectName(name);
  // A desktop font wider than the one the layout was drawn for must not
  // push the text onto the frame: widen to the right, into the gap.
  rect.setWidth(std::max(
      rect.width(), button->fontMetrics().horizontalAdvance(button->text()) + kButtonTextMargin));
  button->setGeometry(rect);
  connect(button, &QPushButton::clicked, this, command);
  return button;
}

void CQuorvaDlg::BuildCommandButtons(QWidget* content, const DialogUnits& du) {
  calculateButton_ = AddCommandButton(content, "Calculate", QStringLiteral("calculateButton"),
                                      du.Rect(7, 319, 52, 14), &CQuorvaDlg::OnCalculate);
  calculateButton_->setDefault(true);  // Enter in any field runs it
  AddCommandButton(content, "HELP", QStringLiteral("helpButton"), du.Rect(69, 319, 38, 14),
                   &CQuorvaDlg::ShowAboutBox);
  inputs_.push_back(AddCommandButton(content, "SaveAs", QStringLiteral("saveAsButton"),
                                     du.Rect(115, 319, 38, 14), &CQuorvaDlg::OnSaveAs));
  inputs_.push_back(AddCommandButton(content, "Print", QStringLiteral("printButton"),
                                     du.Rect(162, 319, 38, 14), &CQuorvaDlg::OnPrint));
  AddCommandButton(content, "Print setup", QStringLiteral("printSetupButton"),
                   du.Rect(210, 319, 38, 14), &CQuorvaDlg::OnPrintSetup);
  inputs_.push_back(AddCommandButton(content, "Copy", QStringLiteral("copyButton"),
                                     du.Rect(254, 319, 38, 14), &CQuorvaDlg::OnCopy));
  AddCommandButton(content, "Exit", QStringLiteral("exitButton"), du.Rect(331, 319, 38, 14),
                   &CQuorvaDlg::OnOK);
}

// Below the buttons: the ion types M is searched behind, and the unit of the
// tolerance.
void CQuorvaDlg::BuildIonChoice(QWidget* content, const DialogUnits& du) {
  AddLabel(content, du, "Ion types", 7, 341);
  ionTypesEdit_ = new QLineEdit(content);
  ionTypesEdit_->setObjectName(QStringLiteral("ionTypesEdit"));
  ionTypesEdit_->setMaxLength(kWholeText);
  ionTypesEdit_->setGeometry(du.Rect(45, 339, 150, 14));
  ionTypesEdit_->setPlaceholderText(QStringLiteral("as typed"));
  ionTypesEdit_->setToolTip(QStringLiteral(
      "Searches the neutral molecule M behind each ion type: names of the ion table "
      "(ions.txt) separated by commas, or positive or negative. Empty: the ion as typed."));
  inputs_.push_back(ionTypesEdit_);
  ionTypesEdit_->setAccessibleName(QStringLiteral("Ion types"));
  auto* ionButton = new IonTypesButton(content);
  ionButton->setObjectName(QStringLiteral("ionTypesButton"));
  ionButton->setGeometry(du.Rect(197, 339, 16, 14));
  ionTypesMenu_ = new QMenu(ionButton);
  ionTypesMenu_->setObjectName(QStringLiteral("ionTypesMenu"));
  ionTypesMenu_->setAccessibleName(QStringLiteral("Ion types"));
  ionButton->setMenu(ionTypesMenu_);
  // The entries are there before the menu first shows (a screen reader reads
  // them through the button), made afresh from the table when it shows, and
  // ticked as the field reads.
  FillIonMenu();
  connect(ionTypesMenu_, &QMenu::aboutToShow, this, &CQuorvaDlg::FillIonMenu);
  connect(ionTypesEdit_, &QLineEdit::textChanged, this, &CQuorvaDlg::TickIonMenu);
  inputs_.push_back(ionButton);
  AddLabel(content, du, "Tolerance in", 222, 341);
  toleranceUnitBox_ = new QComboBox(content);
  toleranceUnitBox_->setObjectName(QStringLiteral("toleranceUnitBox"));
  toleranceUnitBox_->addItems({QStringLiteral("mmu"), QStringLiteral("ppm")});
  toleranceUnitBox_->setGeometry(du.Rect(268, 339, 40, 14));
  connect(toleranceUnitBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    toleranceLabel_->setText(index == 1 ? QStringLiteral("Tolerance (ppm)")
                                        : QStringLiteral("Tolerance (mmu)"));
    toleranceLabel_->resize(toleranceLabel_->sizeHint());
  });
  inputs_.push_back(toleranceUnitBox_);
}

IonChoice CQuorvaDlg::CurrentIonChoice() const {
  IonChoice choice;
  choice.types = ToBytes(ionTypesEdit_->text().trimmed());
  choice.unit = toleranceUnitBox_->currentIndex() == 1 ? ToleranceUnit::Ppm : ToleranceUnit::Mmu;
  return choice;
}

void CQuorvaDlg::ShowIonChoice(const IonChoice& choice) {
  ionTypesEdit_->setText(FromBytes(choice.types));
  toleranceUnitBox_->setCurrentIndex(choice.unit == ToleranceUnit::Ppm ? 1 : 0);
}

// The menu lists the sets and the table's ion types, those in the field
// checked; a click adds or takes away one, in the table's order.
void CQuorvaDlg::FillIonMenu() {
  ionTypesMenu_->clear();
  std::vector<std::string> names = {kPositiveIons, kNegativeIons};
  for (std::string& name : ProgramIonNames(QCoreApplication::applicationDirPath().toStdString()))
    names.push_back(std::move(name));
  for (size_t i = 0; i < names.size(); ++i) {
    if (i == 2) ionTypesMenu_->addSeparator();
    const QString name = FromBytes(names[i]);
    QAction* action = ionTypesMenu_->addAction(name);
    action->setCheckable(true);
    // A click (or a screen reader's press), not the field's ticks, changes the field.
    connect(action, &QAction::triggered, this, [this, names, name](bool on) {
      QStringList now = ionTypesEdit_->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
      for (QString& n : now) n = n.trimmed();
      now.removeAll(name);
      if (on) now.append(name);
      QStringList ordered;
      for (const std::string& n : names) {
        if (now.contains(FromBytes(n))) ordered.append(FromBytes(n));
      }
      for (const QString& n : now) {
        if (!ordered.contains(n)) ordered.append(n);  // names the table lacks stay, last
      }
      ionTypesEdit_->setText(ordered.join(QLatin1Char(',')));
    });
  }
  TickIonMenu();
}

void CQuorvaDlg::TickIonMenu() {
  QStringList chosen = ionTypesEdit_->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (QString& n : chosen) n = n.trimmed();
  for (QAction* action : ionTypesMenu_->actions()) {
    if (action->isCheckable()) action->setChecked(chosen.contains(action->text()));
  }
}

void CQuorvaDlg::ReadFields() {
  for (int i = 0; i < kCompKeyCount; ++i) {
    settings_[i] = ToBytes(fields_[static_cast<size_t>(i)]->text());
  }
}

const SearchParameters& CQuorvaDlg::Parameters() const {
  return session_->Parameters();
}

const std::vector<std::string>& CQuorvaDlg::HeaderLines() const {
  return printer_->HeaderLines();
}

void CQuorvaDlg::OnCalculate() {
  if (Searching()) {
    StopSearch();
    return;
  }
  ReadFields();
  // The ion types are read before anything is cleared: a list the table
  // cannot serve leaves the shown search as it is.
  IonSetup ions;
  if (const auto error = MakeIonSearchSetup(
          CurrentIonChoice(), QCoreApplication::applicationDirPath().toStdString(), table_, ions)) {
    Ui().ShowMessage(this, QString::fromLatin1(kProfileApplication),
                     QStringLiteral("The ion types cannot be searched: %1")
                         .arg(QString::fromLocal8Bit(error->c_str())),
                     MessageIcon::Warning);
    return;
  }
  printer_->SetHeaderLines({});
  list_->DeleteAllRows();
  hitsLabel_->setText(QStringLiteral("0"));
  searchedLabel_->setText(QStringLiteral("0"));
  note_->hide();
  // The fields read as "Calculate" has always read them; their texts stay
  // what the reports echo.
  running_ = std::make_unique<SearchSession>(SearchRequestOf(settings_, table_, ions), settings_);
  runningIonAtoms_ = std::move(ions.atoms);
  SearchSession* search = running_.get();
  const int64_t limit = listedRowLimit_;
  const SearchStrategy strategy = strategy_;
  const uint64_t number = ++searchNumber_;
  if (worker_.joinable()) worker_.join();  // (joined already when its search was shown)
  searchFailure_.clear();
  std::promise<void> done;
  workerDone_ = done.get_future();
  worker_ = std::thread([this, search, strategy, limit, number, done = std::move(done)]() mutable {
    try {
      search->Run(strategy, limit);
    } catch (const std::exception& e) {
      searchFailure_ = e.what();  // read once the worker is joined
    }
    done.set_value();
    // A search whose end the window has already shown (WaitForSearchEnd, or
    // a quick search) finds no running search or a newer number there.
    QMetaObject::invokeMethod(
        this,
        [this, number] {
          if (number == searchNumber_) OnSearchEnded();
        },
        Qt::QueuedConnection);
  });
  bool quick = false;
  {
    WaitCursor wait;
    quick = workerDone_.wait_for(kQuietSearchTime) == std::future_status::ready;
  }
  if (quick) {
    OnSearchEnded();
  } else {
    SetSearching(true);
  }
}

void CQuorvaDlg::StopSearch() {
  if (running_) running_->RequestStop();
}

void CQuorvaDlg::WaitForSearchEnd(bool announce) {
  if (worker_.joinable()) worker_.join();
  OnSearchEnded(announce);
}

void CQuorvaDlg::SetSearching(bool searching) {
  calculateButton_->setText(searching ? QStringLiteral("Stop") : QStringLiteral("Calculate"));
  for (QWidget* input : inputs_) input->setEnabled(!searching);
  batchAction_->setEnabled(!searching);
  if (searching) {
    progress_->setRange(0, 0);  // busy until the search tells how far it is
    progress_->show();
    ShowLiveCounts();
    liveTimer_->start();
    calculateButton_->setFocus();
  } else {
    liveTimer_->stop();
    progress_->hide();
  }
}

void CQuorvaDlg::ShowLiveCounts() {
  if (!running_) return;
  const int64_t searched = running_->LiveSearched();
  if (searched > 0) searchedLabel_->setText(FromBytes(FormatInt(searched)));
  hitsLabel_->setText(FromBytes(FormatInt(running_->LiveHits())));
  const double done = running_->LiveProgress();
  if (done >= 0.0) {
    progress_->setRange(0, 1000);
    progress_->setValue(static_cast<int>(done * 1000.0));
  }
}

// Shows the ended search: on the window's thread, once the worker is done.
// announce: a list cut at the row limit is also told in a message.
void CQuorvaDlg::OnSearchEnded(bool announce) {
  if (!running_) return;
  if (worker_.joinable()) worker_.join();
  const bool wasLive = liveTimer_->isActive();
  session_ = std::move(running_);
  ionAtoms_ = std::move(runningIonAtoms_);
  rows_ = std::make_unique<SessionRows>(*session_);
  ShowSessionColumns();
  searchedLabel_->setText(FromBytes(session_->SearchedText()));
  list_->ShowRowsFrom(rows_.get(), session_->ListedRowCount());
  if (list_->ColumnCount() > 4) FitColumnsToRows();
  hitsLabel_->setText(FromBytes(session_->HitsText()));
  if (wasLive) SetSearching(false);

  const QString listed = QString::number(session_->Hits().size());
  const QString found = QString::fromLatin1(session_->HitsText().c_str());
  if (session_->Stopped()) {
    note_->setText(
        session_->UnlistedHits() > 0
            ? QStringLiteral("Stopped: the list is incomplete. %1 hits found so far; "
                             "the first %2 are listed.")
                  .arg(found, listed)
            : QStringLiteral("Stopped: the list is incomplete, %1 hits found so far.").arg(found));
    note_->show();
  } else if (session_->UnlistedHits() > 0) {
    note_->setText(QStringLiteral("Only the first %1 hits are listed.").arg(listed));
    note_->show();
  }
  if (!searchFailure_.empty()) {
    note_->setText(QStringLiteral("The search failed; the list is incomplete."));
    note_->show();
    Ui().ShowMessage(this, QString::fromLatin1(kProfileApplication),
                     QStringLiteral("The search could not be completed: %1")
                         .arg(QString::fromLocal8Bit(searchFailure_.c_str())),
                     MessageIcon::Warning);
  } else if (announce && !session_->Stopped() && session_->UnlistedHits() > 0) {
    Ui().ShowMessage(this, QString::fromLatin1(kProfileApplication),
                     QStringLiteral("%1 hits were found; only the first %2 are listed. Narrow the "
                                    "element ranges or the tolerance to list them all.")
                         .arg(found, listed),
                     MessageIcon::Information);
  }
  ShowPendingPattern();
}

// The list's columns: the four, then the ion type and the deviation in ppm
// where the shown search has them.
void CQuorvaDlg::ShowSessionColumns() {
  const ReportColumns columns = session_->Columns();
  std::vector<const ColumnSpec*> wanted;
  if (columns.ion) wanted.push_back(&kIonColumn);
  if (columns.ppm) wanted.push_back(&kPpmColumn);
  bool same = list_->ColumnCount() == 4 + static_cast<int>(wanted.size());
  for (size_t i = 0; same && i < wanted.size(); ++i) {
    same = list_->ColumnTitle(4 + static_cast<int>(i)) == wanted[i]->title;
  }
  if (!same) {
    list_->DeleteColumnsFrom(4);
    for (const ColumnSpec* spec : wanted) {
      const int width = list_->StringWidth(QString::fromLatin1(spec->widthSample)) * 15 / 10;
      const int at = list_->InsertColumn(list_->ColumnCount(), QString::fromLatin1(spec->title),
                                         width, ColumnAlignment::Left);
      if (spec == &kPpmColumn) list_->AddFloatColumn(static_cast<unsigned>(at));
    }
  }
  if (wanted.empty() && !same) {
    for (int c = 0; c < 4; ++c) {
      list_->setColumnWidth(
          c, list_->StringWidth(QString::fromLatin1(kColumns[c].widthSample)) * 15 / 10);
    }
  }
}

// Five or six columns in the width the four fill: each is made as wide as
// its title or its widest cell (of the rows the list measures, its first
// thousand) and the formula takes what is left, so that the ion type and the
// deviation in ppm are seen without scrolling sideways wherever they fit.
// Room for the sort arrow beside every title is kept only where it fits too.
void CQuorvaDlg::FitColumnsToRows() {
  const int count = list_->ColumnCount();
  QHeaderView* header = list_->horizontalHeader();
  const bool arrows = header->isSortIndicatorShown();
  const auto contentWidths = [&](bool withArrows) {
    header->setSortIndicatorShown(withArrows);
    std::vector<int> widths;
    for (int c = 0; c < count; ++c) {
      list_->resizeColumnToContents(c);
      widths.push_back(list_->columnWidth(c));
    }
    return widths;
  };
  const auto sum = [](const std::vector<int>& w) { return std::accumulate(w.begin(), w.end(), 0); };
  const int room = list_->viewport()->width();
  std::vector<int> widths = contentWidths(arrows);
  if (arrows && sum(widths) > room) widths = contentWidths(false);
  header->setSortIndicatorShown(arrows);
  widths[0] += std::max(0, room - sum(widths));
  for (int c = 0; c < count; ++c) list_->setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

std::vector<ResultRow> CQuorvaDlg::DisplayedRows() const {
  std::vector<ResultRow> rows;
  const int count = list_->RowCount();
  rows.reserve(static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) {
    rows.push_back({list_->CellText(r, 0), list_->CellText(r, 1), list_->CellText(r, 2),
                    list_->CellText(r, 3)});
  }
  return rows;
}

size_t CQuorvaDlg::HitIndexOfRow(int row) const {
  const std::vector<int>& order = list_->SourceOrder();
  if (row < 0) return session_->Hits().size();
  const auto r = static_cast<size_t>(row);
  if (order.empty()) return r;
  return r < order.size() ? static_cast<size_t>(order[r]) : session_->Hits().size();
}

std::vector<ListedHit> CQuorvaDlg::ListedHits() const {
  std::vector<ListedHit> listed;
  const int count = list_->RowCount();
  listed.reserve(static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) {
    ListedHit row{list_->CellText(r, 0), std::nullopt};
    const size_t index = HitIndexOfRow(r);
    if (index < session_->Hits().size()) {
      row.counts = session_->Hits()[index].counts;
      row.ion = session_->Hits()[index].ion;
    }
    listed.push_back(std::move(row));
  }
  return listed;
}

void CQuorvaDlg::BuildReportLines() {
  quorva::ReportLines built = session_->BuildReportLines(list_->SourceOrder());
  reportLines_ = std::move(built.lines);
  printer_->SetHeaderLines(std::move(built.headerLines));
}

void CQuorvaDlg::OnCopy() {
  BuildReportLines();
  // A clipboard that cannot be used leaves nothing to report.
  Ui().SetClipboardText(FromBytes(BuildClipboardText(reportLines_)));
}

void CQuorvaDlg::OnSaveAs() {
  FileDialogRequest request;
  request.initialName = FromBytes(session_->DefaultReportFileName());
  request.defaultSuffix = QStringLiteral("txt");
  request.filter = QStringLiteral("All Files (*.*);;excel (*.csv);;Text files (*.txt)");
  request.confirmOverwrite = true;
  const std::optional<QString> path = Ui().GetSaveFileName(this, request);
  if (!path) return;
  if (IsCsvReportPath(path->toStdString())) {
    WriteCsvReport(*path);
  } else {
    WriteTextReport(*path);
  }
}

bool CQuorvaDlg::WriteCsvReport(const QString& path) {
  return WriteReportFile(path, session_->CsvReport(list_->SourceOrder()));
}

bool CQuorvaDlg::WriteTextReport(const QString& path) {
  return WriteReportFile(path, session_->TextReport(list_->SourceOrder()));
}

bool CQuorvaDlg::WriteReportFile(const QString& path, const std::string& bytes) {
  QString reason;
  const bool ok = WriteFileReplacing(path, bytes, &reason);
  if (!ok) {
    Ui().ShowMessage(this, QString::fromLatin1(kFileErrorCaption),
                     QStringLiteral("The report could not be written to %1.\n%2")
                         .arg(QDir::toNativeSeparators(path), reason),
                     MessageIcon::Warning);
  }
  return ok;
}

void CQuorvaDlg::OnPrint() {
  BuildReportLines();  // the header lines of the page
  PrintOrReportFailure(this, *printer_, session_->PrintTitle());
}

void CQuorvaDlg::OnPrintSetup() {
  RunPrintSetup(this, profile_, *printer_);
}

void CQuorvaDlg::OnOK() {
  StopSearch();
  WaitForSearchEnd(false);
  SaveStoredSearchSettings(profile_, settings_);
  SaveIonChoice(profile_, CurrentIonChoice());
  accept();
}

void CQuorvaDlg::reject() {
  if (Searching()) {
    StopSearch();
    return;
  }
  QDialog::reject();
}

void CQuorvaDlg::closeEvent(QCloseEvent* event) {
  StopSearch();
  WaitForSearchEnd(false);
  QDialog::closeEvent(event);
}

void CQuorvaDlg::ShowAboutBox() {
  CQuorvaAboutDlg about;
  about.exec();
}

void CQuorvaDlg::OnOpenMakerSite() {
  OpenMakerSite();
}

void CQuorvaDlg::OnResultDoubleClick() {
  const int mark = list_->SelectionMark();
  const std::string formula =
      (mark >= 0 && mark < list_->RowCount()) ? list_->CellText(mark, 0) : std::string();
  profile_.WriteString(kSectionIso, "Formula", formula);
  // The hit's isotope pattern and facts, in a window beside this one.
  if (formula.empty()) return;
  if (!isotopeWindow_) isotopeWindow_ = new IsotopeWindow(profile_, this);
  // An ion type's hit shows the ion, with the rules judged on M.
  std::optional<IonHitInfo> ion;
  const size_t index = HitIndexOfRow(mark);
  if (index >= session_->Hits().size()) return;
  const HitRecord& hit = session_->Hits()[index];
  if (hit.ion >= 0 && static_cast<size_t>(hit.ion) < ionAtoms_.size()) {
    ion = IonHitInfo{session_->Request().ions[static_cast<size_t>(hit.ion)],
                     ionAtoms_[static_cast<size_t>(hit.ion)]};
  }
  // The hit is read from its counts, with the elements the search found it
  // with. Rank scores the list's hits as ions of the search's charge, or each
  // as the ion of its ion type.
  IsotopeWindow::RowsSource rows = [this] {
    RankList list{ListedHits(), {}};
    const std::vector<ResolvedIonType>& types = session_->Request().ions;
    for (size_t i = 0; i < types.size() && i < ionAtoms_.size(); ++i) {
      list.ions.push_back({types[i], ionAtoms_[i]});
    }
    return list;
  };
  Composition composition =
      CompositionOfCounts(hit.counts, session_->Table(), VisitedSlotCount(session_->Parameters()));
  if (isotopeWindow_->ShowHit(formula, std::move(composition), session_->Table(),
                              session_->Parameters(), rows, ion)) {
    isotopeWindow_->show();
    isotopeWindow_->raise();
  }
}

void CQuorvaDlg::OnBatch() {
  if (!batch_) {
    batch_ = std::make_unique<BatchWindow>(
        profile_,
        [this] {
          BatchSearchSettings settings{settings_, table_, {}, {}, {}, {}};
          for (int i = 0; i < kCompKeyCount; ++i) {
            settings.texts[i] = ToBytes(fields_[static_cast<size_t>(i)]->text());
          }
          // The ion types and tolerance unit as "Calculate" would take them now.
          const IonChoice choice = CurrentIonChoice();
          settings.ionTypes = choice.types;
          IonSetup ions;
          settings.ionError = MakeIonSearchSetup(
              choice, QCoreApplication::applicationDirPath().toStdString(), table_, ions);
          settings.unit = ions.unit;
          settings.ions = std::move(ions.batch);
          return settings;
        },
        this);
  }
  batch_->show();
  batch_->raise();
  batch_->activateWindow();
}

void CQuorvaDlg::ReassignElementSlot(int buttonIndex, int slot) {
  ELEMENT_DISPLAY table(profile_, this);
  if (table.exec() != QDialog::Accepted) return;
  switch (ReassignSlot(table_, slot, table.m_strSymbol, table.m_strExactMass, table.m_strValence)) {
    case SlotReassignment::Changed:
      elementButtons_[static_cast<size_t>(buttonIndex)]->setText(FromBytes(table_[slot].symbol));
      session_->RenameSlot(slot, table_[slot].symbol);
      break;
    case SlotReassignment::NoChoice:
      break;
    case SlotReassignment::SymbolTooLong:
      // A slot holds symbols of up to seven characters; cutting one could
      // make two elements look alike in a formula.
      Ui().ShowMessage(this, QString::fromLatin1(kProfileApplication),
                       QStringLiteral("The symbol \"%1\" is longer than %2 characters, the most "
                                      "an element slot takes. The slot keeps its element.")
                           .arg(FromBytes(table.m_strSymbol))
                           .arg(kMaxSlotSymbolLength),
                       MessageIcon::Warning);
      break;
  }
}

// The recent spectra files follow "Open spectra..." in the File menu.
void CQuorvaDlg::FillRecentSpectraFiles() {
  for (QAction* action : recentSpectraActions_) {
    fileMenu_->removeAction(action);
    action->setObjectName(QString());  // (it may be the one being triggered: deleted later)
    action->deleteLater();
  }
  recentSpectraActions_.clear();
  const std::vector<std::string> files = LoadRecentSpectraFiles(profile_);
  if (files.empty()) return;
  recentSpectraActions_.push_back(fileMenu_->addSeparator());
  for (size_t i = 0; i < files.size(); ++i) {
    const QString path =
        QString::fromUtf8(files[i].data(), static_cast<qsizetype>(files[i].size()));
    QAction* action = fileMenu_->addAction(
        QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)));
    action->setObjectName(QStringLiteral("recentSpectraAction%1").arg(i));
    action->setData(path);
    connect(action, &QAction::triggered, this, [this, path] { OpenSpectraFile(path); });
    recentSpectraActions_.push_back(action);
  }
}

void CQuorvaDlg::OnOpenSpectra() {
  FileDialogRequest request;
  request.title = QStringLiteral("Open spectra");
  request.filter = QStringLiteral("Spectra files (*.mzML *.mzXML *.mgf);;All files (*)");
  if (const std::optional<QString> path = Ui().GetOpenFileName(this, request)) {
    OpenSpectraFile(*path);
  }
}

void CQuorvaDlg::OpenSpectraFile(const QString& path) {
  if (!spectraWindow_) {
    spectraWindow_ =
        new SpectraWindow([this](const SpectrumPick& pick) { TakeSpectrumPick(pick); }, this);
    // A file joins the recent ones once it has opened: one that cannot be
    // read at all would only fail again from the menu.
    connect(spectraWindow_, &SpectraWindow::readEnded, this, [this] {
      if (!spectraWindow_->FileOpened()) return;
      const QByteArray utf8 = spectraWindow_->FileName().toUtf8();
      AddRecentSpectraFile(profile_,
                           std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
      FillRecentSpectraFiles();
    });
  }
  spectraWindow_->Open(path);
  spectraWindow_->show();
  spectraWindow_->raise();
  spectraWindow_->activateWindow();
}

void CQuorvaDlg::TakeSpectrumPick(const SpectrumPick& pick) {
  if (Searching()) {
    StopSearch();
    WaitForSearchEnd(false);
  }
  fields_[static_cast<size_t>(CompKeyIndexOf(CompField::Mass))]->setText(
      FromBytes(FormatFixed(pick.mz, 5)));
  if (const std::optional<std::string> ion = SuggestedIonType(pick.polarity, pick.charge)) {
    ionTypesEdit_->setText(FromBytes(*ion));
  }
  pendingPattern_.reset();
  pendingFragments_.reset();
  if (!pick.pattern.empty()) {
    pendingPattern_ = MeasuredPatternText(pick.pattern);
    pendingSearch_ = searchNumber_ + 1;
  }
  if (!pick.fragments.empty()) {
    pendingFragments_ = FragmentListText(pick.fragments);
    pendingSearch_ = searchNumber_ + 1;
  } else if (isotopeWindow_ && isotopeWindow_->MsmsView() &&
             !isotopeWindow_->MsmsView()->FragmentsText().isEmpty()) {
    // Another precursor's fragments would rank the new hits wrongly.
    isotopeWindow_->MsmsView()->SetFragmentsText(QString());
  }
  raise();
  activateWindow();
  OnCalculate();
  // The ion types could not be searched: no search to wait for.
  if (searchNumber_ != pendingSearch_) {
    pendingPattern_.reset();
    pendingFragments_.reset();
  }
}

// Once the search a hand-over started has ended: its first hit in the
// isotope window, with the measured pattern and the fragments in the MS/MS
// pane, and Rank.
void CQuorvaDlg::ShowPendingPattern() {
  if (!pendingPattern_ && !pendingFragments_) return;
  if (pendingSearch_ != searchNumber_) return;  // another search is shown
  const std::optional<std::string> pattern = std::move(pendingPattern_);
  const std::optional<std::string> fragments = std::move(pendingFragments_);
  pendingPattern_.reset();
  pendingFragments_.reset();
  if (list_->RowCount() == 0) return;  // no hit to show it with
  list_->SelectRow(0);
  OnResultDoubleClick();
  if (!isotopeWindow_) return;
  if (pattern) isotopeWindow_->SetMeasuredText(FromBytes(*pattern));
  if (fragments) isotopeWindow_->SetFragmentsText(FromBytes(*fragments));
  isotopeWindow_->OnRank();
}

}  // namespace quorva
