/*
 * Searches formulas for a whole peak list and shows the hits in a list dialog. Each edit of the
 * list box reads the list again; OnRun copies the list and the settings and starts one worker
 * thread, which drives RunBatchInSlots: searches fill slots, and deliveries append them to
 * BatchRows. While it runs, the window's thread follows it through atomics that a timer reads in
 * Poll. Once finished_ is set, RunEnded joins the worker and only then takes the rows and refusals
 * it wrote, and BatchResultsDialog reads its cells from those rows.
 */
#include "app/batch_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <sstream>

#include "batch/batch_runner.h"
#include "engine/report.h"
#include "engine/search.h"
#include "engine/textconv.h"
#include "listctrl/list_ctrl.h"
#include "ui/dialog_units.h"
#include "ui/single_byte.h"
#include "ui/ui_services.h"

namespace quorva {

// Append fills this during a run without a lock; the dialog later gets it as const, after the
// worker has been joined. Columns from 2 on shift by one when ion names were given, and the ppm
// column is computed on request, not stored.
class BatchRows : public RowTextSource {
 public:
  struct Row {
    uint32_t entry = 0;  // an index into the entries
    int32_t ion = -1;    // an index into the ion names; -1: none
    // Where "formula\0rdb\0mass\0deviation\0" begins: a block of texts and
    // the offset in it (in a Mass: the block is 0, the offset in its texts).
    uint32_t block = 0;
    uint32_t text = 0;
    double calcMass = std::numeric_limits<double>::quiet_NaN();  // NaN for "No matches"
  };
  // A mass's rows, as a pool thread collects them before their turn.
  struct Mass {
    // The four texts of each row one after another, each ended by a NUL; a row's text offset
    // counts from the start of this string until Append moves it into a block.
    std::string texts;
    std::vector<Row> rows;
    MassCounts counts;
  };

  BatchRows(std::shared_ptr<const std::vector<PeakEntry>> entries,
            std::vector<std::string> ionNames)
      : entries_(std::move(entries)), ionNames_(std::move(ionNames)) {}

  // Takes a mass's rows after those before it.
  void Append(const Mass& mass) {
    // Texts go into blocks that never move: no copy of them all as they grow.
    if (texts_.empty() || texts_.back().size() + mass.texts.size() > texts_.back().capacity()) {
      // A mass's texts are not split over blocks, and a mass larger than kTextBlock gets a block
      // of its own size. With 1,048,000 bytes used of a capacity of 1,048,576, a mass of 1,000
      // bytes opens a new block.
      texts_.emplace_back().reserve(std::max(kTextBlock, mass.texts.size()));
    }
    const auto block = static_cast<uint32_t>(texts_.size() - 1);
    // Taken before the texts are added, since it is where they will begin: a row at offset 40 in
    // its mass, appended to a block holding 500 bytes, ends up at 540.
    const auto base = static_cast<uint32_t>(texts_.back().size());
    texts_.back() += mass.texts;
    for (Row row : mass.rows) {
      row.block = block;
      row.text += base;
      rows_.push_back(row);
    }
  }

  size_t size() const { return rows_.size(); }
  // No ion names means the run had no ion types chosen, and then the column is left out
  // altogether.
  bool IonColumn() const { return !ionNames_.empty(); }
  // Whether every id is a line number (they then sort as numbers).
  bool NumericIds() const {
    return std::all_of(entries_->begin(), entries_->end(), [](const PeakEntry& e) {
      // Nine digits at most keep an id within a 32-bit int. A single empty, longer or non-digit id
      // makes the whole column sort as text.
      return !e.id.empty() && e.id.find_first_not_of("0123456789") == std::string::npos &&
             e.id.size() < 10;
    });
  }

  // Makes a cell from the row's entry, its ion name, its stored texts or a calculation, depending
  // on the column. A row or column out of range gives an empty text.
  std::string CellText(size_t row, int column) const override {
    if (row >= rows_.size()) return {};
    const Row& r = rows_[row];
    const PeakEntry& entry = (*entries_)[r.entry];
    if (column == 0) return entry.id;
    if (column == 1) return entry.massText;
    if (IonColumn()) {
      if (column == 2) return r.ion >= 0 ? ionNames_[static_cast<size_t>(r.ion)] : std::string();
      // From here on the numbering is that of a run without ion types: Formula, column 3 on
      // screen, becomes 2.
      --column;
    }
    if (column >= 2 && column <= 5) {
      const char* text = texts_[r.block].data() + r.text;
      // Steps over one NUL-ended text for each column passed: column 4, the calculated mass, skips
      // formula and RDB. The text returned ends at the next NUL.
      for (int c = 2; c < column; ++c) text += std::char_traits<char>::length(text) + 1;
      return text;
    }
    // A "No matches" row has NaN here and so gets an empty cell; the test for zero keeps the
    // division valid. A measured 180.0640 against a calculated 180.0634 gives 0.0006 / 180.0634 *
    // 1e6, shown as 3.33.
    if (column == 6 && std::isfinite(r.calcMass) && r.calcMass != 0.0) {
      return FormatFixed((entry.mass - r.calcMass) / r.calcMass * 1e6, 2);
    }
    return {};
  }

 private:
  std::shared_ptr<const std::vector<PeakEntry>> entries_;
  std::vector<std::string> ionNames_;
  static constexpr size_t kTextBlock = size_t{1} << 20;
  std::vector<std::string> texts_;
  std::deque<Row> rows_;  // grows without copying the rows so far
};

namespace {

// The width sample sets a starting width and does not limit the text. A number column is aligned
// right and sorted as floating point.
struct ColumnSpec {
  const char* title;
  const char* widthSample;
  bool number;
};
constexpr ColumnSpec kIdColumn = {"Id", "sample-000123", false};  // a name fits too
constexpr ColumnSpec kMassColumn = {"Measured Mass", "1234.567890", true};
constexpr ColumnSpec kIonColumn = {"Ion", "[M+CH3CN+H]+", false};
// The order has to match CellText: the four stored texts in the order the search gives them, then
// the calculated ppm.
constexpr ColumnSpec kHitColumns[] = {
    {"Formula", "C12H22N2O11S", false}, {"RDB", "-1234.5", true},
    {"Calc Mass", "1234.567890", true}, {"Deviation mmu", "-1.234", true},
    {"ppm", "-123.45", true},
};

// A mass's rows into its slot, as the search finds them; the search stops
// when the run ends early.
class RowCollector : public MassRowSink {
 public:
  RowCollector(BatchRows::Mass& mass, uint32_t entry, const std::atomic<bool>& ending)
      : mass_(mass), entry_(entry), ending_(ending) {}
  // Hits that follow are marked with this index until the next call. Before any call the mark is
  // -1, which CellText shows as an empty ion cell.
  void IonTypeStarted(size_t ion) override { ion_ = static_cast<int32_t>(ion); }
  void Hit(const ResultRow& row, double calcMass) override { Add(row, ion_, calcMass); }
  void NoMatches(const ResultRow& row) override {
    // This row gets no ion type even when some have been started, and the NaN keeps its ppm cell
    // empty.
    Add(row, -1, std::numeric_limits<double>::quiet_NaN());
  }
  bool ShouldStop() override { return ending_.load(); }

 private:
  void Add(const ResultRow& row, int32_t ion, double calcMass) {
    // The offset is the length of the texts so far, so the row has to be added before its cells
    // are. Block 0 is a placeholder that Append replaces.
    mass_.rows.push_back({entry_, ion, 0, static_cast<uint32_t>(mass_.texts.size()), calcMass});
    for (const std::string& cell : row) {
      mass_.texts += cell;
      // CellText finds a column by counting these ends, so an empty cell needs its NUL too.
      mass_.texts += '\0';
    }
  }

  BatchRows::Mass& mass_;
  const uint32_t entry_;
  const std::atomic<bool>& ending_;
  int32_t ion_ = -1;
};

// The value of a report line "Name\t\tvalue".
std::string ValueOf(const std::string& line) {
  // Searches from the right, so the value is what follows the last tab: "Charge\t\t1" gives "1". A
  // line without a tab is returned whole.
  const size_t tab = line.rfind('\t');
  return tab == std::string::npos ? line : line.substr(tab + 1);
}

// The ranges of the "Possible Composition" line, as "C:0-30 H:0-50 ...".
std::string RangesOf(const std::string& line) {
  // Skips the name up to the first double tab, then drops the remaining tabs and the trailing
  // spaces: "Possible Composition\t\tC:0-30 \tH:0-50 " gives "C:0-30 H:0-50".
  const size_t start = line.find("\t\t");
  std::string out;
  for (const char c : line.substr(start == std::string::npos ? 0 : start + 2)) {
    if (c != '\t') out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// What the main window's settings are read as.
struct SettingsSummary {
  std::vector<std::string> notes;  // the results' lines on them
  std::string shown;               // the window's text on them
};

// Reads the typed texts into a copy of the slot table, so the caller's settings stay untouched,
// and takes the wording from the report header built without results. Both the label in the window
// and the notes of the results come from here, which keeps them in agreement.
SettingsSummary Summarise(const BatchSearchSettings& settings) {
  SearchParameters params;
  ElementSlotTable table = settings.table;
  ApplySearchTexts(settings.texts, table, params);
  // The lines are picked by position below: 0 is the composition, 1 the tolerance, 3 the charge. A
  // change in the order of BuildReportLines has to be followed here.
  const std::vector<std::string> header = BuildReportLines(table, params, {}).headerLines;
  const bool ppm = settings.unit == ToleranceUnit::Ppm;
  const std::string tolerance = FormatFixed(params.toleranceMmu, 1);
  // With ion types, each ion type brings its charge: the Charge field is not read.
  const bool ionCharges = !settings.ionTypes.empty() && !settings.ionError;
  SettingsSummary out;
  // With ppm chosen, the number in toleranceMmu is shown under a ppm label in place of the
  // header's own tolerance line.
  out.notes = {header[0], ppm ? "Tolerance (ppm)\t\t" + tolerance : header[1],
               ionCharges ? std::string("Charge\t\tof each ion type") : header[3],
               "RDB min\t\t" + FormatFixed(params.minRdb, 1)};
  if (!settings.ionTypes.empty()) out.notes.push_back("Ion Types\t\t" + settings.ionTypes);
  out.shown =
      "Run searches every mass with the main window's settings as they are then:\n"
      "Tolerance " +
      tolerance + (ppm ? " ppm" : " mmu") + ", charge " +
      (ionCharges ? std::string("of each ion type") : ValueOf(header[3])) + ", RDB min " +
      FormatFixed(params.minRdb, 1) + ", ion types: " +
      (settings.ionError           ? "cannot be searched (" + *settings.ionError + ")"
       : settings.ionTypes.empty() ? std::string("none (the ion as typed)")
                                   : settings.ionTypes) +
      "\n" + RangesOf(header[0]);
  return out;
}

// The masses of the list box in its order, each numbered by its place; a
// line whose ion column names what the ion table lacks is refused (kept in
// refusals, listed with the results) and takes no place.
class ListMasses : public MassSource {
 public:
  ListMasses(const std::vector<PeakEntry>& entries, const MassSearch& search,
             const std::string& sourceName, std::vector<PeakListError>& refusals)
      : entries_(entries), search_(search), sourceName_(sourceName), refusals_(refusals) {}

  bool Next(BatchItem& item) override {
    while (next_ < entries_.size()) {
      item.entry = entries_[next_];
      // The place counts refused lines as well: if the second of three entries is refused, the
      // others keep 1 and 3. The worker relies on this when it turns ordinal - 1 back into an
      // index into the same entries.
      item.entry.ordinal = static_cast<int64_t>(next_) + 1;
      ++next_;
      std::vector<size_t> types;
      if (auto error = search_.IonTypesOf(item.entry, types)) {
        refusals_.push_back(
            PeakListError{sourceName_, item.entry.line, "the ion column: " + *error});
        // Goes on to the next entry within the same call, because returning false would mean the
        // end of the list.
        continue;
      }
      return true;
    }
    return false;
  }

 private:
  // Held by reference, so the entries, the search, the name and the refusals must outlive this
  // object; in OnRun the worker's captures and the window keep them alive.
  const std::vector<PeakEntry>& entries_;
  const MassSearch& search_;
  const std::string& sourceName_;
  std::vector<PeakListError>& refusals_;
  size_t next_ = 0;
};

}  // namespace

namespace {

constexpr char kNameEnd[] = "\t\t";  // between a note's name and its value

}  // namespace

// Has to see the notes together, since one longest name sets the x of every value. If the widest
// name takes 100 pixels and "MMM" 30, values start at 130. Notes without a double tab do not
// count.
void AlignedNotesDelegate::SetNotes(const QStringList& notes, const QFontMetrics& fm) {
  int widest = 0;
  for (const QString& note : notes) {
    const qsizetype end = note.indexOf(QLatin1String(kNameEnd));
    if (end >= 0) widest = std::max(widest, fm.horizontalAdvance(note.left(end)));
  }
  valueX_ = widest + fm.horizontalAdvance(QStringLiteral("MMM"));
}

// Splits a note into its name at x 0 and the tab-separated parts of its value from valueX_ on.
// Both paint and sizeHint use it, so the measured width agrees with what is drawn.
std::vector<AlignedNotesDelegate::Piece> AlignedNotesDelegate::Pieces(
    const QString& note, const QFontMetrics& fm) const {
  const qsizetype end = note.indexOf(QLatin1String(kNameEnd));
  if (end < 0) return {};
  std::vector<Piece> pieces = {{note.left(end), 0}};
  int x = valueX_;
  const QStringList parts = note.mid(end + 2).split(QLatin1Char('\t'));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    // Moves to the next stop strictly past the text so far. With valueX_ at 130, a part 45 pixels
    // wide ends at 175 and the next starts at 210; one exactly 80 wide ends on a stop, and the
    // next goes to 290.
    if (i > 0) x = valueX_ + ((x - valueX_) / kTabStep + 1) * kTabStep;
    // An empty part draws nothing, but the loop still steps to another stop for the part after it.
    if (!parts[i].isEmpty()) pieces.push_back({parts[i], x});
    x += fm.horizontalAdvance(parts[i]);
  }
  return pieces;
}

void AlignedNotesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const std::vector<Piece> pieces = Pieces(opt.text, QFontMetrics(opt.font));
  // A note without a name and value is left to the standard drawing, with the option as it was
  // passed in.
  if (pieces.empty()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // With the text emptied, the style draws the background, selection and focus but no text, and
  // the pieces are then painted over that.
  opt.text.clear();
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  // The style's text area, less its margin of a text.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect area =
      style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(margin, 0, 0, 0);
  painter->save();
  painter->setFont(opt.font);
  // The style no longer chooses the text colour, so disabled and selected items have to be told
  // apart here.
  painter->setPen(opt.palette.color(
      opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
      opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
  for (const Piece& piece : pieces) {
    painter->drawText(area.adjusted(piece.x, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      piece.text);
  }
  painter->restore();
}

QSize AlignedNotesDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QFontMetrics fm(opt.font);
  const std::vector<Piece> pieces = Pieces(opt.text, fm);
  if (!pieces.empty()) {
    const Piece& last = pieces.back();
    // The height stays the base class's; the width becomes the end of the last piece plus one "M",
    // because the pieces follow their own tab stops. OnInitDialog receives this through
    // sizeHintForColumn.
    size.setWidth(last.x + fm.horizontalAdvance(last.text) +
                  fm.horizontalAdvance(QLatin1Char('M')));
  }
  return size;
}

BatchResultsDialog::BatchResultsDialog(ProfileStore& profile, std::vector<std::string> notes,
                                       std::shared_ptr<const BatchRows> rows, QWidget* parent)
    : MyGeneralListCtrl(profile, parent), notes_(std::move(notes)), rows_(std::move(rows)) {
  setObjectName(QStringLiteral("batchResultsDialog"));
  // The list dialogs' size is the least this one takes; it can grow.
  minimum_ = size();
  // The size left by the base constructor is also LayOut's reference for the buttons' distance
  // from the bottom, so it has to be taken before the dialog is resized.
  setMinimumSize(minimum_);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizeGripEnabled(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
}

// The destructor body runs before rows_ is released and before the base class is torn down, so the
// list is emptied while its rows still exist.
BatchResultsDialog::~BatchResultsDialog() {
  // The list shows the rows: it lets go of them first.
  m_List->DeleteAllRows();
}

// Fills the dialog, then chooses its first size. The columns must exist before their widths are
// added up, and the notes must have their delegate before their drawn width is asked for.
bool BatchResultsDialog::OnInitDialog() {
  MyGeneralListCtrl::OnInitDialog();
  setWindowTitle(QStringLiteral("Batch Results"));
  FillNotes();
  SetupColumns();
  FillRows();
  // Wide enough for every column and the notes' longest line, as far as the
  // screen allows.
  int width = m_List->verticalHeader()->width() + m_List->frameWidth() * 2 + 24;
  for (int c = 0; c < m_List->ColumnCount(); ++c) width += m_List->ColumnWidth(c);
  for (int i = 0; i < m_NotesBox->count(); ++i) {
    QString text = m_NotesBox->item(i)->text();
    // Eight spaces stand in for a tab in this estimate; the size hint below measures the notes as
    // the delegate draws them, and the larger width counts.
    text.replace(QLatin1Char('\t'), QStringLiteral("        "));
    width = std::max(width, m_NotesBox->fontMetrics().horizontalAdvance(text) + 40);
  }
  width = std::max(width, m_NotesBox->sizeHintForColumn(0) + 40);  // as drawn
  const DialogUnits du(font());
  width += du.X(14);
  // Starts at one and a half times the least height, capped at nine tenths of the screen, though
  // the least height wins in the end: 400 becomes 600, or 450 where 500 pixels are available, and
  // stays 400 where the cap would be 360.
  int height = minimum_.height() * 3 / 2;
  if (const QScreen* screen = this->screen()) {
    width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    height = std::min(height, screen->availableGeometry().height() * 9 / 10);
  }
  resize(std::max(width, minimum_.width()), std::max(height, minimum_.height()));
  // Called directly because a resize to the present size sends no event, and a hidden window gets
  // its resize event only when it is about to be shown.
  LayOut();
  return true;
}

void BatchResultsDialog::FillNotes() {
  QStringList texts;
  for (const std::string& note : notes_) {
    AddNote(note);
    texts.append(FromBytes(note));
  }
  // setItemDelegate does not take ownership, so the notes box is made the parent and deletes the
  // delegate with itself.
  auto* delegate = new AlignedNotesDelegate(m_NotesBox);
  delegate->SetNotes(texts, m_NotesBox->fontMetrics());
  m_NotesBox->setItemDelegate(delegate);
}

// The position in this vector becomes the column number that CellText is asked for, so the ion
// column must sit third here and be present exactly when IonColumn() is true.
void BatchResultsDialog::SetupColumns() {
  std::vector<const ColumnSpec*> columns = {&kIdColumn, &kMassColumn};
  if (rows_->IonColumn()) columns.push_back(&kIonColumn);
  for (const ColumnSpec& spec : kHitColumns) columns.push_back(&spec);
  // Room for the sort arrow beside the title, and for the cell's margins.
  const int arrow = m_List->StringWidth(QStringLiteral("MM"));
  for (size_t c = 0; c < columns.size(); ++c) {
    const ColumnSpec& spec = *columns[c];
    // Takes the larger of the sample plus a fifth and the title plus the arrow, then adds two
    // spaces. A sample of 100 pixels gives 120, a title of 95 with an arrow of 30 gives 125, and
    // with spaces of 8 the column is 133 wide.
    const int width = std::max(m_List->StringWidth(QString::fromLatin1(spec.widthSample)) * 12 / 10,
                               m_List->StringWidth(QString::fromLatin1(spec.title)) + arrow) +
                      m_List->StringWidth(QStringLiteral("  "));
    m_List->InsertColumn(static_cast<int>(c), QString::fromLatin1(spec.title), width,
                         spec.number ? ColumnAlignment::Right : ColumnAlignment::Left);
    if (spec.number) m_List->AddFloatColumn(static_cast<unsigned>(c));
  }
  // Ids sort as numbers when they all are (line numbers), as texts otherwise.
  if (rows_->NumericIds()) m_List->AddIntColumn(0);
}

void BatchResultsDialog::FillRows() {
  // The list is given a bare pointer and no copy of the rows; the shared pointer in this dialog is
  // what keeps them alive.
  m_List->ShowRowsFrom(rows_.get(), rows_->size());
}

void BatchResultsDialog::resizeEvent(QResizeEvent* event) {
  MyGeneralListCtrl::resizeEvent(event);
  // Comes after the base class's handling, so the positions set here are the ones that stay.
  LayOut();
}

// The list dialogs' layout, stretched: the notes and the list take the width,
// the list the height; the buttons keep to the bottom, OK to the right.
void BatchResultsDialog::LayOut() {
  const DialogUnits du(font());
  const int w = width(), h = height();
  const int margin = du.X(7);
  // A quarter of the height, held between 40 and 60 dialog units. At two pixels a unit, a window
  // 400 high gives 100 and one 800 high stops at 120.
  const int notesHeight = std::max(du.Y(40), std::min(h / 4, du.Y(60)));
  m_NotesBox->setGeometry(margin, du.Y(7), w - 2 * margin, notesHeight);
  // Keeps the buttons as far from the bottom as at the least size. If that is 520 high and
  // du.Y(239) is 478, they sit 42 pixels up, so a height of 800 puts them at 758.
  const int buttonsTop = h - (minimum_.height() - du.Y(239));
  const int listTop = du.Y(7) + notesHeight;
  m_List->setGeometry(margin, listTop, w - 2 * margin, buttonsTop - du.Y(4) - listTop);
  for (const int id : {kIdPrintSetup, kIdPrint, kIdSaveAs, kIdCopy}) {
    QWidget* button = Control(id);
    button->move(button->x(), buttonsTop);
  }
  QWidget* ok = Control(kIdOk);
  ok->move(w - margin - ok->width(), buttonsTop - du.Y(2));
}

// Builds the window and connects it without starting anything. The settings function is kept and
// called later, so whatever it refers to must stay valid as long as this window does.
BatchWindow::BatchWindow(ProfileStore& profile, std::function<BatchSearchSettings()> settings,
                         QWidget* parent)
    : QDialog(parent), profile_(profile), settings_(std::move(settings)) {
  setWindowTitle(QStringLiteral("Batch"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  auto makeButton = [this](const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one of them.
    button->setAutoDefault(false);
    return button;
  };
  auto makeLabel = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    return label;
  };

  auto* top = new QHBoxLayout;
  open_ = makeButton("Open...", "openButton");
  top->addWidget(open_);
  top->addWidget(new QLabel(
      QStringLiteral("or paste a peak list (CSV, TSV or columns; mass column mz, m/z or mass):"),
      this));
  top->addStretch();
  layout->addLayout(top);

  source_ = makeLabel("sourceLabel");
  source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(source_);
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName(QStringLiteral("listEdit"));
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(edit_, 3);

  readLabel_ = makeLabel("readLabel");
  layout->addWidget(readLabel_);
  refusedLabel_ = makeLabel("refusedLabel");
  refused_ = new QListWidget(this);
  refused_->setObjectName(QStringLiteral("refusedList"));
  refusedLabel_->setBuddy(refused_);
  refused_->setAccessibleName(QStringLiteral("Refused lines"));
  layout->addWidget(refusedLabel_);
  layout->addWidget(refused_, 1);

  settingsLabel_ = makeLabel("settingsLabel");
  settingsLabel_->setWordWrap(true);
  settingsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(settingsLabel_);

  auto* runRow = new QHBoxLayout;
  run_ = makeButton("Run", "runButton");
  stop_ = makeButton("Stop", "stopButton");
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progressBar"));
  // A range of 0 to 0 would make the bar show a busy animation, so the idle bar gets a maximum of
  // 1.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  runRow->addWidget(run_);
  runRow->addWidget(stop_);
  runRow->addWidget(progress_, 1);
  layout->addLayout(runRow);

  status_ = makeLabel("statusLabel");
  layout->addWidget(status_);

  auto* bottom = new QHBoxLayout;
  showResults_ = makeButton("Results", "resultsButton");
  QPushButton* close = makeButton("Close", "closeButton");
  bottom->addWidget(showResults_);
  bottom->addStretch();
  bottom->addWidget(close);
  layout->addLayout(bottom);

  poll_ = new QTimer(this);
  // Ten looks a second. The timer runs only between OnRun and RunEnded.
  poll_->setInterval(100);
  connect(poll_, &QTimer::timeout, this, &BatchWindow::Poll);
  connect(open_, &QPushButton::clicked, this, &BatchWindow::OnOpenFile);
  connect(run_, &QPushButton::clicked, this, &BatchWindow::OnRun);
  connect(stop_, &QPushButton::clicked, this, &BatchWindow::OnStop);
  connect(showResults_, &QPushButton::clicked, this, &BatchWindow::OnShowResults);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
    // An edit by the user turns an opened file into a pasted list; loading_ keeps the file's name
    // while SetListText replaces the text.
    if (!loading_) sourceName_ = "pasted list";
    ReadList();
  });

  // Sets the labels and the buttons for the empty list before the window is first shown.
  ReadList();
  resize(640, 600);
}

BatchWindow::~BatchWindow() {
  // The worker uses members of this window, and destroying a joinable std::thread ends the
  // program, so the run is cancelled and waited for first. Its rows are dropped without a results
  // dialog.
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void BatchWindow::showEvent(QShowEvent* event) {
  ShowSettings();
  QDialog::showEvent(event);
}

void BatchWindow::changeEvent(QEvent* event) {
  // Back from the main window: its settings may have changed.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) ShowSettings();
  QDialog::changeEvent(event);
}

void BatchWindow::ShowSettings() {
  // Changes the label alone: a batch already running keeps the settings that OnRun took for it.
  settingsLabel_->setText(FromBytes(Summarise(settings_()).shown));
}

// The name is set before the text, because replacing the text already triggers a read that uses
// it. The read at the end covers the case where no change was signalled.
void BatchWindow::SetListText(const std::string& bytes, const std::string& name) {
  loading_ = true;
  sourceName_ = name;
  edit_->setPlainText(FromBytes(bytes));
  loading_ = false;
  ReadList();
}

void BatchWindow::OnOpenFile() {
  FileDialogRequest request;
  request.filter = QStringLiteral("Peak lists (*.csv *.tsv *.txt);;All Files (*.*)");
  const std::optional<QString> path = Ui().GetOpenFileName(this, request);
  // A cancelled dialog, like a file that cannot be opened, leaves the present list as it was.
  if (!path) return;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) {
    Ui().ShowMessage(
        this, QStringLiteral("Batch"),
        QStringLiteral("The peak list %1 could not be read.\n%2").arg(*path, file.errorString()),
        MessageIcon::Warning);
    return;
  }
  const QByteArray bytes = file.readAll();
  SetListText(std::string(bytes.constData(), static_cast<size_t>(bytes.size())),
              path->toStdString());
}

// Parses the text of the list box, also for an opened file, so what is searched is what the user
// sees there. Replaces list_ as a whole and refreshes the labels, the refused lines and the
// buttons to match.
void BatchWindow::ReadList() {
  std::istringstream in(ToBytes(edit_->toPlainText()));
  // The ion column is read always; it counts only with the main window's ion types.
  list_ = ReadPeakList(in, sourceName_, /*readIonColumn=*/true);
  const size_t masses = list_.entries.size();
  const size_t refused = list_.refused.size();
  // The name "pasted list" doubles as the mark of a pasted list, so it must stay the same here, in
  // the edit handler and in the member's initial value.
  source_->setText(sourceName_ == "pasted list"
                       ? QStringLiteral("Peak list: pasted")
                       : QStringLiteral("Peak list: %1").arg(QString::fromStdString(sourceName_)));
  readLabel_->setText(QStringLiteral("%1 %2 read, %3 %4 refused")
                          .arg(masses)
                          .arg(masses == 1 ? "mass" : "masses")
                          .arg(refused)
                          .arg(refused == 1 ? "line" : "lines"));
  refusedLabel_->setText(refused == 0 ? QStringLiteral("Refused lines: none")
                                      : QStringLiteral("Refused lines (not searched):"));
  refused_->clear();
  for (const PeakListError& error : list_.refused) refused_->addItem(FromBytes(error.Message()));
  UpdateButtons();
}

void BatchWindow::UpdateButtons() {
  // Running means the worker has not been joined, so this stays true from OnRun until RunEnded,
  // even after finished_ is set.
  const bool running = IsRunning();
  run_->setEnabled(!running && !list_.entries.empty());
  stop_->setEnabled(running);
  open_->setEnabled(!running);
  edit_->setReadOnly(running);
  showResults_->setEnabled(!running && results_ != nullptr);
}

// Takes a snapshot of the list and the settings, resets the counters and hands the search to a
// worker thread. Returns at once; Poll and RunEnded do the rest on the window's thread.
void BatchWindow::OnRun() {
  // Guards more than the button does: assigning to a std::thread that is still joinable would end
  // the program.
  if (IsRunning() || list_.entries.empty()) return;
  BatchSearchSettings settings = settings_();
  const SettingsSummary summary = Summarise(settings);
  settingsLabel_->setText(FromBytes(summary.shown));
  if (settings.ionError) {
    Ui().ShowMessage(this, QStringLiteral("Batch"),
                     QStringLiteral("The ion types cannot be searched: %1")
                         .arg(QString::fromLocal8Bit(settings.ionError->c_str())),
                     MessageIcon::Warning);
    return;
  }
  // Destroys the last results dialog, even if it is open. The flags and counters below must be
  // reset before the thread starts, or Poll could take the last run's end for this one's.
  results_.reset();
  done_ = 0;
  hits_ = 0;
  cancel_ = false;
  finished_ = false;
  total_ = static_cast<int64_t>(list_.entries.size());

  // The notes of the results: the list, then the settings as the report
  // header shows them (the slots' ranges before any capping), then refusals.
  const auto refused = static_cast<int64_t>(list_.refused.size());
  notes_ = {"Peak list " + sourceName_ + ": " + FormatInt(total_) +
            (total_ == 1 ? " mass, " : " masses, ") + FormatInt(refused) +
            (refused == 1 ? " line refused" : " lines refused")};
  notes_.insert(notes_.end(), summary.notes.begin(), summary.notes.end());
  for (const PeakListError& error : list_.refused) notes_.push_back("Refused " + error.Message());

  // The bar counts in int, so the range is capped at 1 << 30 and Poll limits its values to the
  // same maximum.
  progress_->setRange(0, static_cast<int>(std::min<int64_t>(total_, 1 << 30)));
  progress_->setValue(0);
  status_->setText(QStringLiteral("Searching..."));

  std::vector<std::string> ionNames;
  // Takes the names of the whole ion table, not just the chosen ones, because a row's ion is an
  // index into these names. Must come before settings.ions is moved into the search below.
  if (!settings.ions.chosen.empty()) {
    for (const IonType& type : settings.ions.table) ionNames.push_back(type.name);
  }
  // The fields read as "Calculate" reads them, in the window's unit.
  auto search = std::make_shared<MassSearch>(
      ReadSearchTexts(settings.texts, settings.table, settings.unit), std::move(settings.ions));
  // A copy shared by the worker and the rows: the results still read ids and masses from it after
  // the user has edited the list.
  auto entries = std::make_shared<const std::vector<PeakEntry>>(list_.entries);
  rows_ = std::make_shared<BatchRows>(entries, std::move(ionNames));
  const int jobs = jobs_;
  ionRefusals_.clear();
  worker_ = std::thread([this, search, entries, rows = rows_, jobs, sourceName = sourceName_] {
    BatchRunOptions options;
    options.jobs = jobs;
    options.exactCounts = false;
    options.cancel = &cancel_;
    // Sized from options, so the job count has to be set before this line. A slot holds one mass's
    // rows between its search and its delivery.
    std::vector<BatchRows::Mass> inSlots(BatchWindowSize(options));
    ListMasses take(*entries, *search, sourceName, ionRefusals_);
    auto work = [&](BatchItem& item, size_t slot, const std::atomic<bool>& ending) {
      BatchRows::Mass& mass = inSlots[slot];
      // Slots are used again for later masses, so what the last one left has to go before the
      // collector adds to it.
      mass.texts.clear();
      mass.rows.clear();
      RowCollector sink(mass, static_cast<uint32_t>(item.entry.ordinal - 1), ending);
      mass.counts = search->Run(item.entry, options.exactCounts, sink);
    };
    // Append takes no lock, so this depends on deliveries coming one at a time. Only masses
    // delivered whole are counted in hits_ and done_.
    auto deliver = [&](BatchItem&, size_t slot) {
      const BatchRows::Mass& mass = inSlots[slot];
      // A search stopped early is not kept: the results hold whole masses.
      if (mass.counts.stopped) return false;
      rows->Append(mass);
      hits_ += mass.counts.hits;
      ++done_;
      return true;
    };
    RunBatchInSlots(take, work, deliver, options);
    // Must stay the last step: once Poll sees it, RunEnded joins the thread and reads the rows,
    // counts and refusals as final.
    finished_ = true;
  });
  poll_->start();
  UpdateButtons();
}

// Runs on the window's thread at each tick; the worker itself touches no widget.
void BatchWindow::Poll() {
  const int64_t done = done_;
  progress_->setValue(static_cast<int>(std::min<int64_t>(done, progress_->maximum())));
  if (!finished_) {
    status_->setText(QStringLiteral("Searching: %1 of %2 masses").arg(done).arg(total_));
    return;
  }
  RunEnded();
}

void BatchWindow::RunEnded() {
  poll_->stop();
  // After the join the rows and ionRefusals_ belong to this thread, and IsRunning() turns false,
  // which UpdateButtons and OnShowResults below depend on.
  worker_.join();
  // Read again, since masses may have been delivered after Poll took its count.
  const int64_t done = done_;
  progress_->setValue(static_cast<int>(std::min<int64_t>(done, progress_->maximum())));
  QString counts =
      QStringLiteral("%1 of %2 masses, %3 hits").arg(done).arg(total_).arg(hits_.load());
  // Lines refused for their ion column: not searched, listed with the others.
  const auto ionRefused = static_cast<int64_t>(ionRefusals_.size());
  if (ionRefused > 0) {
    counts += QStringLiteral(", %1 refused for the ion column").arg(ionRefused);
  }
  // The dialog is given a copy of notes_, so these and the "Stopped after" note have to be added
  // before it is made.
  for (const PeakListError& error : ionRefusals_) notes_.push_back("Refused " + error.Message());
  // Refused lines never reach done_. Of 10 masses with 2 refused, 8 done is a complete run and 5 a
  // stopped one. A stop that comes after the last delivery still counts as done.
  if (done < total_ - ionRefused) {
    status_->setText(QStringLiteral("Stopped: ") + counts);
    notes_.push_back("Stopped after " + FormatInt(done) + " of " + FormatInt(total_) + " masses");
  } else {
    // Refused lines would otherwise leave the bar short of its end.
    progress_->setValue(progress_->maximum());
    status_->setText(QStringLiteral("Done: ") + counts);
  }
  // The list dialog shows the rows where they are.
  results_ = std::make_unique<BatchResultsDialog>(profile_, notes_, std::move(rows_), this);
  rows_.reset();
  UpdateButtons();
  OnShowResults();
}

void BatchWindow::OnStop() {
  // Only asks for the end: the window stays in its running state until the worker has finished and
  // Poll notices.
  cancel_ = true;
}

bool BatchWindow::WaitForRun(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (IsRunning()) {
    if (deadline.hasExpired()) return false;
    // The run ends for this window only when the poll timer calls RunEnded on this thread, so
    // events must be handled here; a plain sleep would wait until the timeout. A timeout of -1
    // sets no limit.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void BatchWindow::OnShowResults() {
  // Does nothing before the first run has ended or while another is on, when results_ is empty.
  if (IsRunning() || !results_) return;
  results_->show();
  results_->raise();
}

}  // namespace quorva
