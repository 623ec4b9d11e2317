#include "app/isotope_window.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/pattern_rank_dialog.h"
#include "elements/element_loader.h"
#include "engine/textconv.h"
#include "ui/single_byte.h"
#include "ui/ui_services.h"
#include "ui/wait_cursor.h"

namespace quorva {

namespace {

const QColor kTheoreticalColor(30, 70, 200);
const QColor kMeasuredColor(210, 30, 30);

std::string ChargeText(double charge) {
  if (charge == 0.0) return "neutral";
  std::string text = FormatFixed(charge, charge == std::floor(charge) ? 0 : 3, true);
  return "charge " + text;
}

}  // namespace

// ---- IsotopePlot

IsotopePlot::IsotopePlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("isotopePlot"));
  setMinimumSize(260, 160);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

void IsotopePlot::SetPeaks(std::vector<Centroid> theoretical, std::vector<Centroid> measured) {
  theoretical_ = std::move(theoretical);
  measured_ = std::move(measured);
  double top = 0.0;
  for (const Centroid& m : measured_) top = std::max(top, m.intensity);
  for (Centroid& m : measured_) m.intensity = top > 0.0 ? m.intensity / top * 100.0 : 0.0;
  update();
}

void IsotopePlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter, rect());
}

void IsotopePlot::Paint(QPainter& painter, const QRect& rect) const {
  painter.save();
  const QFontMetrics fm = painter.fontMetrics();
  const int lineHeight = fm.height();
  const QRect area = rect.adjusted(fm.horizontalAdvance(QStringLiteral("100")) + lineHeight / 2,
                                   lineHeight * 2, -lineHeight, -lineHeight * 2);
  if (area.width() < 10 || area.height() < 10) {
    painter.restore();
    return;
  }
  double low = 0.0;
  double high = 0.0;
  bool any = false;
  for (const auto* peaks : {&theoretical_, &measured_}) {
    for (const Centroid& c : *peaks) {
      low = any ? std::min(low, c.mz) : c.mz;
      high = any ? std::max(high, c.mz) : c.mz;
      any = true;
    }
  }
  const double margin = std::max(0.5, (high - low) * 0.05);
  low -= margin;
  high += margin;
  const auto x = [&](double mz) {
    return area.left() + static_cast<int>(std::lround((mz - low) / (high - low) * area.width()));
  };
  const auto y = [&](double intensity) {
    return area.bottom() - static_cast<int>(std::lround(intensity / 100.0 * area.height()));
  };

  const QPen axisPen(painter.pen().color(), 0);
  painter.setPen(axisPen);
  painter.drawLine(area.bottomLeft(), area.bottomRight());
  painter.drawLine(area.bottomLeft(), area.topLeft());
  for (const int level : {0, 50, 100}) {
    const QString label = QString::number(level);
    painter.drawText(
        QRect(rect.left(), y(level) - lineHeight / 2, area.left() - rect.left() - 4, lineHeight),
        Qt::AlignRight | Qt::AlignVCenter, label);
  }
  if (any) {
    // Whole-number ticks, thinned out to fit the labels.
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("0000.0")) + lineHeight;
    const double span = high - low;
    double step = 1.0;
    while (span / step * labelWidth > area.width()) step *= 2.0;
    for (double t = std::ceil(low / step) * step; t <= high; t += step) {
      painter.drawLine(x(t), area.bottom(), x(t), area.bottom() + lineHeight / 3);
      painter.drawText(
          QRect(x(t) - labelWidth / 2, area.bottom() + lineHeight / 3, labelWidth, lineHeight),
          Qt::AlignHCenter | Qt::AlignTop, QString::number(t, 'f', 0));
    }
  }
  painter.drawText(QRect(area.left(), area.bottom() + lineHeight, area.width(), lineHeight),
                   Qt::AlignRight | Qt::AlignTop, QStringLiteral("m/z"));

  const int stickWidth = std::max(2, area.width() / 250);
  painter.setPen(QPen(kTheoreticalColor, stickWidth, Qt::SolidLine, Qt::FlatCap));
  for (const Centroid& c : theoretical_) painter.drawLine(x(c.mz), y(0), x(c.mz), y(c.intensity));
  painter.setPen(QPen(kMeasuredColor, std::max(1, stickWidth / 2), Qt::SolidLine, Qt::FlatCap));
  for (const Centroid& c : measured_) {
    painter.drawLine(x(c.mz), y(0), x(c.mz), y(c.intensity));
    painter.drawEllipse(QPoint(x(c.mz), y(c.intensity)), stickWidth, stickWidth);
  }

  // Legend, top right.
  painter.setPen(kTheoreticalColor);
  const QRect legend(area.left(), rect.top(), area.width(), lineHeight);
  painter.drawText(legend, Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("theoretical (relative intensity)"));
  if (!measured_.empty()) {
    painter.setPen(kMeasuredColor);
    painter.drawText(legend, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("measured"));
  }
  painter.restore();
}

// ---- IsotopeWindow

IsotopeWindow::IsotopeWindow(ProfileStore& profile, QWidget* parent)
    : QDialog(parent), profile_(profile) {
  setWindowTitle(QStringLiteral("Isotope pattern"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setModal(false);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

  facts_ = new QPlainTextEdit(this);
  facts_->setObjectName(QStringLiteral("factsBox"));
  facts_->setReadOnly(true);
  facts_->setFont(fixed);
  facts_->setLineWrapMode(QPlainTextEdit::NoWrap);

  table_ = new QTableWidget(0, 2, this);
  table_->setObjectName(QStringLiteral("patternTable"));
  table_->setHorizontalHeaderLabels({QStringLiteral("m/z"), QStringLiteral("Relative intensity")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);

  plot_ = new IsotopePlot(this);

  measuredBox_ = new QPlainTextEdit(this);
  measuredBox_->setObjectName(QStringLiteral("measuredBox"));
  measuredBox_->setFont(fixed);
  measuredBox_->setPlaceholderText(
      QStringLiteral("Paste a measured pattern here: one m/z and intensity a line,\n"
                     "separated by blanks, tabs, commas or semicolons."));
  measuredBox_->setToolTip(QString::fromLatin1(kPatternScoreHelp));
  connect(measuredBox_, &QPlainTextEdit::textChanged, this, [this] { Recompute(); });

  score_ = new QLabel(this);
  score_->setObjectName(QStringLiteral("scoreLabel"));
  score_->setWordWrap(true);
  score_->setToolTip(QString::fromLatin1(kPatternScoreHelp));

  resolvingPower_ = new QSpinBox(this);
  resolvingPower_->setObjectName(QStringLiteral("resolvingPowerBox"));
  resolvingPower_->setRange(100, 100000000);
  resolvingPower_->setSingleStep(5000);
  resolvingPower_->setValue(static_cast<int>(kDefaultResolvingPower));
  resolvingPower_->setToolTip(
      QStringLiteral("Resolving power m/FWHM: fine-structure peaks closer than m/R show as one"));
  connect(resolvingPower_, &QSpinBox::valueChanged, this, [this] { Recompute(); });

  auto* copy = new QPushButton(QStringLiteral("Copy"), this);
  copy->setObjectName(QStringLiteral("copyButton"));
  connect(copy, &QPushButton::clicked, this, &IsotopeWindow::OnCopy);
  auto* print = new QPushButton(QStringLiteral("Print"), this);
  print->setObjectName(QStringLiteral("printButton"));
  connect(print, &QPushButton::clicked, this, &IsotopeWindow::OnPrint);
  rank_ = new QPushButton(QStringLiteral("Rank"), this);
  rank_->setObjectName(QStringLiteral("rankButton"));
  rank_->setToolTip(QStringLiteral("Score every hit of the list against the measured pattern"));
  connect(rank_, &QPushButton::clicked, this, &IsotopeWindow::OnRank);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  for (QPushButton* b : {copy, print, rank_, close}) b->setAutoDefault(false);

  auto* left = new QVBoxLayout;
  left->addWidget(facts_, 3);
  left->addWidget(table_, 2);
  auto* right = new QVBoxLayout;
  right->addWidget(plot_, 3);
  right->addWidget(new QLabel(QStringLiteral("Measured pattern:"), this));
  right->addWidget(measuredBox_, 1);
  right->addWidget(score_);
  auto* panes = new QHBoxLayout;
  panes->addLayout(left, 1);
  panes->addLayout(right, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new QLabel(QStringLiteral("Resolving power (FWHM):"), this));
  buttons->addWidget(resolvingPower_);
  buttons->addStretch(1);
  for (QPushButton* b : {copy, print, rank_, close}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(panes, 1);
  layout->addLayout(buttons);
  resize(900, 560);
}

IsotopeWindow::~IsotopeWindow() = default;

bool IsotopeWindow::ShowHit(const std::string& formula, const ElementSlotTable& slotTable,
                            const SearchParameters& params, RowsSource rows) {
  if (!ParseHitFormula(formula, slotTable, VisitedSlotCount(params))) return false;
  formula_ = formula;
  slots_ = slotTable;
  const std::optional<std::vector<ElementRecord>> records = LoadElementRecords();
  elementsRead_ = records.has_value();
  isotopes_ = records ? IsotopeTable(*records) : IsotopeTable();
  context_.slotTable = &slots_;
  context_.isotopes = &isotopes_;
  context_.params = params;
  rows_ = std::move(rows);
  setWindowTitle(QStringLiteral("Isotope pattern of %1").arg(FromBytes(formula)));
  Recompute();
  return true;
}

void IsotopeWindow::SetResolvingPower(int resolvingPower) {
  resolvingPower_->setValue(resolvingPower);
}

void IsotopeWindow::SetMeasuredText(const QString& text) {
  measuredBox_->setPlainText(text);
}

void IsotopeWindow::Recompute() {
  const MeasuredPattern measured = ParseMeasuredPattern(ToBytes(measuredBox_->toPlainText()));
  const bool empty = measuredBox_->toPlainText().trimmed().isEmpty();
  measured_ = measured.ok() ? measured.peaks : std::vector<Centroid>();
  measuredError_ = empty || measured.ok() ? std::string() : measured.error;
  rank_->setEnabled(!measured_.empty() && context_.slotTable && rows_);
  if (!context_.slotTable) return;

  context_.resolvingPower = resolvingPower_->value();
  std::optional<Composition> parts =
      ParseHitFormula(formula_, slots_, VisitedSlotCount(context_.params));
  if (!parts) return;
  evidence_ = ExplainHit(formula_, CompositionMass(*parts, context_.params), context_,
                         measured_.empty() ? nullptr : &measured_);

  facts_->setPlainText(FactsText());
  table_->setRowCount(static_cast<int>(evidence_.pattern.centroids.size()));
  int row = 0;
  for (const Centroid& c : evidence_.pattern.centroids) {
    auto* mz = new QTableWidgetItem(FromBytes(FormatFixed(c.mz, 6)));
    auto* intensity = new QTableWidgetItem(FromBytes(FormatFixed(c.intensity, 2)));
    mz->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    intensity->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(row, 0, mz);
    table_->setItem(row, 1, intensity);
    ++row;
  }
  table_->resizeColumnToContents(0);
  plot_->SetPeaks(evidence_.pattern.centroids, measured_);
  score_->setText(ScoreText());
}

QString IsotopeWindow::FactsText() const {
  if (!evidence_.read) return {};
  const HitFacts& f = evidence_.facts;
  std::string text;
  const auto line = [&text](const std::string& label, const std::string& value) {
    std::string padded = label;
    padded.resize(std::max<size_t>(padded.size() + 1, 18), ' ');
    text += padded + value + "\n";
  };
  line("Formula (Hill)", f.hill + (f.hill != formula_ ? "   (listed as " + formula_ + ")" : ""));
  line("m/z", FormatFixed(f.mz, 6) + "   (" + ChargeText(context_.params.charge) + ")");
  line("Deviation", FormatFixed(f.ppm, 2) + " ppm   (measured " +
                        FormatFixed(context_.params.measuredMass, 6) + ")");
  line("Electron parity", f.parity ? std::string(ParityName(*f.parity)) + "-electron ion"
                                   : std::string("- (charge not a whole number)"));
  for (const RuleCheck& rule : f.rules) {
    line(rule.name, std::string(rule.pass ? "pass" : "FAIL") + "   " + rule.detail);
  }
  if (f.ions.empty()) {
    line("Ion forms", "- (only for charge +1 or -1)");
  } else {
    for (size_t i = 0; i < f.ions.size(); ++i) {
      line(i == 0 ? "Ion forms" : "", f.ions[i].name + "   M = " + f.ions[i].neutral);
    }
  }
  if (!elementsRead_) {
    line("Isotope pattern", "- (elements.txt could not be read)");
  } else if (!evidence_.pattern.missing.empty()) {
    std::string missing;
    for (const std::string& s : evidence_.pattern.missing) missing += " " + s;
    line("Isotope pattern", "- (elements.txt has no isotopes for" + missing + ")");
  } else {
    line("Isotope pattern", FormatInt(static_cast<int64_t>(evidence_.pattern.centroids.size())) +
                                " centroids at R = " + FormatInt(resolvingPower_->value()));
  }
  return FromBytes(text);
}

QString IsotopeWindow::ScoreText() const {
  if (!measuredError_.empty()) return FromBytes("Measured pattern: " + measuredError_);
  if (measured_.empty()) return QStringLiteral("Score: - (no measured pattern)");
  if (!evidence_.score) return QStringLiteral("Score: - (no isotope pattern for this hit)");
  return FromBytes("Score: " + FormatFixed(*evidence_.score, 4) + "   (" +
                   FormatInt(static_cast<int64_t>(measured_.size())) +
                   " measured peaks; 1 = perfect match, 0 = none)");
}

std::string IsotopeWindow::TableText() const {
  std::string text = "m/z\tRelative intensity\n";
  for (const Centroid& c : evidence_.pattern.centroids) {
    text += FormatFixed(c.mz, 6) + "\t" + FormatFixed(c.intensity, 2) + "\n";
  }
  return text;
}

void IsotopeWindow::OnCopy() {
  Ui().SetClipboardText(FromBytes(TableText()));
}

void IsotopeWindow::PaintPage(QPainter& painter, const QRect& page) const {
  QFont font = painter.font();
  font.setPointSizeF(10.0);
  painter.setFont(font);
  const int lineHeight = painter.fontMetrics().height();
  int top = page.top();
  QFont title = font;
  title.setBold(true);
  title.setPointSizeF(13.0);
  painter.setFont(title);
  painter.drawText(QRect(page.left(), top, page.width(), lineHeight * 2),
                   Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
  top += lineHeight * 2;
  painter.setFont(font);
  const QStringList lines = FactsText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSizeF(9.0);
  painter.setFont(fixed);
  const int fixedHeight = painter.fontMetrics().height();
  for (const QString& l : lines) {
    painter.drawText(QRect(page.left(), top, page.width(), fixedHeight), Qt::AlignLeft, l);
    top += fixedHeight;
  }
  painter.setFont(font);
  top += lineHeight;
  const QRect plotRect(page.left(), top, page.width(), page.height() / 3);
  plot_->Paint(painter, plotRect);
  top = plotRect.bottom() + lineHeight;
  if (!measured_.empty() || !measuredError_.empty()) {
    painter.drawText(QRect(page.left(), top, page.width(), lineHeight), Qt::AlignLeft, ScoreText());
    top += lineHeight * 2;
  }
  const int column = page.width() / 4;
  QFont bold = font;
  bold.setBold(true);
  painter.setFont(bold);
  painter.drawText(QRect(page.left(), top, column, lineHeight), Qt::AlignRight,
                   QStringLiteral("m/z"));
  painter.drawText(QRect(page.left() + column, top, column, lineHeight), Qt::AlignRight,
                   QStringLiteral("Relative intensity"));
  painter.setFont(font);
  top += lineHeight;
  for (const Centroid& c : evidence_.pattern.centroids) {
    if (top + lineHeight > page.bottom()) break;  // the page holds the pattern's main peaks
    painter.drawText(QRect(page.left(), top, column, lineHeight), Qt::AlignRight,
                     FromBytes(FormatFixed(c.mz, 6)));
    painter.drawText(QRect(page.left() + column, top, column, lineHeight), Qt::AlignRight,
                     FromBytes(FormatFixed(c.intensity, 2)));
    top += lineHeight;
  }
}

void IsotopeWindow::OnPrint() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!Ui().ChoosePrinter(this, *printer_)) return;
  printer_->setDocName(windowTitle());
  QPainter painter;
  if (!painter.begin(printer_.get())) {
    Ui().ShowMessage(this, QStringLiteral("Print"),
                     QStringLiteral("The isotope pattern could not be printed: the printer or "
                                    "output file cannot be opened."),
                     MessageIcon::Warning);
    return;
  }
  // The painter's origin is the top left of the printable area.
  PaintPage(painter, QRect(0, 0, printer_->width(), printer_->height()));
  painter.end();
}

void IsotopeWindow::OnRank() {
  if (measured_.empty() || !rows_ || !context_.slotTable) return;
  std::vector<std::string> formulas;
  for (const ResultRow& row : rows_()) formulas.push_back(row[0]);
  std::vector<RankedHit> ranked;
  {
    WaitCursor wait;
    ranked = RankHits(formulas, context_, measured_);
  }
  double low = measured_.front().mz;
  double high = low;
  for (const Centroid& c : measured_) {
    low = std::min(low, c.mz);
    high = std::max(high, c.mz);
  }
  std::vector<std::string> notes = {
      "Hits ranked against a measured pattern of " +
          FormatInt(static_cast<int64_t>(measured_.size())) + " peaks, m/z " + FormatFixed(low, 4) +
          " to " + FormatFixed(high, 4) + ".",
      "Resolving power " + FormatInt(resolvingPower_->value()) + ", tolerance " +
          FormatFixed(ToleranceMz(context_.params.toleranceMmu, context_.params.charge), 4) +
          " in m/z, " + ChargeText(context_.params.charge) + ".",
  };
  const QStringList help =
      QString::fromLatin1(kPatternScoreHelp).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& l : help) notes.push_back(ToBytes(l));
  auto* dialog = new PatternRankDialog(profile_, std::move(ranked), std::move(notes), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

}  // namespace quorva
