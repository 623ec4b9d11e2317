/*
 * Turns a pasted or loaded fragment list into a labelled stick plot, a table and a score line for
 * one hit, and copies or prints the result. Text in the box is the single source of the peaks:
 * typing, pasting and loading all end in its textChanged signal, which runs Recompute. Recompute
 * parses the text, works out the hit's charge, annotates the peaks and hands the outcome to
 * ShowAnnotation, which fills the labels, the table and the plot before fragmentsChanged is
 * emitted. The plot keeps its own sorted copy of the peaks and its own zoom state. Its Paint
 * serves both the screen and the printed page, so sizes there follow the painter's font.
 */
#include "app/msms_window.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/isotope_window.h"
#include "chem/composition.h"
#include "chem/pattern_score.h"
#include "engine/profile.h"
#include "engine/textconv.h"
#include "spectra/spectrum_reader.h"
#include "ui/single_byte.h"
#include "ui/ui_services.h"
#include "ui/wait_cursor.h"

namespace quorva {

namespace {

// Shared by the sticks, their labels and the legend. The grey also colours the plot's note and the
// unexplained rows on the printed page, so a change here shows in all of them.
const QColor kExplainedColor(30, 70, 200);
const QColor kRadicalColor(200, 110, 0);
const QColor kUnexplainedColor(150, 150, 150);
const QColor kPrecursorColor(210, 30, 30);

// A fragment list larger than this is no fragment spectrum.
constexpr qint64 kMaxFragmentFileBytes = qint64{16} << 20;

// Rounds range / most up to 1, 2, 5 or 10 times a power of ten. For a range of 560 and 8 ticks raw
// is 70 and power 10, so 10, 20 and 50 are too small and the step is 100. A range that is zero,
// negative or NaN gives 1.
double TickStep(double range, int most) {
  if (!(range > 0.0)) return 1.0;
  const double raw = range / std::max(1, most);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  // Reached when rounding in log10 and pow leaves even 10 * power a hair below raw.
  return 10.0 * power;
}

// Decimals needed to tell neighbouring ticks apart: 0.05 has a log10 of about -1.3, floored to -2,
// so two decimals; 100 gives none. The 1e-9 keeps a power of ten such as 0.001 from falling just
// below its whole exponent and gaining a needless digit.
int TickDecimals(double step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

// An ion's charge as chemists write it after the formula: +, 2+, -, 3-.
std::string ChargeSuffix(int charge) {
  const std::string sign = charge < 0 ? "-" : "+";
  const int n = std::abs(charge);
  return n == 1 ? sign : std::to_string(n) + sign;
}

// Indexes the cells of RowOf, the titles, the table widget and the printed columns alike. A new
// column goes before kFragmentColumnCount and needs a title below: a missing one would be a null
// pointer, from which TableText and PaintPage build strings.
enum FragmentColumn {
  kMzColumn,
  kIntensityColumn,
  kFragmentColumn,
  kLossColumn,
  kPpmColumn,
  kRadicalColumn,
  kFragmentColumnCount
};
constexpr const char* kFragmentTitles[kFragmentColumnCount] = {"m/z",  "Intensity", "Fragment ion",
                                                               "Loss", "ppm",       "Radical"};

// Intensities as measured, relative or counts: seven significant digits.
std::string IntensityText(double intensity) {
  // The 'g' format turns to an exponent once seven digits no longer hold the whole part: 1234567.8
  // becomes 1234568, but 12345678 becomes 1.234568e+07.
  return ToBytes(QString::number(intensity, 'g', 7));
}

// A peak's row: its m/z and intensity, and its best explanation where it has one.
std::vector<std::string> RowOf(const PeakAnnotation& p) {
  // Cells start as dashes, so an unexplained peak keeps them in its last four columns.
  std::vector<std::string> row(kFragmentColumnCount, "-");
  row[kMzColumn] = FormatFixed(p.mz, 4);
  row[kIntensityColumn] = IntensityText(p.intensity);
  if (p.explained && !p.explanations.empty()) {
    const FragmentExplanation& e = p.explanations.front();
    row[kFragmentColumn] = HillFormula(e.fragment);
    // An empty loss means that the fragment is the precursor itself. The table says so in words,
    // while the plot leaves the loss line out.
    row[kLossColumn] = e.loss.empty() ? std::string("(precursor)") : HillFormula(e.loss);
    row[kPpmColumn] = FormatFixed(e.ppm, 2);
    row[kRadicalColumn] = e.radical ? "yes" : "no";
  }
  return row;
}

}  // namespace

// OnLoad puts this text into the box, from where it is parsed again, so a loaded spectrum is
// scored with m/z rounded to six decimals and intensity to seven digits.
std::string FragmentListText(const std::vector<Centroid>& peaks) {
  std::string text;
  for (const Centroid& peak : peaks) {
    text += FormatFixed(peak.mz, 6) + ' ' + IntensityText(peak.intensity) + '\n';
  }
  return text;
}

// ---- FragmentPlot

FragmentPlot::FragmentPlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fragmentPlot"));
  setMinimumSize(300, 180);
  // Paint draws no background of its own, so the widget has Qt fill it before each paint event.
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setToolTip(QStringLiteral("Wheel: zoom the m/z axis. Drag: pan. Double-click: whole spectrum."));
}

// Replaces the whole content and drops the current zoom. Sorting comes first because the range is
// read from the first and last peak, and because the indexes in Labels() refer to this sorted
// order.
void FragmentPlot::SetPeaks(std::vector<Peak> peaks, std::optional<double> precursorMz,
                            const QString& note) {
  peaks_ = std::move(peaks);
  std::sort(peaks_.begin(), peaks_.end(), [](const Peak& a, const Peak& b) { return a.mz < b.mz; });
  precursor_ = precursorMz;
  note_ = note;
  double lo = peaks_.empty() ? 0.0 : peaks_.front().mz;
  double hi = peaks_.empty() ? 100.0 : peaks_.back().mz;
  // Widens the range to take in the precursor. Without peaks the precursor alone sets it, in place
  // of the 0 to 100 of an empty plot.
  if (precursor_) {
    lo = peaks_.empty() ? *precursor_ : std::min(lo, *precursor_);
    hi = peaks_.empty() ? *precursor_ : std::max(hi, *precursor_);
  }
  // Five percent of the range on each side, at least 1, so that a lone peak still gets a range to
  // divide by: 300 is shown from 299 to 301. Peaks from 100 to 500 are shown from 80 to 520.
  const double pad = std::max(1.0, (hi - lo) * 0.05);
  fullLow_ = std::max(0.0, lo - pad);
  fullHigh_ = hi + pad;
  ResetView();
}

void FragmentPlot::ResetView() {
  low_ = fullLow_;
  high_ = fullHigh_;
  update();
}

// Room above the sticks for the legend and two lines of label, below for the
// m/z axis, left for the intensity axis.
QRect FragmentPlot::Area(const QRect& rect, const QFontMetrics& fm) const {
  // Margins count in text lines so that they grow with the printer's resolution. The mouse
  // handlers call this with the widget's own font metrics to find the same area that was painted.
  const int line = fm.height();
  return rect.adjusted(fm.horizontalAdvance(QStringLiteral("100")) + line, 4 * line, -line,
                       -2 * line - 8);
}

void FragmentPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter, rect());
}

// Refills labels_ although it is const, so after printing Labels() holds rectangles of the page
// and not of the screen. The save and restore pair hands the caller's pen and clipping back
// unchanged, which PaintPage needs for the table it draws next.
void FragmentPlot::Paint(QPainter& painter, const QRect& rect) const {
  labels_.clear();
  painter.save();
  const QFontMetrics fm = painter.fontMetrics();
  const int line = fm.height();
  const QRect area = Area(rect, fm);
  if (area.width() < 10 || area.height() < 10) {
    painter.restore();
    return;
  }
  // Maps low_ to the area's left edge and high_ to left + width, one pixel past QRect's right().
  // The clip rectangle below is one pixel wider for that reason.
  const auto x = [&](double mz) {
    return area.left() + static_cast<int>(std::lround((mz - low_) / (high_ - low_) * area.width()));
  };
  const auto y = [&](double percent) {
    return area.bottom() - static_cast<int>(std::lround(percent / 100.0 * area.height()));
  };
  const QColor ink = painter.pen().color();
  painter.setPen(QPen(ink, 0));
  painter.drawLine(area.bottomLeft(), area.bottomRight());
  painter.drawLine(area.bottomLeft(), area.topLeft());
  for (const int level : {0, 50, 100}) {
    painter.drawText(QRect(rect.left(), y(level) - line / 2, area.left() - rect.left() - 4, line),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(level));
  }
  // Ticks a label and a half apart, on the screen as on the printed page.
  const int tickRoom = std::max(1, fm.horizontalAdvance(QStringLiteral("0000.00")) * 3 / 2);
  // An area 500 pixels wide with a tickRoom of 60 has room for 8 ticks. The minimum of 2 keeps a
  // narrow plot from asking for a single one.
  const double step = TickStep(high_ - low_, std::max(2, area.width() / tickRoom));
  const int decimals = TickDecimals(step);
  // Starts at the first multiple of step that is not below low_: 100 for a view from 80 with a
  // step of 100. The small allowance at the end keeps a tick lying on high_ from being lost to the
  // rounding that repeated addition builds up.
  for (double t = std::ceil(low_ / step) * step; t <= high_ + step * 1e-9; t += step) {
    const int at = x(t);
    painter.drawLine(at, area.bottom(), at, area.bottom() + 4);
    const QString label = FromBytes(FormatFixed(t, decimals));
    const int w = fm.horizontalAdvance(label);
    painter.drawText(at - w / 2, area.bottom() + 6 + fm.ascent(), label);
  }
  painter.drawText(QRect(area.left(), area.bottom() + 6 + line, area.width(), line),
                   Qt::AlignRight | Qt::AlignTop, QStringLiteral("m/z"));

  // The legend, top left: what the colours mean.
  int legendX = area.left();
  // Each entry starts where the previous text ended plus one line height, so the order of the
  // calls is the order on screen.
  const auto legend = [&](const QColor& color, const QString& text) {
    painter.setPen(color);
    painter.drawText(QRect(legendX, rect.top(), area.right() - legendX, line),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    legendX += fm.horizontalAdvance(text) + line;
  };
  legend(kExplainedColor, QStringLiteral("explained (fragment ion, loss)"));
  legend(kRadicalColor, QStringLiteral("radical fragment ion"));
  legend(kUnexplainedColor, QStringLiteral("unexplained"));
  if (precursor_) legend(kPrecursorColor, QStringLiteral("precursor m/z"));

  // Clips from just under the legend down to the axis. Labels may thus rise above the plot area
  // but cover neither the legend nor the tick labels.
  painter.setClipRect(QRect(area.left(), rect.top() + line, area.width() + 1,
                            area.bottom() - rect.top() - line + 1));
  if (precursor_ && *precursor_ >= low_ && *precursor_ <= high_) {
    painter.setPen(QPen(kPrecursorColor, 0, Qt::DashLine));
    painter.drawLine(x(*precursor_), area.top(), x(*precursor_), area.bottom());
  }
  // One pixel per 400 of width, so sticks stay visible on paper: 1 at 560 pixels, 12 at 4800.
  const int stickWidth = std::max(1, area.width() / 400);
  const auto colorOf = [](const Peak& p) {
    return !p.explained ? kUnexplainedColor : p.radical ? kRadicalColor : kExplainedColor;
  };
  // The grey sticks first, so that the explained ones stand over them.
  for (const bool explained : {false, true}) {
    for (const Peak& p : peaks_) {
      if (p.explained != explained || p.mz < low_ || p.mz > high_) continue;
      // A flat cap ends the stick exactly at its intensity; a square one would lengthen it by half
      // its width.
      painter.setPen(QPen(colorOf(p), stickWidth, Qt::SolidLine, Qt::FlatCap));
      painter.drawLine(x(p.mz), y(0), x(p.mz), y(p.intensity));
    }
  }
  // Labels of the explained peaks in view, the most intense first; a label
  // that would cover another is moved up a line at a time, else left out.
  std::vector<size_t> order;
  // Collects indexes and not copies, since labels_ reports each label by its peak's index.
  for (size_t i = 0; i < peaks_.size(); ++i) {
    const Peak& p = peaks_[i];
    if (p.explained && p.mz >= low_ && p.mz <= high_) order.push_back(i);
  }
  // Being stable, the sort leaves peaks of equal intensity in m/z order, so the same spectrum gets
  // the same labels at each repaint.
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return peaks_[a].intensity > peaks_[b].intensity;
  });
  for (const size_t i : order) {
    const Peak& p = peaks_[i];
    QStringList lines{p.formula};
    if (!p.loss.isEmpty()) lines.append(QStringLiteral("-") + p.loss);
    int w = 0;
    for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
    const int h = line * static_cast<int>(lines.size());
    const int stickTop = y(p.intensity);
    // Centred on the stick but pushed inside the area. The inner max matters when the text is
    // wider than the area: std::clamp needs an upper bound that is not below the lower one.
    QRect box(std::clamp(x(p.mz) - w / 2, area.left(), std::max(area.left(), area.right() - w)),
              stickTop - 2 - h, w, h);
    // Compares with the labels already placed. As the most intense come first, it is the weaker
    // peak whose label moves or drops out.
    const auto covers = [&](const QRect& b) {
      return std::any_of(labels_.begin(), labels_.end(),
                         [&](const auto& used) { return used.second.intersects(b); });
    };
    while (covers(box) && box.top() - line >= rect.top() + line) box.translate(0, -line);
    if (covers(box)) continue;
    painter.setPen(colorOf(p));
    if (box.bottom() < stickTop - 3) {
      painter.setPen(QPen(colorOf(p), 0, Qt::DotLine));
      painter.drawLine(x(p.mz), stickTop - 1, x(p.mz), box.bottom() + 1);
      painter.setPen(colorOf(p));
    }
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, lines.join(QLatin1Char('\n')));
    labels_.emplace_back(i, box);
  }
  painter.setClipping(false);
  if (!note_.isEmpty()) {
    painter.setPen(kUnexplainedColor);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, note_);
  }
  painter.restore();
}

// A notch is 120 units, and finer wheels give fractions of one. Each notch forward narrows the
// view to 0.8 of its range, so two leave 0.64.
void FragmentPlot::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0.0) return;
  const QRect area = Area(rect(), fontMetrics());
  // The m/z under the pointer, from its share of the area's width. The clamp below covers a
  // pointer over the margins.
  const double at =
      low_ + (event->position().x() - area.left()) / std::max(1, area.width()) * (high_ - low_);
  const double center = std::clamp(at, low_, high_);
  const double range = (high_ - low_) * std::pow(0.8, steps);
  // Zooming out to the full range or beyond goes back to the whole spectrum, which also undoes any
  // panning.
  if (range >= fullHigh_ - fullLow_) {
    ResetView();
  } else {
    // The floor keeps the range above zero, since Paint and the next wheel step divide by it.
    const double newRange = std::max(range, 0.001);
    // Keeps the pointer's m/z at the same fraction of the view. In a view from 100 to 500 with the
    // pointer at 200, one notch gives a range of 320: low becomes 200 - 0.25 * 320 = 120 and high
    // 440.
    low_ = center - (center - low_) / (high_ - low_) * newRange;
    high_ = low_ + newRange;
    update();
  }
  event->accept();
}

// Remembers the view as well as the point, because mouseMoveEvent works from both.
void FragmentPlot::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressAt_ = event->position().toPoint();
  pressLow_ = low_;
  pressHigh_ = high_;
}

void FragmentPlot::mouseMoveEvent(QMouseEvent* event) {
  if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return;
  const int dx = event->position().toPoint().x() - pressAt_->x();
  // Measured from the press and not from the last move, so rounding does not add up during a drag.
  // Dragging 50 pixels right over an area of 500 in a view 400 wide shifts it by -40, and the
  // spectrum follows the pointer.
  const double shift =
      -dx * (pressHigh_ - pressLow_) / std::max(1, Area(rect(), fontMetrics()).width());
  low_ = pressLow_ + shift;
  high_ = pressHigh_ + shift;
  update();
}

void FragmentPlot::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressAt_.reset();
}

void FragmentPlot::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ResetView();
}

// ---- MsmsWindow

MsmsWindow::MsmsWindow(ProfileStore& profile, QWidget* parent)
    : QDialog(parent), profile_(profile) {
  setObjectName(QStringLiteral("msmsWindow"));
  setWindowTitle(QStringLiteral("MS/MS"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setModal(false);
  const QString help = QString::fromLatin1(kMsmsScoreHelp);

  box_ = new QPlainTextEdit(this);
  box_->setObjectName(QStringLiteral("fragmentsBox"));
  box_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  box_->setPlaceholderText(
      QStringLiteral("Paste a fragment spectrum here: one m/z and intensity a line,\n"
                     "separated by blanks, tabs, commas or semicolons."));
  box_->setToolTip(help);
  // Recompute also uses the labels, the table and the plot, which are created further down, so the
  // text must not be changed before the constructor has built them.
  connect(box_, &QPlainTextEdit::textChanged, this, [this] { Recompute(); });

  auto* load = new QPushButton(QStringLiteral("Load..."), this);
  load->setObjectName(QStringLiteral("msmsLoadButton"));
  load->setToolTip(QStringLiteral(
      "Read a fragment list from a text file (m/z and intensity a line) or the first "
      "spectrum of an MGF file"));
  connect(load, &QPushButton::clicked, this, &MsmsWindow::OnLoad);

  accuracy_ = new QDoubleSpinBox(this);
  accuracy_->setObjectName(QStringLiteral("msmsAccuracyBox"));
  accuracy_->setRange(0.01, 1000.0);
  accuracy_->setDecimals(2);
  accuracy_->setSingleStep(1.0);
  accuracy_->setSuffix(QStringLiteral(" ppm"));
  accuracy_->setToolTip(QStringLiteral(
      "MS/MS accuracy: a fragment is within max(accuracy x its m/z, floor) of its peak"));
  // With 10 ppm and a floor of 1 mDa, a peak at m/z 50 would get 0.5 mDa from the accuracy and so
  // takes the floor, while one at m/z 400 gets 4 mDa. Zero switches the floor off; the accuracy
  // itself cannot go below 0.01.
  floor_ = new QDoubleSpinBox(this);
  floor_->setObjectName(QStringLiteral("msmsFloorBox"));
  floor_->setRange(0.0, 1000.0);
  floor_->setDecimals(2);
  floor_->setSingleStep(0.5);
  floor_->setSuffix(QStringLiteral(" mDa"));
  floor_->setToolTip(QStringLiteral(
      "The tolerance's floor: low-mass fragments are measured to about a mDa, not to a few ppm"));
  // A stored value that is not a number in the box's range reads as the default.
  const auto stored = [this](const char* key, double low, double defaultValue) {
    // The empty default marks a key that was never stored; it is tested apart because zero is a
    // valid floor. NaN fails the comparison with low, and infinity fails isfinite.
    const std::string text = profile_.GetString(kProfileSection, key, "");
    const double v = ParseDouble(text);
    return !text.empty() && v >= low && std::isfinite(v) ? v : defaultValue;
  };
  accuracy_->setValue(stored("AccuracyPpm", 0.01, kDefaultMsmsAccuracyPpm));
  floor_->setValue(stored("AccuracyMda", 0.0, kDefaultMsmsAccuracyMda));
  // Connected after the stored values are set, so opening the window writes nothing to the
  // profile.
  for (QDoubleSpinBox* b : {accuracy_, floor_}) {
    connect(b, &QDoubleSpinBox::valueChanged, this, [this] {
      StoreSettings();
      Recompute();
    });
  }

  plot_ = new FragmentPlot(this);
  table_ = new QTableWidget(0, kFragmentColumnCount, this);
  table_->setObjectName(QStringLiteral("fragmentTable"));
  QStringList titles;
  for (const char* t : kFragmentTitles) titles << QString::fromLatin1(t);
  table_->setHorizontalHeaderLabels(titles);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);

  hitLabel_ = new QLabel(this);
  hitLabel_->setObjectName(QStringLiteral("msmsHitLabel"));
  score_ = new QLabel(this);
  score_->setObjectName(QStringLiteral("msmsScoreLabel"));
  score_->setWordWrap(true);
  score_->setToolTip(help);

  auto* copy = new QPushButton(QStringLiteral("Copy"), this);
  copy->setObjectName(QStringLiteral("msmsCopyButton"));
  connect(copy, &QPushButton::clicked, this, &MsmsWindow::OnCopy);
  auto* print = new QPushButton(QStringLiteral("Print"), this);
  print->setObjectName(QStringLiteral("msmsPrintButton"));
  connect(print, &QPushButton::clicked, this, &MsmsWindow::OnPrint);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("msmsCloseButton"));
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  // Push buttons in a QDialog are auto-default, so Enter in one of the number boxes would
  // otherwise press one of them.
  for (QPushButton* b : {load, copy, print, close}) b->setAutoDefault(false);

  // Left the fragment list and its settings, right the plot over the table.
  auto* settings = new QGridLayout;
  settings->addWidget(new QLabel(QStringLiteral("MS/MS accuracy:"), this), 0, 0);
  settings->addWidget(accuracy_, 0, 1);
  settings->addWidget(new QLabel(QStringLiteral("at least:"), this), 1, 0);
  settings->addWidget(floor_, 1, 1);
  settings->setColumnStretch(2, 1);
  auto* boxHead = new QHBoxLayout;
  boxHead->addWidget(new QLabel(QStringLiteral("Fragment spectrum:"), this));
  boxHead->addStretch(1);
  boxHead->addWidget(load);
  auto* left = new QVBoxLayout;
  left->addLayout(boxHead);
  left->addWidget(box_, 1);
  left->addLayout(settings);
  auto* right = new QSplitter(Qt::Vertical, this);
  right->addWidget(plot_);
  right->addWidget(table_);
  right->setStretchFactor(0, 3);
  right->setStretchFactor(1, 2);
  right->setChildrenCollapsible(false);
  auto* panes = new QHBoxLayout;
  panes->addLayout(left, 1);
  panes->addWidget(right, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {copy, print, close}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(hitLabel_);
  layout->addLayout(panes, 1);
  layout->addWidget(score_);
  layout->addLayout(buttons);
  resize(980, 640);
  // Fills the labels and the plot with their texts for the state without a hit or fragments.
  Recompute();
  box_->setFocus();  // where a fragment list is pasted
}

// Defined here, where QPrinter is a complete type; the header merely declares it, and the
// unique_ptr needs the full type to delete it.
MsmsWindow::~MsmsWindow() = default;

MsmsSettings MsmsWindow::Settings() const {
  MsmsSettings s;
  s.error.accuracyPpm = accuracy_->value();
  s.error.accuracyMda = floor_->value();
  return s;
}

// Writes both keys whichever box changed, with the two decimals the boxes show.
void MsmsWindow::StoreSettings() {
  profile_.WriteString(kProfileSection, "AccuracyPpm", FormatFixed(accuracy_->value(), 2));
  profile_.WriteString(kProfileSection, "AccuracyMda", FormatFixed(floor_->value(), 2));
}

// Keeps the fragment list, so one spectrum can be held against hit after hit.
void MsmsWindow::ShowHit(MsmsHit hit) {
  hit_ = std::move(hit);
  setWindowTitle(QStringLiteral("MS/MS of %1").arg(FromBytes(hit_->formula)));
  Recompute();
}

// The box's textChanged signal runs Recompute within this call, so Fragments() and Annotation()
// are up to date when it returns.
void MsmsWindow::SetFragmentsText(const QString& text) {
  box_->setPlainText(text);
}

QString MsmsWindow::FragmentsText() const {
  return box_->toPlainText();
}

// Rebuilds all derived state from the box, the settings and the hit. Results are cleared before
// they are worked out, so an early way out leaves none from a previous hit. The signal comes last,
// when listeners can read the new values, and is also sent after a change of hit or accuracy.
void MsmsWindow::Recompute() {
  const std::string text = ToBytes(box_->toPlainText());
  fragments_.clear();
  fragmentsError_.clear();
  // A box holding nothing but blanks counts as empty and not as a fault.
  if (!QString::fromLatin1(text.c_str()).trimmed().isEmpty()) {
    const MeasuredPattern list = ParseMeasuredPattern(text);
    // When parsing fails fragments_ stays empty. An errorLine above 0 points to a line, and the
    // parser's own message is used; otherwise the message below stands in.
    if (list.ok()) {
      fragments_ = list.peaks;
    } else {
      // (Its own words for a list without peaks: the reader's speak of a pattern.)
      fragmentsError_ =
          list.errorLine > 0
              ? list.error
              : std::string("no peak of intensity above 0 (write one m/z and intensity a line)");
    }
  }
  annotation_.reset();
  charge_.reset();
  if (hit_) {
    const IonHitInfo* ion = hit_->ion ? &*hit_->ion : nullptr;
    // Worked out even without fragments, because HitText needs it to show the precursor's m/z. It
    // stays empty for a hit that has no fragment spectrum.
    charge_ = FragmentCharge(hit_->params, ion);
    if (charge_ && !fragments_.empty()) {
      WaitCursor wait;
      // May yield nothing; annotation_ then stays empty and ScoreText shows a bare dash.
      const std::optional<PreparedFragments> prepared =
          PrepareHitFragments({fragments_, Settings()}, hit_->slotTable, hit_->params, ion);
      if (prepared) annotation_ = AnnotateHit(*prepared, hit_->composition, ion, hit_->rules);
    }
  }
  ShowAnnotation();
  emit fragmentsChanged();
}

QString MsmsWindow::HitText() const {
  if (!hit_) return QStringLiteral("No hit: double-click a hit in the main window's list.");
  std::string text = hit_->ion ? "M = " + hit_->molecule + " as " + hit_->ion->type.name
                               : HillFormula(hit_->composition);
  if (!charge_) return FromBytes(text + " (neutral): a neutral has no fragment spectrum");
  const Composition ion = PrecursorIonOf(hit_->composition, hit_->ion ? &*hit_->ion : nullptr);
  text += ": precursor ion " + HillFormula(ion) + ChargeSuffix(*charge_) + ", m/z " +
          FormatFixed(IonMzOf(ion, *charge_), 6);
  return FromBytes(text);
}

// Gives the first obstacle to a score, from the fragment list to the hit to its charge. The order
// matters because each later test takes the earlier ones as passed. The same text serves as the
// plot's note and appears on the printed page.
QString MsmsWindow::ScoreText() const {
  if (!fragmentsError_.empty()) return FromBytes("Fragment spectrum: " + fragmentsError_);
  if (fragments_.empty()) {
    return QStringLiteral("MS/MS score: - (no fragment spectrum: paste or load one)");
  }
  if (!hit_) return QStringLiteral("MS/MS score: - (no hit shown)");
  if (!charge_) {
    return QStringLiteral(
        "MS/MS score: - (the hit is neutral: search with a charge or an ion type)");
  }
  if (!annotation_) return QStringLiteral("MS/MS score: -");
  const MsmsScore& s = annotation_->score;
  const auto part = [](const char* name, double value) {
    return std::string(" + ") + name + " " + FormatScore(value, 2);
  };
  std::string text = "MS/MS score: " + FormatScore(s.Total(), 2) + " = mass " +
                     FormatScore(s.mass, 2) + part("size", s.size) + part("radical", s.radical) +
                     part("loss", s.loss) + part("noise", s.noise) + part("rules", s.rules) +
                     part("prior", s.prior) + "   (" + FormatInt(s.explainedPeaks) + " of " +
                     FormatInt(s.peaks) + " peaks explained, " +
                     FormatFixed(s.explainedIntensity, 1) + " % of their intensity";
  const FragmentAnnotation& a = *annotation_;
  // Extends the parenthesis left open above, which the return closes. A count of 0 adds nothing; 1
  // adds "; 1 peak above the precursor left out".
  const auto leftOut = [&text](int n, const char* why) {
    if (n > 0) text += "; " + FormatInt(n) + (n == 1 ? " peak " : " peaks ") + why;
  };
  leftOut(a.above, "above the precursor left out");
  leftOut(a.dropped, "past the most intense or of intensity 0 left out");
  leftOut(a.crowded, "with too many subformulas left out");
  return FromBytes(text + ")");
}

// Reads what Recompute left in the members and works out no score itself. The labels come first
// because the plot's note is taken from score_.
void MsmsWindow::ShowAnnotation() {
  hitLabel_->setText(HitText());
  score_->setText(ScoreText());
  std::vector<FragmentPlot::Peak> peaks;
  std::optional<double> precursor;
  QString note;
  // Removes the old rows, so the table is empty whenever there is no annotation.
  table_->setRowCount(0);
  if (annotation_) {
    double top = 0.0;
    for (const PeakAnnotation& p : annotation_->peaks) top = std::max(top, p.intensity);
    table_->setRowCount(static_cast<int>(annotation_->peaks.size()));
    int row = 0;
    const QColor grey = palette().color(QPalette::PlaceholderText);
    for (const PeakAnnotation& p : annotation_->peaks) {
      FragmentPlot::Peak peak;
      peak.mz = p.mz;
      // Scaled to the highest annotated peak: 250 against a top of 1000 is drawn at 25. If all
      // intensities are zero the sticks get no height, and no division takes place.
      peak.intensity = top > 0.0 ? p.intensity / top * 100.0 : 0.0;
      // The same test as in RowOf, so a peak's row and its stick agree on whether it is explained.
      const bool explained = p.explained && !p.explanations.empty();
      if (explained) {
        const FragmentExplanation& e = p.explanations.front();
        peak.explained = true;
        peak.radical = e.radical;
        peak.formula = FromBytes(HillFormula(e.fragment));
        peak.loss = FromBytes(HillFormula(e.loss));
      }
      peaks.push_back(peak);
      const std::vector<std::string> cells = RowOf(p);
      for (int c = 0; c < kFragmentColumnCount; ++c) {
        auto* item = new QTableWidgetItem(FromBytes(cells[static_cast<size_t>(c)]));
        if (c == kMzColumn || c == kIntensityColumn || c == kPpmColumn) {
          item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (!explained) item->setForeground(grey);
        // The table takes ownership of the item.
        table_->setItem(row, c, item);
      }
      ++row;
    }
    table_->resizeColumnsToContents();
    // hit_ and charge_ can be dereferenced here because Recompute sets annotation_ solely when
    // both hold a value.
    const IonHitInfo* ion = hit_->ion ? &*hit_->ion : nullptr;
    precursor = IonMzOf(PrecursorIonOf(hit_->composition, ion), *charge_);
  } else {
    // The peaks as read, grey: no hit to explain them by.
    double top = 0.0;
    for (const Centroid& c : fragments_) top = std::max(top, c.intensity);
    for (const Centroid& c : fragments_) {
      peaks.push_back({c.mz, top > 0.0 ? c.intensity / top * 100.0 : 0.0, false, false, {}, {}});
    }
    // With fragments present, the score label's text tells why they are unexplained. A list that
    // could not be read also leaves fragments_ empty; its fault then stands in the label and not
    // in the plot.
    note = fragments_.empty() ? QStringLiteral("No fragment spectrum") : score_->text();
  }
  plot_->SetPeaks(std::move(peaks), precursor, note);
}

// Tab-separated, so it pastes into a spreadsheet as columns. Without an annotation the title line
// alone remains.
std::string MsmsWindow::TableText() const {
  std::string text;
  for (int c = 0; c < kFragmentColumnCount; ++c) {
    text += std::string(c ? "\t" : "") + kFragmentTitles[c];
  }
  text += "\n";
  if (!annotation_) return text;
  for (const PeakAnnotation& p : annotation_->peaks) {
    const std::vector<std::string> cells = RowOf(p);
    for (size_t c = 0; c < cells.size(); ++c) text += (c ? "\t" : "") + cells[c];
    text += "\n";
  }
  return text;
}

void MsmsWindow::OnCopy() {
  Ui().SetClipboardText(FromBytes(TableText()));
}

// Both kinds of file end as text in the box, where they can be seen and edited and are parsed like
// pasted input. A cancelled dialog or a refused file leaves the box as it was.
void MsmsWindow::OnLoad() {
  FileDialogRequest request;
  request.title = QStringLiteral("Load fragment spectrum");
  request.filter =
      QStringLiteral("Fragment lists (*.txt *.csv *.tsv *.mgf);;MGF files (*.mgf);;All files (*)");
  const std::optional<QString> path = Ui().GetOpenFileName(this, request);
  if (!path) return;
  const auto refuse = [this, &path](const QString& why) {
    Ui().ShowMessage(
        this, QStringLiteral("Load"),
        QStringLiteral("%1 cannot be loaded: %2").arg(QDir::toNativeSeparators(*path), why),
        MessageIcon::Warning);
  };
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) return refuse(file.errorString());
  // Tested before readAll, so an oversized file is not brought into memory.
  if (file.size() > kMaxFragmentFileBytes) return refuse(QStringLiteral("it is larger than 16 MB"));
  const QByteArray bytes = file.readAll();
  file.close();
  // The content decides and not the file's extension, so a .txt file holding this marker is read
  // as MGF.
  if (!bytes.contains("BEGIN IONS")) {
    box_->setPlainText(QString::fromLatin1(bytes));  // its faults are told as pasted ones
    return;
  }
  // An MGF file: its first spectrum's peaks, as the spectra window reads them.
  SpectrumReadError error;
  // The reader opens the file by name, so it gets the path in the byte encoding the system uses
  // for file names.
  const QByteArray local = QFile::encodeName(*path);
  std::unique_ptr<SpectrumReader> reader = SpectrumReader::Open(
      std::string(local.constData(), static_cast<size_t>(local.size())), error);
  Spectrum spectrum;
  if (!reader || reader->Next(spectrum, error) != SpectrumReader::Status::Spectrum) {
    return refuse(
        FromBytes(error.reason.empty() ? std::string("it holds no spectrum") : error.reason));
  }
  std::vector<Centroid> peaks;
  // Stops at the shorter of the two arrays, so an m/z without an intensity is dropped.
  for (size_t i = 0; i < spectrum.mz.size() && i < spectrum.intensity.size(); ++i) {
    peaks.push_back({spectrum.mz[i], spectrum.intensity[i]});
  }
  if (peaks.empty()) return refuse(QStringLiteral("its first spectrum has no peaks"));
  box_->setPlainText(FromBytes(FragmentListText(peaks)));
}

// Lays the page out from top to bottom, with top as the running position that each block moves
// down by its own height.
void MsmsWindow::PaintPage(QPainter& painter, const QRect& page) const {
  int lineHeight = 0, top = 0;
  const QFont font = PaintPageTitle(painter, page, windowTitle(), lineHeight, top);
  // Measures the wrapped text first, so that a long score line pushes down what follows. Even an
  // empty text takes one line.
  const auto paragraph = [&](const QString& text) {
    const QRect bounds = painter.boundingRect(QRect(page.left(), top, page.width(), page.height()),
                                              Qt::AlignLeft | Qt::TextWordWrap, text);
    painter.drawText(QRect(page.left(), top, page.width(), bounds.height()),
                     Qt::AlignLeft | Qt::TextWordWrap, text);
    top += std::max(lineHeight, bounds.height());
  };
  paragraph(HitText());
  paragraph(ScoreText());
  const MsmsSettings s = Settings();
  paragraph(FromBytes("MS/MS accuracy " + FormatFixed(s.error.accuracyPpm, 2) + " ppm, at least " +
                      FormatFixed(s.error.accuracyMda, 2) + " mDa"));
  top += lineHeight;
  const QRect plotRect(page.left(), top, page.width(), page.height() / 3);
  plot_->Paint(painter, plotRect);
  top = plotRect.bottom() + lineHeight;
  // The table: numbers right-aligned, formulas left.
  const int column = page.width() / kFragmentColumnCount;
  // Columns are equally wide. The half line cut from each cell keeps a right-aligned number apart
  // from the left-aligned text that follows it.
  const auto cells = [&](const std::vector<std::string>& row) {
    for (int c = 0; c < kFragmentColumnCount; ++c) {
      const bool number = c == kMzColumn || c == kIntensityColumn || c == kPpmColumn;
      const QRect cell(page.left() + c * column, top, column - lineHeight / 2, lineHeight);
      painter.drawText(cell, (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       FromBytes(row[static_cast<size_t>(c)]));
    }
    top += lineHeight;
  };
  QFont bold = font;
  bold.setBold(true);
  painter.setFont(bold);
  cells(std::vector<std::string>(std::begin(kFragmentTitles), std::end(kFragmentTitles)));
  painter.setFont(font);
  if (!annotation_) return;
  const QColor ink = painter.pen().color();
  for (const PeakAnnotation& p : annotation_->peaks) {
    // A row is drawn while it fits whole; those after it are left out, as there is no second page.
    if (top + lineHeight > page.bottom()) break;  // the page holds the main peaks
    painter.setPen(p.explained ? ink : kUnexplainedColor);
    cells(RowOf(p));
  }
  painter.setPen(ink);
}

// The printer object is created at the first print and then kept, so a later print starts from the
// settings chosen before.
void MsmsWindow::OnPrint() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!Ui().ChoosePrinter(this, *printer_)) return;
  printer_->setDocName(windowTitle());
  QPainter painter;
  // The painter is made without a device so that the outcome of begin can be tested and reported.
  if (!painter.begin(printer_.get())) {
    Ui().ShowMessage(this, QStringLiteral("Print"),
                     QStringLiteral("The fragment spectrum could not be printed: the printer or "
                                    "output file cannot be opened."),
                     MessageIcon::Warning);
    return;
  }
  // The rectangle is in the printer's own pixels and starts at zero, as the painter's origin is
  // the corner of the page's drawing area.
  PaintPage(painter, QRect(0, 0, printer_->width(), printer_->height()));
  painter.end();
}

}  // namespace quorva
