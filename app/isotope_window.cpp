/*
 * Shows one hit's isotope pattern, facts and score beside a pasted measured pattern, and ranks a
 * whole hit list against that pattern. ShowHit stores the hit and points the context at the
 * window's own tables; Recompute then derives the evidence, from which the tables, plot, score
 * text and printed page are filled. Edits to the measured text, the resolving power or an accuracy
 * come back to Recompute through signals. OnRank copies this state into a job for a worker thread,
 * whose result returns to the window's thread as a queued call to ShowRanked. The worker must be
 * joined before the window goes.
 */
#include "app/isotope_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/msms_window.h"
#include "app/pattern_rank_dialog.h"
#include "elements/element_loader.h"
#include "engine/profile.h"
#include "engine/textconv.h"
#include "ui/single_byte.h"
#include "ui/ui_services.h"
#include "ui/wait_cursor.h"

namespace quorva {

namespace {

const QColor kTheoreticalColor(30, 70, 200);
const QColor kMeasuredColor(210, 30, 30);

// Whole charges are printed without decimals, others with three, so that a fractional charge stays
// visible as such.
std::string ChargeText(double charge) {
  if (charge == 0.0) return "neutral";
  std::string text = FormatFixed(charge, charge == std::floor(charge) ? 0 : 3, true);
  return "charge " + text;
}

// The facts table's value column: the value, then its detail dimmed.
constexpr int kValueLengthRole = Qt::UserRole + 1;  // characters of the value in the text
// The length stored under kValueLengthRole leaves this gap out, so the delegate draws it as the
// start of the detail and it keeps the two parts apart.
const QString kFactGap = QStringLiteral("   ");

// Draws one cell's text in two inks. Recompute joins value, gap and detail into the item's text
// and stores the value's length under kValueLengthRole; paint cuts the text there again. An item
// without that role has length 0 and would be drawn wholly as detail.
class FactValueDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    const int valueLength = index.data(kValueLengthRole).toInt();
    // The text has been copied above. With it cleared, the style draws the background, selection
    // and focus only, and the two parts are not painted over a first copy of themselves.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                           .adjusted(kTextMargin, 0, -kTextMargin, 0);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor ink =
        opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor dim = ink;
    // Only an unselected row is dimmed: on the highlight both parts take the highlighted text
    // colour, which is chosen to be readable there.
    if (!selected) dim = opt.palette.color(group, QPalette::PlaceholderText);
    const QString value = text.left(valueLength);
    const QString detail = text.mid(valueLength);
    // The view uses one painter for its cells, so the font and pen set here are undone by the
    // restore at the end.
    painter->save();
    painter->setFont(opt.font);
    const QFontMetrics fm(opt.font);
    painter->setPen(ink);
    const QString shownValue = fm.elidedText(value, Qt::ElideRight, area.width());
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shownValue);
    // Measured on the full value, not on its elided form. In an area of 200 pixels a value of 140
    // leaves 60 for the detail; a value of 220 is elided itself and the detail is dropped.
    const int used = fm.horizontalAdvance(value);
    if (!detail.isEmpty() && used < area.width()) {
      painter->setPen(dim);
      const QRect rest = area.adjusted(used, 0, 0, 0);
      painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(detail, Qt::ElideRight, rest.width()));
    }
    painter->restore();
  }

 private:
  // The style's margin of an item's text, each side (QCommonStyle's).
  static constexpr int kTextMargin = 3;
};

}  // namespace

// ---- IsotopePlot

IsotopePlot::IsotopePlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("isotopePlot"));
  setMinimumSize(260, 160);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

// Scales the measured peaks to 100 at the tallest, the scale of the plot's axis, while the
// theoretical ones are drawn as given. Intensities of 2000 and 500 become 100 and 25. If no peak
// is above zero, all are set to 0 instead of being divided by zero. The vectors are the plot's own
// copies, so the caller's intensities keep their units.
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

// Draws the plot into any rectangle of any painter: paintEvent passes the widget, PaintPage a part
// of the printed page. Margins and labels are measured with the painter's own font, so they grow
// with the resolution of the device.
void IsotopePlot::Paint(QPainter& painter, const QRect& rect) const {
  painter.save();
  const QFontMetrics fm = painter.fontMetrics();
  const int lineHeight = fm.height();
  // Room on the left for the intensity labels, two lines above for the legend, and two below for
  // the tick labels and the axis name.
  const QRect area = rect.adjusted(fm.horizontalAdvance(QStringLiteral("100")) + lineHeight / 2,
                                   lineHeight * 2, -lineHeight, -lineHeight * 2);
  // Too little room to draw in. The painter belongs to the caller, so its state is restored on
  // this way out too.
  if (area.width() < 10 || area.height() < 10) {
    painter.restore();
    return;
  }
  double low = 0.0;
  double high = 0.0;
  bool any = false;
  for (const auto* peaks : {&theoretical_, &measured_}) {
    for (const Centroid& c : *peaks) {
      // The first peak of either list sets both ends of the range; starting from 0 instead would
      // stretch the axis down to m/z 0.
      low = any ? std::min(low, c.mz) : c.mz;
      high = any ? std::max(high, c.mz) : c.mz;
      any = true;
    }
  }
  // The minimum of 0.5 keeps the range from having no width, which x() divides by. A single peak
  // at 180.06 gives 179.56 to 180.56, and no peaks at all give -0.5 to 0.5.
  const double margin = std::max(0.5, (high - low) * 0.05);
  low -= margin;
  high += margin;
  const auto x = [&](double mz) {
    return area.left() + static_cast<int>(std::lround((mz - low) / (high - low) * area.width()));
  };
  // Painter coordinates grow downwards, so the height is taken off the bottom: intensity 0 lies on
  // the axis and 100 one full area height above it.
  const auto y = [&](double intensity) {
    return area.bottom() - static_cast<int>(std::lround(intensity / 100.0 * area.height()));
  };

  // Width 0 is a cosmetic pen, one device pixel wide at any scale. The colour is the one the
  // painter came with, taken before the pens for the peaks replace it.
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
    // The step doubles until the labels fit side by side. With a span of 10, labels of 60 pixels
    // and an area of 300, step 1 needs 600 and step 2 needs 300, so the ticks are 2 apart.
    double step = 1.0;
    while (span / step * labelWidth > area.width()) step *= 2.0;
    // Starts at the first multiple of the step inside the range, so that ticks fall on round
    // values: from 179.56 with step 2 the first is 180.
    for (double t = std::ceil(low / step) * step; t <= high; t += step) {
      painter.drawLine(x(t), area.bottom(), x(t), area.bottom() + lineHeight / 3);
      painter.drawText(
          QRect(x(t) - labelWidth / 2, area.bottom() + lineHeight / 3, labelWidth, lineHeight),
          Qt::AlignHCenter | Qt::AlignTop, QString::number(t, 'f', 0));
    }
  }
  painter.drawText(QRect(area.left(), area.bottom() + lineHeight, area.width(), lineHeight),
                   Qt::AlignRight | Qt::AlignTop, QStringLiteral("m/z"));

  // Stick width follows the plot's width, so that sticks stay visible on a printer's many pixels:
  // 500 wide gives 2, 1000 wide gives 4.
  const int stickWidth = std::max(2, area.width() / 250);
  // The flat cap ends a stick exactly at its intensity; the pen's default square cap would
  // lengthen it by half the pen's width.
  painter.setPen(QPen(kTheoreticalColor, stickWidth, Qt::SolidLine, Qt::FlatCap));
  for (const Centroid& c : theoretical_) painter.drawLine(x(c.mz), y(0), x(c.mz), y(c.intensity));
  // Measured sticks are drawn second and at half the width, so that a theoretical stick at the
  // same m/z still shows on both sides.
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
  // Plain window flags in place of the dialog's, so that it can be minimised and maximised and,
  // being modeless, used beside the main window.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setModal(false);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

  facts_ = new QTableWidget(0, 2, this);
  facts_->setObjectName(QStringLiteral("factsBox"));
  facts_->setHorizontalHeaderLabels({QStringLiteral("Fact"), QStringLiteral("Value")});
  facts_->horizontalHeader()->hide();
  facts_->verticalHeader()->hide();
  // Rows of one fixed height make the header's length the height of the lines, from which
  // Recompute sets the table's maximum.
  facts_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  facts_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  facts_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  facts_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  facts_->setShowGrid(false);
  facts_->setWordWrap(false);
  facts_->setTextElideMode(Qt::ElideRight);
  facts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  facts_->setSelectionBehavior(QAbstractItemView::SelectRows);
  facts_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  facts_->setItemDelegateForColumn(1, new FactValueDelegate(facts_));
  // Six rows are the least height, and Recompute never sets a maximum below it. With rows of 20
  // pixels, 15 lines need 300 plus the frame, while 3 lines still get 120.
  facts_->setMinimumSize(240, facts_->verticalHeader()->defaultSectionSize() * 6);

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
  // Each edit of the text parses and scores anew; SetMeasuredText comes in by this way too.
  connect(measuredBox_, &QPlainTextEdit::textChanged, this, [this] { Recompute(); });

  score_ = new QLabel(this);
  score_->setObjectName(QStringLiteral("scoreLabel"));
  score_->setWordWrap(true);
  score_->setToolTip(QString::fromLatin1(kPatternScoreHelp));

  resolvingPower_ = new QSpinBox(this);
  resolvingPower_->setObjectName(QStringLiteral("resolvingPowerBox"));
  resolvingPower_->setRange(100, 100000000);
  resolvingPower_->setSingleStep(5000);
  // Set before the signal is connected, so that building the window does not start a Recompute.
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
  massAccuracy_ = new QDoubleSpinBox(this);
  massAccuracy_->setObjectName(QStringLiteral("massAccuracyBox"));
  massAccuracy_->setRange(0.01, 1000.0);
  massAccuracy_->setDecimals(2);
  massAccuracy_->setSingleStep(0.5);
  massAccuracy_->setSuffix(QStringLiteral(" ppm"));
  massAccuracy_->setToolTip(QStringLiteral(
      "Mass accuracy of the measurement: one standard deviation of a peak's m/z, in ppm. "
      "The error the peaks of a pattern share (calibration, drift) counts once, for the "
      "first matched peak"));
  relativeMassAccuracy_ = new QDoubleSpinBox(this);
  relativeMassAccuracy_->setObjectName(QStringLiteral("relativeMassAccuracyBox"));
  relativeMassAccuracy_->setRange(0.01, 1000.0);
  relativeMassAccuracy_->setDecimals(2);
  relativeMassAccuracy_->setSingleStep(0.25);
  relativeMassAccuracy_->setSuffix(QStringLiteral(" ppm"));
  relativeMassAccuracy_->setToolTip(QStringLiteral(
      "Relative mass accuracy: one standard deviation of the other peaks' m/z deviation from "
      "the first matched peak's, in ppm"));
  intensityAccuracy_ = new QDoubleSpinBox(this);
  intensityAccuracy_->setObjectName(QStringLiteral("intensityAccuracyBox"));
  intensityAccuracy_->setRange(0.1, 100.0);
  intensityAccuracy_->setDecimals(1);
  intensityAccuracy_->setSingleStep(1.0);
  intensityAccuracy_->setSuffix(QStringLiteral(" %"));
  intensityAccuracy_->setToolTip(QStringLiteral(
      "Intensity accuracy: one standard deviation of a peak's intensity, relative to it"));
  // A stored value that is not a positive number reads as the default.
  const auto stored = [this](const char* key, double defaultValue) {
    const double v = ParseDouble(profile_.GetString(kProfileSection, key, ""));
    return v > 0.0 && std::isfinite(v) ? v : defaultValue;
  };
  massAccuracy_->setValue(stored("MassAccuracyPpm", kDefaultMassAccuracyPpm));
  relativeMassAccuracy_->setValue(
      stored("RelativeMassAccuracyPpm", kDefaultRelativeMassAccuracyPpm));
  intensityAccuracy_->setValue(
      stored("IntensityAccuracyPercent", kDefaultIntensityAccuracyPercent));
  // Connected only after the stored values are set. StoreSettings reads all three boxes and both
  // check boxes, and the check boxes do not exist yet at this point, so a signal from the setValue
  // calls above would reach null pointers.
  for (QDoubleSpinBox* box : {massAccuracy_, relativeMassAccuracy_, intensityAccuracy_}) {
    connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
      StoreSettings();
      Recompute();
    });
  }

  evenElectron_ = new QCheckBox(QStringLiteral("Expect even-electron ions (ESI, APCI)"), this);
  evenElectron_->setObjectName(QStringLiteral("evenElectronBox"));
  evenElectron_->setToolTip(QStringLiteral(
      "Soft ionisation makes even-electron ions ([M+H]+, [M-H]-, adducts): an odd-electron "
      "hit (a radical such as [M]+.) starts ln(100) = 4.6 behind in the score. Clear it for "
      "electron ionisation."));
  // Also set before its signal is connected, because StoreSettings reads seniorFilter_, which is
  // created below.
  evenElectron_->setChecked(profile_.GetInt(kProfileSection, "EvenElectron", 1) != 0);
  connect(evenElectron_, &QCheckBox::toggled, this, [this] {
    StoreSettings();
    Recompute();
  });

  seniorFilter_ = new QCheckBox(QStringLiteral("Rank only molecules that pass SENIOR"), this);
  seniorFilter_->setObjectName(QStringLiteral("seniorFilterBox"));
  seniorFilter_->setToolTip(QStringLiteral(
      "Rank leaves out the hits whose neutral molecule M breaks a SENIOR valence rule"));
  seniorFilter_->setChecked(profile_.GetInt(kProfileSection, "SeniorFilter", 0) != 0);
  // Stored but not recomputed: the filter decides which hits Rank lists and changes nothing in the
  // evidence of the hit shown.
  connect(seniorFilter_, &QCheckBox::toggled, this, [this] { StoreSettings(); });

  rank_ = new QPushButton(QStringLiteral("Rank"), this);
  rank_->setObjectName(QStringLiteral("rankButton"));
  rank_->setToolTip(QStringLiteral(
      "Score every hit of the list against the measured pattern (by mass alone without one) "
      "and list them by their share of the evidence"));
  connect(rank_, &QPushButton::clicked, this, &IsotopeWindow::OnRank);
  auto* msms = new QPushButton(QStringLiteral("MS/MS..."), this);
  msms->setObjectName(QStringLiteral("msmsButton"));
  msms->setToolTip(QStringLiteral(
      "Annotate a fragment spectrum for this hit, beside this window; while it holds "
      "fragments, Rank scores every hit by them too"));
  connect(msms, &QPushButton::clicked, this, &IsotopeWindow::OnMsms);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  // Push buttons in a QDialog are auto-default, so Enter in one of the number boxes would
  // otherwise press one of them.
  for (QPushButton* b : {copy, print, rank_, msms, close}) b->setAutoDefault(false);

  // The facts take the height their lines need, the pattern table the rest.
  auto* left = new QVBoxLayout;
  left->addWidget(facts_, 3);
  left->addWidget(table_, 2);
  // The score's settings: one accuracy a line (its name, its box), the
  // even-electron choice beside them.
  auto* accuracy = new QGridLayout;
  accuracy->setHorizontalSpacing(8);
  accuracy->addWidget(new QLabel(QStringLiteral("Mass accuracy:"), this), 0, 0);
  accuracy->addWidget(massAccuracy_, 0, 1);
  accuracy->addWidget(new QLabel(QStringLiteral("Relative mass accuracy:"), this), 1, 0);
  accuracy->addWidget(relativeMassAccuracy_, 1, 1);
  accuracy->addWidget(new QLabel(QStringLiteral("Intensity accuracy:"), this), 2, 0);
  accuracy->addWidget(intensityAccuracy_, 2, 1);
  accuracy->addWidget(evenElectron_, 0, 2, Qt::AlignLeft);
  accuracy->setColumnMinimumWidth(2, evenElectron_->sizeHint().width() + 12);
  // The empty last column takes the spare width and keeps the names, boxes and check box together
  // on the left.
  accuracy->setColumnStretch(3, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(plot_, 3);
  right->addWidget(new QLabel(QStringLiteral("Measured pattern:"), this));
  right->addWidget(measuredBox_, 1);
  right->addLayout(accuracy);
  right->addWidget(score_);
  auto* panes = new QHBoxLayout;
  panes->addLayout(left, 1);
  panes->addLayout(right, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new QLabel(QStringLiteral("Resolving power (FWHM):"), this));
  buttons->addWidget(resolvingPower_);
  buttons->addStretch(1);
  buttons->addWidget(seniorFilter_);
  for (QPushButton* b : {copy, print, rank_, msms, close}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(panes, 1);
  layout->addLayout(buttons);
  resize(1040, 640);
  measuredBox_->setFocus();  // where a measured pattern is pasted
}

// Asks a running ranking to stop and waits for it. The worker uses rankStop_ and this window, so
// it must have ended before the members are destroyed, and destroying a std::thread that is still
// joinable would end the program. A result already queued for the window is discarded by Qt along
// with it.
IsotopeWindow::~IsotopeWindow() {
  rankStop_.store(true);
  if (rankThread_.joinable()) rankThread_.join();
}

// Reads the settings from the boxes as they stand. A box that does not exist leaves ScoreSettings'
// own value in place.
ScoreSettings IsotopeWindow::Settings() const {
  ScoreSettings s;
  if (massAccuracy_) s.massAccuracyPpm = massAccuracy_->value();
  if (relativeMassAccuracy_) s.relativeMassAccuracyPpm = relativeMassAccuracy_->value();
  if (intensityAccuracy_) s.intensityAccuracyPercent = intensityAccuracy_->value();
  if (evenElectron_) s.evenElectron = evenElectron_->isChecked();
  return s;
}

// Goes through the boxes, so the values are held to their ranges and decimals, and each one that
// changes is stored and recomputed by its signal. A value equal to the one shown sends no signal.
void IsotopeWindow::SetScoreSettings(const ScoreSettings& settings) {
  massAccuracy_->setValue(settings.massAccuracyPpm);
  relativeMassAccuracy_->setValue(settings.relativeMassAccuracyPpm);
  intensityAccuracy_->setValue(settings.intensityAccuracyPercent);
  evenElectron_->setChecked(settings.evenElectron);
}

// Writes all five settings whichever of them changed. The accuracies are written with as many
// decimals as their boxes show, so the next window reads back the same values.
void IsotopeWindow::StoreSettings() {
  profile_.WriteString(kProfileSection, "MassAccuracyPpm", FormatFixed(massAccuracy_->value(), 2));
  profile_.WriteString(kProfileSection, "RelativeMassAccuracyPpm",
                       FormatFixed(relativeMassAccuracy_->value(), 2));
  profile_.WriteString(kProfileSection, "IntensityAccuracyPercent",
                       FormatFixed(intensityAccuracy_->value(), 1));
  profile_.WriteInt(kProfileSection, "SeniorFilter", seniorFilter_->isChecked() ? 1 : 0);
  profile_.WriteInt(kProfileSection, "EvenElectron", evenElectron_->isChecked() ? 1 : 0);
}

// Rank needs a hit, a source of rows, no ranking under way, and no error in the measured text or
// the fragments. A blank measured text is not an error: Rank then works by mass alone. Whatever
// changes one of these conditions must call this again, as Recompute, OnRank, ShowRanked and the
// MS/MS pane's signal do.
void IsotopeWindow::UpdateRankButton() {
  rank_->setText(ranking_ ? QStringLiteral("Ranking...") : QStringLiteral("Rank"));
  rank_->setEnabled(!ranking_ && measuredError_.empty() && context_.slotTable && rows_ &&
                    (!msms_ || msms_->FragmentsError().empty()));
}

// Makes a hit the one shown and returns whether it could. An empty composition is refused before
// anything is changed, so the former hit stays. The slot table is copied and the element records
// loaded here, so the caller's table need not outlive the call.
bool IsotopeWindow::ShowHit(const std::string& formula, Composition composition,
                            const ElementSlotTable& slotTable,
                            const SearchParameters& params, RowsSource rows,
                            std::optional<IonHitInfo> ion) {
  if (composition.empty()) return false;
  formula_ = formula;
  composition_ = std::move(composition);
  ion_ = std::move(ion);
  slots_ = slotTable;
  const std::optional<std::vector<ElementRecord>> records = LoadElementRecords();
  elementsRead_ = records.has_value();
  // Without records the table is empty; elementsRead_ lets Facts tell this from elements that
  // merely lack isotopes.
  isotopes_ = records ? IsotopeTable(*records) : IsotopeTable();
  // The context points at members of this window. A set slotTable is also the sign that a hit has
  // been shown, which Recompute, UpdateRankButton and OnRank test. A copy of the context still
  // points here, which OnRank has to correct.
  context_.slotTable = &slots_;
  context_.isotopes = &isotopes_;
  context_.params = params;
  rows_ = std::move(rows);
  setWindowTitle(QStringLiteral("Isotope pattern of %1").arg(FromBytes(formula)));
  // Must come before ShowHitInMsms, which passes on the rules and the molecule that Recompute puts
  // into evidence_.
  Recompute();
  ShowHitInMsms();
  return true;
}

// Hands the current hit to the MS/MS pane, and does nothing while there is no pane or no hit. It
// reads evidence_, so the evidence must already belong to composition_.
void IsotopeWindow::ShowHitInMsms() {
  if (!msms_ || composition_.empty()) return;
  msms_->ShowHit({formula_, composition_, ion_, slots_, context_.params, evidence_.facts.rules,
                  evidence_.facts.molecule.hill});
}

// Creates the pane at the first call and only shows and raises it afterwards, so its fragments and
// its place are kept. The hit is passed here only for a new pane; from then on ShowHit keeps it up
// to date.
void IsotopeWindow::OnMsms() {
  if (!msms_) {
    msms_ = new MsmsWindow(profile_, this);
    connect(msms_, &MsmsWindow::fragmentsChanged, this, [this] { UpdateRankButton(); });
    // Beside this window, where the screen has room.
    const QRect frame = frameGeometry();
    msms_->move(frame.right() + 8, frame.top());
    ShowHitInMsms();
  }
  msms_->show();
  msms_->raise();
}

// OnMsms makes sure that the pane exists, which also brings it to the front.
void IsotopeWindow::SetFragmentsText(const QString& text) {
  OnMsms();
  msms_->SetFragmentsText(text);
}

// A changed value reaches Recompute through the box's signal, after the box has held it to its
// range.
void IsotopeWindow::SetResolvingPower(int resolvingPower) {
  resolvingPower_->setValue(resolvingPower);
}

void IsotopeWindow::SetMeasuredText(const QString& text) {
  measuredBox_->setPlainText(text);
}

// Derives everything shown from the hit, the measured text and the settings. The measured pattern
// and its error come first, since the Rank button depends on them even before a hit is shown; then
// the evidence, and from that the two tables, the plot and the score. It works from the whole
// state each time, so any input may change in any order.
void IsotopeWindow::Recompute() {
  const MeasuredPattern measured = ParseMeasuredPattern(ToBytes(measuredBox_->toPlainText()));
  const bool empty = measuredBox_->toPlainText().trimmed().isEmpty();
  // Text that cannot be read leaves no measured peaks and sets the error, which ScoreText shows in
  // place of a score and which disables Rank. Blank text leaves both empty, which means scoring by
  // mass alone.
  measured_ = measured.ok() ? measured.peaks : std::vector<Centroid>();
  measuredError_ = empty || measured.ok() ? std::string() : measured.error;
  context_.score = Settings();
  // Prepared anew with the current accuracies, so a change of settings must come through here
  // before prepared_ is used for scoring or ranking.
  prepared_ = PreparedPattern(measured_, context_.score);
  UpdateRankButton();
  if (!context_.slotTable) return;

  context_.resolvingPower = resolvingPower_->value();
  if (composition_.empty()) return;
  // Null tells the scoring that there is no measured pattern; an empty one is not passed.
  const PreparedPattern* against = measured_.empty() ? nullptr : &prepared_;
  // With an ion type, composition_ is the molecule and the type's atoms are passed along to make
  // the ion; without one, it is explained as it stands, at the mass worked out for the search's
  // parameters.
  if (ion_) {
    evidence_ = ExplainIonHit(composition_, ion_->type, ion_->atoms, context_, against);
  } else {
    const double mass = CompositionMass(composition_, context_.params);
    evidence_ = ExplainComposition(composition_, mass, context_, against);
  }

  const std::vector<FactLine> facts = Facts();
  facts_->setRowCount(static_cast<int>(facts.size()));
  for (size_t i = 0; i < facts.size(); ++i) {
    const FactLine& f = facts[i];
    auto* name = new QTableWidgetItem(FromBytes(f.name));
    const QString value = FromBytes(f.value);
    const QString detail = FromBytes(f.detail);
    auto* text = new QTableWidgetItem(detail.isEmpty() ? value : value + kFactGap + detail);
    // Counted in the converted QString, not in the bytes of f.value, because the delegate cuts the
    // item's text by QString characters.
    text->setData(kValueLengthRole, static_cast<int>(value.size()));
    text->setToolTip(text->text());
    // The table takes ownership of the items and deletes those they replace.
    facts_->setItem(static_cast<int>(i), 0, name);
    facts_->setItem(static_cast<int>(i), 1, text);
  }
  // No taller than its lines: the pattern table below takes the rest.
  facts_->setMaximumHeight(std::max(facts_->minimumHeight(),
                                    facts_->verticalHeader()->length() + 2 * facts_->frameWidth()));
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
  // The plot gets copies and scales those, so measured_ keeps the pasted intensities for the
  // printed page.
  plot_->SetPeaks(evidence_.pattern.centroids, measured_);
  score_->setText(ScoreText());
}

// Joins value and detail for plain text, as the fact's joint says. A deviation of 1.25 ppm reads
// "1.25 ppm   (measured 180.063400)" with the default joint; Bracketed has one blank before the
// bracket, and Spaced has three blanks and no brackets. Without a detail the value stands alone.
std::string FactLine::Text() const {
  if (detail.empty()) return value;
  switch (joint) {
    case Joint::Spaced:
      return value + "   " + detail;
    case Joint::Bracketed:
      return value + " (" + detail + ")";
    case Joint::SpacedBracketed:
      break;
  }
  return value + "   (" + detail + ")";
}

// Builds the fact lines from evidence_ for both the window's table and, through FactsText, the
// printed page, so the two cannot differ. Evidence that was not read gives no lines. It must run
// after Recompute has renewed the evidence.
std::vector<FactLine> IsotopeWindow::Facts() const {
  std::vector<FactLine> lines;
  if (!evidence_.read) return lines;
  using Joint = FactLine::Joint;
  const auto line = [&lines](std::string name, std::string value, std::string detail = {},
                             Joint joint = Joint::SpacedBracketed) {
    lines.push_back({std::move(name), std::move(value), std::move(detail), joint});
  };
  const HitFacts& f = evidence_.facts;
  // The listed formula is added only where it is written differently from the Hill form.
  line("Formula (Hill)", f.hill, f.hill != formula_ ? "listed as " + formula_ : std::string());
  line("m/z", FormatFixed(f.mz, 6), ChargeText(ion_ ? ion_->type.charge : context_.params.charge));
  line("Deviation", FormatFixed(f.ppm, 2) + " ppm",
       "measured " + FormatFixed(context_.params.measuredMass, 6));
  // Parity is optional; where it is absent, the line gives the charge as the reason.
  if (f.parity) {
    line("Electron parity", std::string(ParityName(*f.parity)) + "-electron ion");
  } else {
    line("Electron parity", "-", "charge not a whole number", Joint::Bracketed);
  }
  const JudgedMolecule& m = f.molecule;
  // The form decides the wording: exactly "M" is a neutral hit, any other name says how the ion is
  // made from M, and an empty form means that no molecule was found and the formula itself was
  // judged.
  if (m.form == "M") {
    line("Molecule M", m.hill, "neutral: the formula itself; the rules judge it");
  } else if (!m.form.empty()) {
    line("Molecule M", m.hill, "the ion as " + m.form + "; the rules judge M");
  } else {
    line("Molecule M", "-", "none can be formed: the rules judge the formula as written");
  }
  for (const RuleCheck& rule : f.rules) {
    line(rule.label, rule.pass ? "pass" : "FAIL", rule.detail, Joint::Spaced);
  }
  // The charges that have ion forms are named only where the parity is known; otherwise the parity
  // line above has already given the charge as the reason.
  if (f.ions.empty()) {
    line("Ion forms", "-", f.parity ? "for charge +1, +2, -1 or -2" : "", Joint::Bracketed);
  } else {
    for (size_t i = 0; i < f.ions.size(); ++i) {
      // Further forms leave the name blank, so that they read as one group under the first.
      line(i == 0 ? "Ion forms" : "", f.ions[i].name, "M = " + f.ions[i].neutral, Joint::Spaced);
    }
  }
  // The first reason that applies is the one shown: the element table was not read, then elements
  // without isotopes, then a note that explains an empty pattern. Only after these is the number
  // of centroids given, with any note behind it.
  if (!elementsRead_) {
    line("Isotope pattern", "-", "elements.txt could not be read", Joint::Bracketed);
  } else if (!evidence_.pattern.missing.empty()) {
    std::string missing;
    for (const std::string& s : evidence_.pattern.missing) missing += " " + s;
    line("Isotope pattern", "-", "elements.txt has no isotopes for" + missing, Joint::Bracketed);
  } else if (evidence_.pattern.centroids.empty() && !evidence_.pattern.note.empty()) {
    line("Isotope pattern", "-", evidence_.pattern.note, Joint::Bracketed);
  } else {
    line("Isotope pattern",
         FormatInt(static_cast<int64_t>(evidence_.pattern.centroids.size())) +
             " centroids at R = " + FormatInt(resolvingPower_->value()),
         evidence_.pattern.note, Joint::Bracketed);
  }
  return lines;
}

// Pads each name to 18 characters, or to one more than its length if that is longer, so at least
// one blank precedes the value. "Formula (Hill)" has 14 and gets 4 blanks; a name of 20 gets 1.
QString IsotopeWindow::FactsText() const {
  std::string text;
  for (const FactLine& f : Facts()) {
    std::string padded = f.name;
    padded.resize(std::max<size_t>(padded.size() + 1, 18), ' ');
    text += padded + f.Text() + "\n";
  }
  return FromBytes(text);
}

// Words the score for the window and the printed page. An error in the measured text comes before
// everything else, because the evidence was then scored without a pattern and its number would
// mislead.
QString IsotopeWindow::ScoreText() const {
  if (!measuredError_.empty()) return FromBytes("Measured pattern: " + measuredError_);
  if (!evidence_.score) return QStringLiteral("Score: - (no isotope pattern for this hit)");
  const PatternScore& s = *evidence_.score;
  // The prior is named only where it is not 0, so an ordinary hit's sum shows no empty term.
  const std::string prior =
      s.prior != 0.0 ? " + odd-electron prior " + FormatScore(s.prior, 2) : std::string();
  // Without measured peaks the pattern term and the counts of matched and missing peaks would say
  // nothing, so only the mass term is listed.
  if (measured_.empty()) {
    return FromBytes("Score: " + FormatScore(s.Total(), 2) + " = mass " + FormatScore(s.mass, 2) +
                     prior + "   (mass alone: no measured pattern; 0 = exactly as predicted)");
  }
  return FromBytes("Score: " + FormatScore(s.Total(), 2) + " = mass " + FormatScore(s.mass, 2) +
                   " + pattern " + FormatScore(s.pattern, 2) + prior + "   (" +
                   FormatInt(s.matched) + " of " +
                   FormatInt(static_cast<int64_t>(prepared_.Peaks().size())) +
                   " measured peaks matched, " + FormatInt(s.missing) +
                   " expected missing; 0 = exactly as predicted)");
}

// Tab-separated lines with a heading, which a spreadsheet takes as two columns; the decimals are
// those of the table on screen.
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

// Prints the title in bold and hands back what the rest of the page needs: the body font, its line
// height, and in top the first free position below the title. The line height is measured before
// the bold font is set, and the painter is left with the body font.
QFont PaintPageTitle(QPainter& painter, const QRect& page, const QString& title,
                     int& lineHeight, int& top) {
  QFont font = painter.font();
  font.setPointSizeF(10.0);
  painter.setFont(font);
  lineHeight = painter.fontMetrics().height();
  top = page.top();
  QFont bold = font;
  bold.setBold(true);
  bold.setPointSizeF(13.0);
  painter.setFont(bold);
  painter.drawText(QRect(page.left(), top, page.width(), lineHeight * 2),
                   Qt::AlignLeft | Qt::AlignVCenter, title);
  top += lineHeight * 2;
  painter.setFont(font);
  return font;
}

// Lays out one page from top to bottom: title, facts, plot, score and peak lists. The variable top
// holds the next free position, so each block has to advance it by the height it used before the
// next one is drawn.
void IsotopeWindow::PaintPage(QPainter& painter, const QRect& page) const {
  int lineHeight = 0, top = 0;
  const QFont font = PaintPageTitle(painter, page, windowTitle(), lineHeight, top);
  const QStringList lines = FactsText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSizeF(9.0);
  painter.setFont(fixed);
  const int fixedHeight = painter.fontMetrics().height();
  for (const QString& l : lines) {
    // The height a line needs once wrapped at the page's width is measured first, so a long fact
    // moves the following ones down instead of running into them.
    const QRect bounds = painter.boundingRect(QRect(page.left(), top, page.width(), page.height()),
                                              Qt::AlignLeft | Qt::TextWordWrap, l);
    painter.drawText(QRect(page.left(), top, page.width(), bounds.height()),
                     Qt::AlignLeft | Qt::TextWordWrap, l);
    top += std::max(fixedHeight, bounds.height());
  }
  painter.setFont(font);
  top += lineHeight;
  const QRect plotRect(page.left(), top, page.width(), page.height() / 4);
  plot_->Paint(painter, plotRect);
  top = plotRect.bottom() + lineHeight;
  // The score and its settings are printed only if there is a measured pattern, or an error that
  // says why there is none; a score by mass alone is left off the page.
  if (!measured_.empty() || !measuredError_.empty()) {
    const QString score = ScoreText();
    const QRect bounds = painter.boundingRect(QRect(page.left(), top, page.width(), page.height()),
                                              Qt::AlignLeft | Qt::TextWordWrap, score);
    painter.drawText(QRect(page.left(), top, page.width(), bounds.height()),
                     Qt::AlignLeft | Qt::TextWordWrap, score);
    top += bounds.height();
    const ScoreSettings s = Settings();
    painter.drawText(QRect(page.left(), top, page.width(), lineHeight), Qt::AlignLeft,
                     FromBytes("Mass accuracy " + FormatFixed(s.massAccuracyPpm, 2) +
                               " ppm (relative " + FormatFixed(s.relativeMassAccuracyPpm, 2) +
                               " ppm), intensity accuracy " +
                               FormatFixed(s.intensityAccuracyPercent, 1) + " %" +
                               (s.evenElectron ? ", even-electron ions expected" : "")));
    top += lineHeight * 2;
  }
  // The theoretical centroids, and beside them the measured peaks as pasted.
  const int column = page.width() / 5;
  QFont bold = font;
  bold.setBold(true);
  painter.setFont(bold);
  // Takes top by reference, so both headings are drawn at its value when they are called, and top
  // moves on only after them.
  const auto header = [&](int x, const char* mz, const char* intensity) {
    painter.drawText(QRect(x, top, column, lineHeight), Qt::AlignRight, QString::fromLatin1(mz));
    painter.drawText(QRect(x + column, top, column, lineHeight), Qt::AlignRight,
                     QString::fromLatin1(intensity));
  };
  header(page.left(), "m/z", "Relative intensity");
  const int measuredLeft = page.left() + page.width() / 2;
  if (!measured_.empty()) header(measuredLeft, "Measured m/z", "Intensity");
  painter.setFont(font);
  top += lineHeight;
  // The longer of the two lists sets the number of rows; the shorter one's side stays blank once
  // it has ended. The rows are paired by index only and are not matched peaks.
  const auto rows = std::max(evidence_.pattern.centroids.size(), measured_.size());
  for (size_t i = 0; i < rows; ++i) {
    // A row that would cross the lower edge ends the lists, as no second page is started.
    if (top + lineHeight > page.bottom()) break;  // the page holds the main peaks
    if (i < evidence_.pattern.centroids.size()) {
      const Centroid& c = evidence_.pattern.centroids[i];
      painter.drawText(QRect(page.left(), top, column, lineHeight), Qt::AlignRight,
                       FromBytes(FormatFixed(c.mz, 6)));
      painter.drawText(QRect(page.left() + column, top, column, lineHeight), Qt::AlignRight,
                       FromBytes(FormatFixed(c.intensity, 2)));
    }
    if (i < measured_.size()) {
      const Centroid& c = measured_[i];
      painter.drawText(QRect(measuredLeft, top, column, lineHeight), Qt::AlignRight,
                       FromBytes(FormatFixed(c.mz, 6)));
      painter.drawText(QRect(measuredLeft + column, top, column, lineHeight), Qt::AlignRight,
                       FromBytes(FormatFixed(c.intensity, 2)));
    }
    top += lineHeight;
  }
}

// Prints the current hit on one page. The printer object is kept for the window's lifetime, so a
// choice made once is offered again the next time; cancelling the choice prints nothing.
void IsotopeWindow::OnPrint() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!Ui().ChoosePrinter(this, *printer_)) return;
  printer_->setDocName(windowTitle());
  QPainter painter;
  // begin fails if the printer or its output file cannot be opened, and nothing may be drawn after
  // that.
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

// Composes the lines that go with a ranking: what the hits were judged by, the settings, the
// number left out by the filter, and the definitions of the scores. It reads widgets, so it has to
// run in the window's thread, where OnRank's queued call runs it. A null fragments means ranking
// without MS/MS.
std::vector<std::string> IsotopeWindow::RankNotes(int64_t leftOut,
                                                  const HitFragments* fragments) const {
  const ScoreSettings s = Settings();
  std::vector<std::string> notes;
  // A search of ion types ranks each hit as the ion of its type.
  const std::string as =
      ion_ ? std::string("each hit as the ion of its ion type") : ChargeText(context_.params.charge);
  if (prepared_.Empty() && fragments) {
    notes.push_back("Hits ranked by their mass (no measured pattern) and a fragment spectrum, " +
                    as + ", measured " + FormatFixed(context_.params.measuredMass, 6) + ".");
  } else if (prepared_.Empty()) {
    notes.push_back("Hits ranked by their mass alone (no measured pattern), " + as + ", measured " +
                    FormatFixed(context_.params.measuredMass, 6) + ".");
  } else {
    // Reached only if the prepared pattern is not empty, which front() and back() require.
    const std::vector<Centroid>& peaks = prepared_.Peaks();
    notes.push_back("Hits ranked against a measured pattern of " +
                    FormatInt(static_cast<int64_t>(peaks.size())) + " peaks, m/z " +
                    FormatFixed(peaks.front().mz, 4) + " to " + FormatFixed(peaks.back().mz, 4) +
                    ", " + as + ".");
  }
  notes.push_back("Resolving power " + FormatInt(resolvingPower_->value()) + ", mass accuracy " +
                  FormatFixed(s.massAccuracyPpm, 2) + " ppm (relative " +
                  FormatFixed(s.relativeMassAccuracyPpm, 2) + " ppm), intensity accuracy " +
                  FormatFixed(s.intensityAccuracyPercent, 1) + " %" +
                  (s.evenElectron ? ", even-electron ions expected." : "."));
  if (seniorFilter_->isChecked()) {
    // Chooses singular or plural by the count: 1 gives "1 hit left out: its molecule M", 3 gives
    // "3 hits left out: their molecule M".
    notes.push_back(FormatInt(leftOut) + (leftOut == 1 ? " hit" : " hits") + " left out: " +
                    (leftOut == 1 ? "its" : "their") + " molecule M breaks a SENIOR valence rule.");
  }
  if (fragments) {
    // The MS/MS score's definition before the isotope score's, whose last
    // line says what the share is.
    notes.push_back("Each hit also scored by a fragment spectrum of " +
                    FormatInt(static_cast<int64_t>(fragments->peaks.size())) +
                    " peaks (MS/MS accuracy " +
                    FormatFixed(fragments->settings.error.accuracyPpm, 2) + " ppm, at least " +
                    FormatFixed(fragments->settings.error.accuracyMda, 2) +
                    " mDa): Score is the isotope score plus the MS/MS score (none for a "
                    "neutral hit).");
    const QStringList msmsHelp =
        QString::fromLatin1(kMsmsScoreHelp).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& l : msmsHelp) notes.push_back(ToBytes(l));
  }
  // The score's definition, whose last line says what the share is.
  const QStringList help =
      QString::fromLatin1(kPatternScoreHelp).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& l : help) notes.push_back(ToBytes(l));
  return notes;
}

// Starts a ranking of the whole list on a worker thread. Only one runs at a time: ranking_ is set
// here and cleared by ShowRanked. The rows are fetched here, in the window's thread, before the
// worker starts.
void IsotopeWindow::OnRank() {
  if (ranking_ || !rows_ || !context_.slotTable || !measuredError_.empty()) return;
  RankList listed = rows_();
  // A worker that has finished is still joinable until joined, and assigning a new thread to a
  // joinable one would end the program. As ranking_ is false here, the former worker has already
  // posted its result and the wait is short.
  if (rankThread_.joinable()) rankThread_.join();
  ranking_ = true;
  rankStop_.store(false);
  UpdateRankButton();
  // The worker has copies of all it reads: the window may show another hit
  // meanwhile.
  struct Job {
    ElementSlotTable slotTable;
    IsotopeTable isotopes;
    HitContext context;
    PreparedPattern measured;
    bool seniorFilter;
    RankList listed;
    std::optional<HitFragments> fragments;  // the MS/MS pane's, when it holds some
  };
  // Shared by the worker and the queued call that shows the result, so it lives until the later of
  // the two is done with it.
  auto job = std::make_shared<Job>(Job{
      slots_, isotopes_, context_, prepared_, seniorFilter_->isChecked(), std::move(listed), {}});
  // An empty fragment list leaves the optional unset, so the hits are ranked without an MS/MS
  // score.
  if (msms_ && !msms_->Fragments().empty()) {
    job->fragments = HitFragments{msms_->Fragments(), msms_->Settings()};
  }
  // The copied context still points at the window's tables, which ShowHit overwrites. It is turned
  // to the job's copies here, after the job has reached its final place in memory; addresses taken
  // before that would not be valid.
  job->context.slotTable = &job->slotTable;
  job->context.isotopes = &job->isotopes;
  rankThread_ = std::thread([this, job] {
    const HitFragments* fragments = job->fragments ? &*job->fragments : nullptr;
    // rankStop_ is the one thing the worker shares with the window while it ranks; being atomic,
    // it can be set by the destructor during the run.
    auto result = std::make_shared<RankResult>(RankHits(job->listed, job->context, &job->measured,
                                                        job->seniorFilter, &rankStop_, fragments));
    // The window is on its way out when this happens, so nothing is posted to it and ranking_ is
    // left as it is.
    if (result->stopped) return;
    // Widgets may be used only in the window's thread, so the result is queued to run there rather
    // than shown from the worker.
    QMetaObject::invokeMethod(
        this,
        [this, result, job] {
          const HitFragments* f = job->fragments ? &*job->fragments : nullptr;
          ShowRanked(std::move(*result), RankNotes(result->leftOut, f), f != nullptr);
        },
        Qt::QueuedConnection);
  });
}

// Runs in the window's thread once a ranking is done, and frees the Rank button for the next one.
// The dialog is modeless and deletes itself when closed, so several rankings can stay open for
// comparison; as a child of this window it goes with it at the latest.
void IsotopeWindow::ShowRanked(RankResult result, std::vector<std::string> notes,
                               bool withFragments) {
  ranking_ = false;
  UpdateRankButton();
  auto* dialog = new PatternRankDialog(profile_, std::move(result.hits), std::move(notes), this,
                                       withFragments);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

}  // namespace quorva
