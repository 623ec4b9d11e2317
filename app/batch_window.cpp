#include "app/batch_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <sstream>

#include "batch/batch_runner.h"
#include "batch/mass_search.h"
#include "engine/report.h"
#include "engine/search.h"
#include "engine/textconv.h"
#include "listctrl/list_ctrl.h"
#include "ui/single_byte.h"
#include "ui/ui_services.h"

namespace quorva {
namespace {

struct ColumnSpec {
  const char* title;
  const char* widthSample;
};
constexpr ColumnSpec kResultColumns[] = {
    {"Id", "123456"},  {"Measured Mass", "1234.567890"}, {"Formula", "C12H22N2O11S"},
    {"RDB", "1234"},   {"Calc Mass", "1234.567890"},     {"Deviation mmu", "-1.234"},
    {"ppm", "-12.34"},
};

// The rows of one mass: the single search's rows behind the id and the mass,
// and the deviation in ppm of the calculated mass.
void AppendRows(const PeakEntry& entry, const MassResult& result,
                std::vector<std::vector<std::string>>& rows) {
  for (size_t i = 0; i < result.rows.size(); ++i) {
    const ResultRow& row = result.rows[i];
    std::string ppm;
    if (i < result.calcMasses.size() && result.calcMasses[i] != 0.0) {
      const double calc = result.calcMasses[i];
      ppm = FormatFixed((entry.mass - calc) / calc * 1e6, 2);
    }
    rows.push_back({entry.id, entry.massText, row[0], row[1], row[2], row[3], ppm});
  }
}

}  // namespace

BatchResultsDialog::BatchResultsDialog(ProfileStore& profile, std::vector<std::string> notes,
                                       std::vector<std::vector<std::string>> rows, QWidget* parent)
    : MyGeneralListCtrl(profile, parent), notes_(std::move(notes)), rows_(std::move(rows)) {
  setObjectName(QStringLiteral("batchResultsDialog"));
}

bool BatchResultsDialog::OnInitDialog() {
  MyGeneralListCtrl::OnInitDialog();
  setWindowTitle(QStringLiteral("Batch Results"));
  FillNotes();
  SetupColumns();
  FillRows();
  return true;
}

void BatchResultsDialog::FillNotes() {
  for (const std::string& note : notes_) AddNote(note);
}

void BatchResultsDialog::SetupColumns() {
  int column = 0;
  for (const ColumnSpec& spec : kResultColumns) {
    const int width = m_List->StringWidth(QString::fromLatin1(spec.widthSample)) * 12 / 10;
    m_List->InsertColumn(column, QString::fromLatin1(spec.title), width, ColumnAlignment::Left);
    ++column;
  }
  // Ids sort as numbers when they all are (line numbers), as texts otherwise.
  const bool numericIds = std::all_of(rows_.begin(), rows_.end(), [](const auto& row) {
    return !row[0].empty() && row[0].find_first_not_of("0123456789") == std::string::npos &&
           row[0].size() < 10;
  });
  if (numericIds) m_List->AddIntColumn(0);
  for (const unsigned c : {1u, 3u, 4u, 5u, 6u}) m_List->AddFloatColumn(c);
}

void BatchResultsDialog::FillRows() {
  m_List->AppendRows(std::move(rows_));
  rows_.clear();
}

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
    button->setAutoDefault(false);
    return button;
  };

  auto* top = new QHBoxLayout;
  open_ = makeButton("Open...", "openButton");
  top->addWidget(open_);
  top->addWidget(new QLabel(
      QStringLiteral("or paste a peak list (CSV, TSV or columns; mass column mz, m/z or mass):"),
      this));
  top->addStretch();
  layout->addLayout(top);

  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName(QStringLiteral("listEdit"));
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(edit_, 3);

  readLabel_ = new QLabel(this);
  readLabel_->setObjectName(QStringLiteral("readLabel"));
  layout->addWidget(readLabel_);
  refused_ = new QListWidget(this);
  refused_->setObjectName(QStringLiteral("refusedList"));
  layout->addWidget(refused_, 1);

  auto* runRow = new QHBoxLayout;
  run_ = makeButton("Run", "runButton");
  stop_ = makeButton("Stop", "stopButton");
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progressBar"));
  progress_->setRange(0, 1);
  progress_->setValue(0);
  runRow->addWidget(run_);
  runRow->addWidget(stop_);
  runRow->addWidget(progress_, 1);
  layout->addLayout(runRow);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("statusLabel"));
  layout->addWidget(status_);

  auto* bottom = new QHBoxLayout;
  showResults_ = makeButton("Results", "resultsButton");
  QPushButton* close = makeButton("Close", "closeButton");
  bottom->addWidget(showResults_);
  bottom->addStretch();
  bottom->addWidget(close);
  layout->addLayout(bottom);

  poll_ = new QTimer(this);
  poll_->setInterval(100);
  connect(poll_, &QTimer::timeout, this, &BatchWindow::Poll);
  connect(open_, &QPushButton::clicked, this, &BatchWindow::OnOpenFile);
  connect(run_, &QPushButton::clicked, this, &BatchWindow::OnRun);
  connect(stop_, &QPushButton::clicked, this, &BatchWindow::OnStop);
  connect(showResults_, &QPushButton::clicked, this, &BatchWindow::OnShowResults);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
    if (!loading_) sourceName_ = "pasted list";
    ReadList();
  });

  ReadList();
  resize(640, 560);
}

BatchWindow::~BatchWindow() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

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

void BatchWindow::ReadList() {
  std::istringstream in(ToBytes(edit_->toPlainText()));
  list_ = ReadPeakList(in, sourceName_);
  const size_t masses = list_.entries.size();
  const size_t refused = list_.refused.size();
  readLabel_->setText(QStringLiteral("%1 %2 read, %3 %4 refused")
                          .arg(masses)
                          .arg(masses == 1 ? "mass" : "masses")
                          .arg(refused)
                          .arg(refused == 1 ? "line" : "lines"));
  refused_->clear();
  for (const PeakListError& error : list_.refused) refused_->addItem(FromBytes(error.Message()));
  UpdateButtons();
}

void BatchWindow::UpdateButtons() {
  const bool running = IsRunning();
  run_->setEnabled(!running && !list_.entries.empty());
  stop_->setEnabled(running);
  open_->setEnabled(!running);
  edit_->setReadOnly(running);
  showResults_->setEnabled(!running && results_ != nullptr);
}

void BatchWindow::OnRun() {
  if (IsRunning() || list_.entries.empty()) return;
  results_.reset();
  rows_.clear();
  pending_.clear();
  done_ = 0;
  hits_ = 0;
  cancel_ = false;
  finished_ = false;
  total_ = static_cast<int64_t>(list_.entries.size());

  const BatchSearchSettings settings = settings_();
  // The notes of the results: the list, then the settings as the report
  // header shows them (the slots' ranges before any capping), then refusals.
  SearchParameters params;
  ElementSlotTable table = settings.table;
  ApplySearchTexts(settings.texts, table, params);
  const std::vector<std::string> header = BuildReportLines(table, params, {}).headerLines;
  const auto refused = static_cast<int64_t>(list_.refused.size());
  notes_ = {"Peak list " + sourceName_ + ": " + FormatInt(total_) +
                (total_ == 1 ? " mass, " : " masses, ") + FormatInt(refused) +
                (refused == 1 ? " line refused" : " lines refused"),
            header[0], header[1], header[3], "RDB min\t\t" + FormatFixed(params.minRdb, 1)};
  for (const PeakListError& error : list_.refused) notes_.push_back("Refused " + error.Message());

  progress_->setRange(0, static_cast<int>(std::min<int64_t>(total_, 1 << 30)));
  progress_->setValue(0);
  status_->setText(QStringLiteral("Searching..."));

  auto search = std::make_shared<MassSearch>(settings.texts, settings.table);
  auto entries = std::make_shared<std::vector<PeakEntry>>(list_.entries);
  const int jobs = jobs_;
  worker_ = std::thread([this, search, entries, jobs] {
    size_t nextIndex = 0;
    auto next = [&](BatchItem& item) {
      if (nextIndex >= entries->size()) return false;
      item.entry = (*entries)[nextIndex++];
      return true;
    };
    std::vector<std::vector<std::string>> rows;
    auto deliver = [&](BatchItem& item, MassResult& result) {
      rows.clear();
      AppendRows(item.entry, result, rows);
      {
        std::lock_guard lock(pendingMutex_);
        for (auto& row : rows) pending_.push_back(std::move(row));
        hits_ += result.hits;
      }
      ++done_;
      return true;
    };
    BatchRunOptions options;
    options.jobs = jobs;
    options.exactCounts = false;
    options.cancel = &cancel_;
    RunBatch(*search, next, deliver, options);
    finished_ = true;
  });
  poll_->start();
  UpdateButtons();
}

void BatchWindow::Poll() {
  {
    std::lock_guard lock(pendingMutex_);
    for (auto& row : pending_) rows_.push_back(std::move(row));
    pending_.clear();
  }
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
  worker_.join();
  {
    std::lock_guard lock(pendingMutex_);
    for (auto& row : pending_) rows_.push_back(std::move(row));
    pending_.clear();
  }
  const int64_t done = done_;
  const QString counts =
      QStringLiteral("%1 of %2 masses, %3 hits").arg(done).arg(total_).arg(hits_);
  if (done < total_) {
    status_->setText(QStringLiteral("Stopped: ") + counts);
    notes_.push_back("Stopped after " + FormatInt(done) + " of " + FormatInt(total_) + " masses");
  } else {
    status_->setText(QStringLiteral("Done: ") + counts);
  }
  // The list dialog takes the rows over: they are kept once, in its list.
  results_ = std::make_unique<BatchResultsDialog>(profile_, notes_, std::move(rows_), this);
  rows_.clear();
  UpdateButtons();
  OnShowResults();
}

void BatchWindow::OnStop() {
  cancel_ = true;
}

bool BatchWindow::WaitForRun(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (IsRunning()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void BatchWindow::OnShowResults() {
  if (IsRunning() || !results_) return;
  results_->show();
  results_->raise();
}

}  // namespace quorva
