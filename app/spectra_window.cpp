/*
 * Reads a spectra file on a worker thread, lists its spectra in a sortable table, plots the
 * current one and hands a chosen m/z to the window's owner. The worker and the window meet in a
 * shared LoadState: the worker appends batches of rows under its mutex, and a timer in the window
 * moves them into the list, which the table model reads by reference. Selecting a row refreshes
 * the plot and the isotope envelope. Picking a precursor or a peak builds a SpectrumPick and
 * passes it to the callback given at construction. Rows must be in the list before the model
 * announces them, and a thread must have ended before it is deleted.
 */
#include "app/spectra_window.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "app/app_resources.h"
#include "chem/mass_error.h"
#include "engine/profile.h"
#include "engine/textconv.h"
#include "spectra/spectrum_reader.h"
#include "ui/single_byte.h"
#include "ui/ui_services.h"

namespace quorva {

// ---------------------------------------------------------------------------
// Hand-over helpers and recent files

std::optional<std::string> SuggestedIonType(Polarity polarity, int charge) {
  // A charge of 0 or below, which is what a pick without a stated charge carries, counts as 1.
  // Combinations outside the three below, such as negative with charge 2 or an unknown polarity,
  // give no suggestion.
  const int z = charge <= 0 ? 1 : charge;
  if (polarity == Polarity::Positive && z == 1) return "[M+H]+";
  if (polarity == Polarity::Positive && z == 2) return "[M+2H]2+";
  if (polarity == Polarity::Negative && z == 1) return "[M-H]-";
  return std::nullopt;
}

// Gives one line per peak, m/z then intensity, parted by a space: a peak at 195.08765 with
// intensity 1200 becomes "195.08765 1200.0". An empty pattern gives an empty text.
std::string MeasuredPatternText(const std::vector<Centroid>& pattern) {
  std::string text;
  for (const Centroid& peak : pattern) {
    text += FormatFixed(peak.mz, 5) + ' ' + FormatFixed(peak.intensity, 1) + '\n';
  }
  return text;
}

namespace {

// The stored keys count from 1 while the callers count from 0, so i = 0 is "Recent1".
std::string RecentKey(int i) {
  return "Recent" + std::to_string(i + 1);
}

}  // namespace

// Missing and empty entries are skipped, so the list closes up over gaps and can be shorter than
// kRecentSpectraFiles.
std::vector<std::string> LoadRecentSpectraFiles(const ProfileStore& profile) {
  std::vector<std::string> files;
  for (int i = 0; i < kRecentSpectraFiles; ++i) {
    std::string path = profile.GetString(kSectionSpectra, RecentKey(i), "");
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

// The path is taken out before it is put in front, so opening a listed file again moves it up and
// does not list it twice. Paths are compared as exact text. The resize drops the oldest entry once
// the list is over its limit.
void AddRecentSpectraFile(ProfileStore& profile, const std::string& path) {
  std::vector<std::string> files = LoadRecentSpectraFiles(profile);
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
  files.insert(files.begin(), path);
  files.resize(std::min<size_t>(files.size(), kRecentSpectraFiles));
  for (int i = 0; i < kRecentSpectraFiles; ++i) {
    const bool held = static_cast<size_t>(i) < files.size();
    // Keys past the end of the list are blanked if the profile already holds them, which clears
    // old entries; keys that do not exist yet are not created just to hold an empty text.
    if (held || profile.Contains(kSectionSpectra, RecentKey(i)))
      profile.WriteString(kSectionSpectra, RecentKey(i), held ? files[static_cast<size_t>(i)] : "");
  }
}

namespace {

// The polarity a spectrum says: the file's scan polarity, else an MGF's
// IONMODE, else the sign its ADDUCT ends with.
Polarity PolarityOf(const Spectrum& s) {
  if (s.polarity != Polarity::Unknown) return s.polarity;
  std::string mode;
  // Lower case lets "Positive", "POS" and "pos" all match the prefix tests below. The cast to
  // unsigned char is needed because tolower is undefined for negative char values.
  for (char c : s.ionMode) mode += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (mode.rfind("pos", 0) == 0 || mode == "+") return Polarity::Positive;
  if (mode.rfind("neg", 0) == 0 || mode == "-") return Polarity::Negative;
  if (!s.adduct.empty()) {
    if (s.adduct.back() == '+') return Polarity::Positive;
    if (s.adduct.back() == '-') return Polarity::Negative;
  }
  return Polarity::Unknown;
}

// Pattern peaks are looked for as the isotope score looks for its peaks.
constexpr double kPatternWindowPpm = kDefaultMassAccuracyPpm * kMatchWindowSd;

// Pairs the two arrays up to the shorter length, so a spectrum whose peaks were dropped gives an
// empty list.
std::vector<Centroid> Centroids(const std::vector<double>& mz,
                                const std::vector<double>& intensity) {
  std::vector<Centroid> out;
  out.reserve(mz.size());
  for (size_t i = 0; i < mz.size() && i < intensity.size(); ++i)
    out.push_back({mz[i], intensity[i]});
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The worker's read

struct SpectraWindow::LoadState {
  std::string path;  // in the file system's encoding
  // Set by the window and polled by the worker between spectra; the reader gets its address too,
  // so it can also cut off work inside a read.
  std::atomic<bool> stop{false};
  // Set by the worker as its last act, after the last rows are in pending; TakeRead relies on that
  // order to know that nothing more will come.
  std::atomic<bool> done{false};
  std::atomic<bool> opened{false};  // the reader opened the file
  // Counts spectra as they are read, including those still in the worker's batch, so it can run
  // ahead of the rows in the table.
  std::atomic<size_t> read{0};
  std::atomic<size_t> total{0};  // 0: not known before reading
  std::mutex mutex;              // guards the members below
  // The worker appends here and TakeRead swaps the whole vector out, so the lock is held just for
  // moves and not while the table is updated.
  std::vector<ListedSpectrum> pending;
  size_t faults = 0;
  std::string firstFault;
  std::optional<std::string> fatal;
  bool budgetReached = false;
  std::string format;
};

namespace {

// The worker thread's body. It touches the shared state and no widget, and holds the state by
// shared pointer, so it can finish after the window has turned to another file. Both ways out set
// done, without which the window would go on polling.
void ReadSpectra(const std::shared_ptr<SpectraWindow::LoadState>& state) {
  SpectrumReadError error;
  // Stop ends the read also while the file is opened (the first pass over
  // an mzML without an index reads it whole).
  std::unique_ptr<SpectrumReader> reader = SpectrumReader::Open(state->path, error, &state->stop);
  if (!reader) {
    std::lock_guard lock(state->mutex);
    // A failure to open that follows a Stop is what the user asked for, so it is not reported as
    // an error.
    if (!state->stop) state->fatal = error.Message();
    state->done = true;
    return;
  }
  state->opened = true;
  {
    std::lock_guard lock(state->mutex);
    state->format = FormatName(reader->Format());
  }
  state->total = reader->Count().value_or(0);
  size_t keptBytes = 0;
  bool budgetReached = false;
  // A copy of the latest MS1 scan, kept apart because the spectrum itself is moved into the list.
  // It lets precursor patterns be found even after the memory budget has begun to drop peaks.
  std::vector<double> ms1Mz, ms1Intensity;
  std::optional<size_t> ms1Index;
  std::vector<ListedSpectrum> batch;
  // Hands the batch over in one go, so the mutex is taken once per 256 spectra and not once per
  // spectrum. The budget flag travels with it under the same lock.
  auto flush = [&] {
    std::lock_guard lock(state->mutex);
    for (ListedSpectrum& s : batch) state->pending.push_back(std::move(s));
    state->budgetReached = budgetReached;
    batch.clear();
  };
  Spectrum spectrum;
  while (!state->stop) {
    error = SpectrumReadError{};
    const SpectrumReader::Status status = reader->Next(spectrum, error);
    if (status == SpectrumReader::Status::End) break;
    if (status == SpectrumReader::Status::Error) {
      if (state->stop) break;  // a read cut off by Stop is no fault of the file
      std::lock_guard lock(state->mutex);
      // A fatal error ends the read and keeps its message. Other errors are counted, the first
      // message is kept, and the loop goes on with the next spectrum; rows already read stay in
      // the list in both cases.
      if (error.fatal) {
        state->fatal = error.Message();
      } else if (state->faults++ == 0) {
        state->firstFault = error.Message();
      }
      if (error.fatal) break;
      continue;
    }
    ListedSpectrum listed;
    listed.peakCount = spectrum.mz.size();
    if (!spectrum.intensity.empty()) {
      const auto top = std::max_element(spectrum.intensity.begin(), spectrum.intensity.end());
      listed.basePeakMz = spectrum.mz[static_cast<size_t>(top - spectrum.intensity.begin())];
    }
    // Spectra of an unknown level, neither 1 nor 2 and up, fall through both branches: they do not
    // replace the remembered MS1 scan and get no pattern.
    if (spectrum.msLevel == 1) {
      ms1Mz = spectrum.mz;
      ms1Intensity = spectrum.intensity;
      ms1Index = spectrum.index;
    } else if (spectrum.msLevel >= 2) {
      // Recorded apart from the pattern so that ShowCurrent can tell "no MS1 scan before it" from
      // "a scan, but no peak at the precursor".
      listed.ms1Before = ms1Index.has_value();
      if (ms1Index && spectrum.precursorMz) {
        listed.pattern = FindPrecursorPattern(ms1Mz, ms1Intensity, *spectrum.precursorMz,
                                              spectrum.charge.value_or(1), kPatternWindowPpm);
      }
    }
    // Each peak costs two doubles, so a spectrum of 1000 peaks counts as 16000 bytes.
    const size_t bytes = listed.peakCount * 2 * sizeof(double);
    // Once one spectrum does not fit, the peaks of all later ones are dropped too, even of small
    // ones that would fit. The row stays useful: its peak count, base peak and pattern were worked
    // out above, before the arrays are emptied.
    if (budgetReached || keptBytes + bytes > kPeakMemoryBudget) {
      budgetReached = true;
      listed.peaksKept = false;
      spectrum.mz = {};
      spectrum.intensity = {};
    } else {
      keptBytes += bytes;
      // The budget counts elements, not capacity, so spare capacity left by reading is given back
      // before the arrays are kept.
      spectrum.mz.shrink_to_fit();
      spectrum.intensity.shrink_to_fit();
    }
    listed.spectrum = std::move(spectrum);
    // Starts the next read from empty fields; the moved-from object may still hold values of the
    // spectrum just stored.
    spectrum = Spectrum{};
    batch.push_back(std::move(listed));
    ++state->read;
    if (batch.size() >= 256) flush();
  }
  // The last, partly filled batch has to go out before done is set, or the window could finish the
  // read without those rows.
  flush();
  state->done = true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table's model: one row a spectrum, in file order; sorted by a proxy on
// Qt::UserRole (numbers; a missing value sorts first).

class SpectraWindow::Model : public QAbstractTableModel {
 public:
  // The order is that of kTitles in headerData; a new column needs a title there and a case in
  // both switches of data.
  enum Column { Index, Rt, Level, Precursor, Charge, Peaks, BasePeak, ColumnCount };

  // Keeps a reference to the window's own list, so that list must outlive the model's use of it
  // and change just in step with ShowAppended and Clear.
  explicit Model(const std::vector<ListedSpectrum>& rows, QObject* parent)
      : QAbstractTableModel(parent), rows_(rows) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : ColumnCount;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kTitles[] = {"Index",  "RT (min)", "MS level",     "Precursor m/z",
                                          "Charge", "Peaks",    "Base peak m/z"};
    return QString::fromLatin1(kTitles[section]);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= shown_) return {};
    const ListedSpectrum& row = rows_[static_cast<size_t>(index.row())];
    const Spectrum& s = row.spectrum;
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    // The proxy sorts by these raw numbers and not by the shown texts, so index 10 comes after 9.
    // The -1 for a missing value lies below any real one.
    if (role == Qt::UserRole) {
      switch (index.column()) {
        case Index:
          return static_cast<double>(s.index);
        case Rt:
          return s.rtSeconds.value_or(-1.0);
        case Level:
          return s.msLevel;
        case Precursor:
          return s.precursorMz.value_or(-1.0);
        case Charge:
          return s.charge.value_or(-1);
        case Peaks:
          return static_cast<double>(row.peakCount);
        case BasePeak:
          return row.basePeakMz.value_or(-1.0);
        default:
          return {};
      }
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      case Index:
        return QString::number(s.index);
      case Rt:
        // Stored in seconds, shown in minutes: 90 s reads "1.500".
        return s.rtSeconds ? FromBytes(FormatFixed(*s.rtSeconds / 60.0, 3)) : QString();
      case Level:
        return s.msLevel > 0 ? QString::number(s.msLevel) : QString();
      case Precursor:
        return s.precursorMz ? FromBytes(FormatFixed(*s.precursorMz, 5)) : QString();
      case Charge: {
        if (!s.charge) return QString();
        const Polarity p = PolarityOf(s);
        return QString::number(*s.charge) + (p == Polarity::Positive   ? QStringLiteral("+")
                                             : p == Polarity::Negative ? QStringLiteral("-")
                                                                       : QString());
      }
      case Peaks:
        return QString::number(row.peakCount);
      case BasePeak:
        return row.basePeakMz ? FromBytes(FormatFixed(*row.basePeakMz, 5)) : QString();
      default:
        return {};
    }
  }
  // The rows past those shown were appended to the list: show them.
  void ShowAppended() {
    // beginInsertRows takes the last row inclusively: with 256 rows shown and 300 in the list,
    // rows 256 to 299 are announced. shown_ is raised between the begin and end calls, as Qt's
    // model protocol asks.
    const int now = static_cast<int>(rows_.size());
    if (now <= shown_) return;
    beginInsertRows({}, shown_, now - 1);
    shown_ = now;
    endInsertRows();
  }
  // The caller empties the list through this function so that it happens inside the model reset;
  // otherwise the views could ask for rows that are gone.
  void Clear(const std::function<void()>& clear) {
    beginResetModel();
    clear();
    shown_ = 0;
    endResetModel();
  }

 private:
  const std::vector<ListedSpectrum>& rows_;
  // The number of rows the views have been told of. It lags behind rows_.size() while rows are
  // being appended, and rowCount must report this one.
  int shown_ = 0;
};

// ---------------------------------------------------------------------------
// The plot

namespace {

// A step of 1, 2 or 5 x 10^n giving at most `most` ticks across range.
double TickStep(double range, int most) {
  // Written as a negation so that a NaN range is caught as well as zero and below.
  if (!(range > 0.0)) return 1.0;
  // For a range of 500 and at most 6 ticks, raw is 83.3 and power is 10; 10, 20 and 50 are too
  // small, so the step is 100.
  const double raw = range / std::max(1, most);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

int TickDecimals(double step) {
  // A step of 0.05 has a logarithm of about -1.3, whose floor is -2, so two decimals; a step of 20
  // gives none. The small addend keeps a power of ten such as 0.001 from being rounded down to one
  // decimal too many.
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

const QColor kStickColor(20, 60, 160);
const QColor kPrecursorColor(210, 30, 30);

}  // namespace

SpectrumPlot::SpectrumPlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("spectrumPlot"));
  setMinimumSize(240, 140);
  setMouseTracking(false);
  setToolTip(
      QStringLiteral("Wheel: zoom the m/z axis. Drag: pan. Double-click: whole spectrum. "
                     "Click a peak: search its m/z."));
}

void SpectrumPlot::SetSpectrum(std::vector<double> mz, std::vector<double> intensity,
                               std::optional<double> precursorMz, const QString& note) {
  mz_ = std::move(mz);
  intensity_ = std::move(intensity);
  // Makes the two arrays equally long, so that an index found in mz_ can be used on intensity_
  // without a further check.
  intensity_.resize(mz_.size(), 0.0);
  precursor_ = precursorMz;
  note_ = note;
  // The ends are read from the first and last peak, so m/z must come in ascending order; the
  // binary searches in painting and hit testing rely on it too.
  double lo = mz_.empty() ? 0.0 : mz_.front();
  double hi = mz_.empty() ? 0.0 : mz_.back();
  if (precursor_) {
    lo = mz_.empty() ? *precursor_ : std::min(lo, *precursor_);
    hi = mz_.empty() ? *precursor_ : std::max(hi, *precursor_);
  }
  if (mz_.empty() && !precursor_) {
    lo = 0.0;
    hi = 1000.0;
  }
  // Five percent on either side, at least 1: peaks from 100 to 500 give a view of 80 to 520. The
  // minimum gives a single peak a range above zero, by which XOfMz divides.
  const double pad = std::max(1.0, (hi - lo) * 0.05);
  fullLow_ = std::max(0.0, lo - pad);
  fullHigh_ = hi + pad;
  ResetView();
}

void SpectrumPlot::ResetView() {
  low_ = fullLow_;
  high_ = fullHigh_;
  update();
}

// The margins follow the font, so tick labels and titles keep their room at other text sizes.
// Painting, hit testing and panning all take the area from here and so agree on it.
QRect SpectrumPlot::PlotArea() const {
  const QFontMetrics fm(font());
  const int left = fm.horizontalAdvance(QStringLiteral("100")) + fm.height() + 12;
  const int top = 2 * fm.height() + 8;  // a line for the precursor, one for peak labels
  const int bottom = 2 * fm.height() + 10;
  return QRect(left, top, std::max(10, width() - left - 12), std::max(10, height() - top - bottom));
}

// Linear from the view's range to pixels: with a view of 100 to 300 over 400 pixels starting at
// 50, m/z 150 lands at 150. MzOfX is the inverse. high_ must be greater than low_.
double SpectrumPlot::XOfMz(double mz) const {
  const QRect r = PlotArea();
  return r.left() + (mz - low_) / (high_ - low_) * r.width();
}

double SpectrumPlot::MzOfX(double x) const {
  const QRect r = PlotArea();
  return low_ + (x - r.left()) / std::max(1, r.width()) * (high_ - low_);
}

namespace {

// The highest intensity among the peaks in [low, high].
double TopInView(const std::vector<double>& mz, const std::vector<double>& intensity, double low,
                 double high) {
  // Stays 0 when no peak lies in the range, which the callers take as nothing to draw or hit.
  double top = 0.0;
  const auto from = std::lower_bound(mz.begin(), mz.end(), low);
  const auto to = std::upper_bound(mz.begin(), mz.end(), high);
  for (auto it = from; it != to; ++it)
    top = std::max(top, intensity[static_cast<size_t>(it - mz.begin())]);
  return top;
}

}  // namespace

// Finds the peak under the pointer: candidates are the sticks within 4 pixels sideways that reach
// up to the pointer, and the highest of them wins. The result is an index into the spectrum's peak
// arrays.
std::optional<size_t> SpectrumPlot::PeakAt(const QPoint& point) const {
  const QRect r = PlotArea();
  if (!r.adjusted(-4, -4, 4, 4).contains(point)) return std::nullopt;
  const double top = TopInView(mz_, intensity_, low_, high_);
  if (!(top > 0.0)) return std::nullopt;
  // Four pixels expressed in m/z: a view 200 wide on 400 pixels gives 2.0.
  const double slack = 4.0 * (high_ - low_) / std::max(1, r.width());
  const auto from =
      std::lower_bound(mz_.begin(), mz_.end(), std::max(low_, MzOfX(point.x()) - slack));
  const auto to =
      std::upper_bound(mz_.begin(), mz_.end(), std::min(high_, MzOfX(point.x()) + slack));
  std::optional<size_t> best;
  for (auto it = from; it != to; ++it) {
    const size_t i = static_cast<size_t>(it - mz_.begin());
    // Uses the same scale as paintEvent, so the test fits the stick on the screen. Pixel y grows
    // downwards; in an area 200 high, a peak at a quarter of the top has a stick of 50 pixels and
    // can be hit up to 56 above the axis.
    const double stickTop = r.bottom() - intensity_[i] / top * r.height();
    if (point.y() < stickTop - 6) continue;  // above the stick
    if (!best || intensity_[i] > intensity_[*best]) best = i;
  }
  return best;
}

void SpectrumPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  const QRect r = PlotArea();
  const QFontMetrics fm(font());
  painter.setPen(palette().text().color());
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.bottomLeft(), r.topLeft());

  // m/z ticks
  const double step = TickStep(high_ - low_, std::max(2, r.width() / 90));
  const int decimals = TickDecimals(step);
  // Starts at the first multiple of the step inside the view: from 83 with a step of 20 that is
  // 100. The small allowance at the end keeps a tick that falls on the upper edge despite rounding
  // in the repeated additions.
  for (double t = std::ceil(low_ / step) * step; t <= high_ + step * 1e-9; t += step) {
    const int x = static_cast<int>(std::lround(XOfMz(t)));
    painter.drawLine(x, r.bottom(), x, r.bottom() + 4);
    const QString label = FromBytes(FormatFixed(t, decimals));
    const int w = fm.horizontalAdvance(label);
    painter.drawText(x - w / 2, r.bottom() + 6 + fm.ascent(), label);
  }
  painter.drawText(QRect(r.left(), r.bottom() + 6 + fm.height(), r.width(), fm.height() + 2),
                   Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("m/z"));
  // relative intensity ticks
  for (int p = 0; p <= 100; p += 25) {
    const int y = r.bottom() - p * r.height() / 100;
    painter.drawLine(r.left() - 4, y, r.left(), y);
    const QString label = QString::number(p);
    painter.drawText(r.left() - 6 - fm.horizontalAdvance(label), y + fm.ascent() / 2 - 1, label);
  }
  // The axis title is drawn in a coordinate system turned by 90 degrees about the middle of the
  // axis; restoring the painter keeps the turn from affecting what follows.
  painter.save();
  painter.translate(fm.ascent() + 1, r.center().y());
  painter.rotate(-90);
  painter.drawText(QRect(-r.height() / 2, -fm.ascent(), r.height(), fm.height()), Qt::AlignCenter,
                   QStringLiteral("Relative intensity (%)"));
  painter.restore();

  // Keeps sticks and labels inside the plot when zoomed in, but leaves two text lines free above
  // it for the precursor label and the labels of the highest peaks.
  painter.setClipRect(r.adjusted(0, -2 * fm.height() - 6, 1, 1));
  if (precursor_ && *precursor_ >= low_ && *precursor_ <= high_) {
    const int x = static_cast<int>(std::lround(XOfMz(*precursor_)));
    painter.setPen(QPen(kPrecursorColor, 1, Qt::DashLine));
    painter.drawLine(x, r.top(), x, r.bottom());
    painter.setPen(kPrecursorColor);
    const QString label =
        QStringLiteral("precursor %1").arg(FromBytes(FormatFixed(*precursor_, 4)));
    const int w = fm.horizontalAdvance(label);
    painter.drawText(std::clamp(x - w / 2, r.left(), r.right() - w),
                     r.top() - 2 * fm.height() - 4 + fm.ascent(), label);
  }
  // Heights are relative to the highest peak in view, not in the spectrum, so zooming in on small
  // peaks makes them fill the plot.
  const double top = TopInView(mz_, intensity_, low_, high_);
  if (top > 0.0) {
    const auto from = std::lower_bound(mz_.begin(), mz_.end(), low_);
    const auto to = std::upper_bound(mz_.begin(), mz_.end(), high_);
    painter.setPen(QPen(kStickColor, 1));
    std::vector<size_t> shown;
    for (auto it = from; it != to; ++it) {
      const size_t i = static_cast<size_t>(it - mz_.begin());
      const int x = static_cast<int>(std::lround(XOfMz(mz_[i])));
      const int y = r.bottom() - static_cast<int>(std::lround(intensity_[i] / top * r.height()));
      painter.drawLine(x, r.bottom(), x, y);
      shown.push_back(i);
    }
    // The highest peaks in view get their m/z, where the labels do not overlap.
    std::sort(shown.begin(), shown.end(),
              [this](size_t a, size_t b) { return intensity_[a] > intensity_[b]; });
    std::vector<QRect> used;
    painter.setPen(palette().text().color());
    // The eight highest peaks are the candidates, highest first. One whose label would overlap an
    // earlier one is left without a label and no lower peak takes its place, so fewer than eight
    // may appear.
    for (size_t k = 0; k < shown.size() && k < 8; ++k) {
      const size_t i = shown[k];
      const QString label = FromBytes(FormatFixed(mz_[i], 4));
      const int x = static_cast<int>(std::lround(XOfMz(mz_[i])));
      const int y = r.bottom() - static_cast<int>(std::lround(intensity_[i] / top * r.height()));
      const int w = fm.horizontalAdvance(label);
      // The inner max guards the clamp: for a label wider than the plot the upper bound would fall
      // below the lower one, which std::clamp does not allow.
      QRect box(std::clamp(x - w / 2, r.left(), std::max(r.left(), r.right() - w)),
                y - fm.height() - 1, w, fm.height());
      if (std::any_of(used.begin(), used.end(), [&](const QRect& u) { return u.intersects(box); }))
        continue;
      used.push_back(box);
      painter.drawText(box, Qt::AlignCenter, label);
    }
  }
  painter.setClipping(false);
  if (!note_.isEmpty() || mz_.empty()) {
    painter.setPen(palette().placeholderText().color());
    painter.drawText(r, Qt::AlignCenter | Qt::TextWordWrap,
                     note_.isEmpty() ? QStringLiteral("No peaks") : note_);
  }
}

void SpectrumPlot::wheelEvent(QWheelEvent* event) {
  // A usual wheel notch is 120 units, so one notch forward narrows the range to 0.8 of itself and
  // one back widens it by 1.25. Purely sideways scrolling gives 0 and is ignored.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0.0) return;
  const double factor = std::pow(0.8, steps);
  const double center = std::clamp(MzOfX(event->position().x()), low_, high_);
  const double range = (high_ - low_) * factor;
  // Zooming out to the full width or beyond returns to the whole spectrum, which also undoes any
  // panning.
  if (range >= fullHigh_ - fullLow_) {
    ResetView();
  } else {
    const double newRange = std::max(range, 0.001);
    // Keeps the m/z under the pointer where it is: with a view of 100 to 300, the pointer at 200
    // and a new range of 160, the view becomes 120 to 280. The minimum range above keeps high_
    // greater than low_.
    low_ = center - (center - low_) / (high_ - low_) * newRange;
    high_ = low_ + newRange;
    update();
  }
  event->accept();
}

void SpectrumPlot::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressAt_ = event->position().toPoint();
  // The view at the press is kept because the whole drag is computed from it, so rounding does not
  // add up over many small moves.
  pressLow_ = low_;
  pressHigh_ = high_;
  dragged_ = false;
}

void SpectrumPlot::mouseMoveEvent(QMouseEvent* event) {
  if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return;
  const int dx = event->position().toPoint().x() - pressAt_->x();
  // A movement of under 4 pixels still counts as a click, so a slightly unsteady hand can pick a
  // peak. Once past that, the gesture stays a drag even if the pointer comes back.
  if (!dragged_ && std::abs(dx) < 4) return;
  dragged_ = true;
  // Dragging right uncovers lower m/z, hence the minus sign: 40 pixels on a plot 400 wide showing
  // a range of 200 shifts the view by -20.
  const double shift = -dx * (pressHigh_ - pressLow_) / std::max(1, PlotArea().width());
  low_ = pressLow_ + shift;
  high_ = pressHigh_ + shift;
  update();
}

void SpectrumPlot::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressAt_) return;
  const bool click = !dragged_;
  // Cleared before the signal goes out, so the gesture is over by the time its receivers run.
  pressAt_.reset();
  if (!click) return;
  if (const std::optional<size_t> peak = PeakAt(event->position().toPoint()))
    emit peakClicked(*peak);
}

// Qt delivers this in place of the second press, so pressAt_ stays empty and the release after it
// emits no second click. On a peak the view is left alone, since the first click has already
// picked that peak.
void SpectrumPlot::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !PeakAt(event->position().toPoint())) ResetView();
}

// ---------------------------------------------------------------------------
// The window

SpectraWindow::SpectraWindow(PickHandler onPick, QWidget* parent)
    : QWidget(parent, Qt::Window), onPick_(std::move(onPick)) {
  setObjectName(QStringLiteral("spectraWindow"));
  setWindowTitle(QStringLiteral("Spectra"));
  setWindowIcon(AppIcon());

  fileLabel_ = new QLabel(this);
  fileLabel_->setObjectName(QStringLiteral("fileLabel"));
  fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("readProgress"));
  progress_->hide();
  stop_ = new QPushButton(QStringLiteral("Stop"), this);
  stop_->setObjectName(QStringLiteral("stopButton"));
  stop_->hide();
  connect(stop_, &QPushButton::clicked, this, &SpectraWindow::StopReading);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("statusLabel"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  model_ = new Model(spectra_, this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  proxy_->setSortRole(Qt::UserRole);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("spectraTable"));
  table_->setModel(proxy_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  table_->setSortingEnabled(true);
  table_->sortByColumn(Model::Index, Qt::AscendingOrder);
  table_->setToolTip(
      QStringLiteral("Enter or a double-click on an MS2 spectrum: search its "
                     "precursor m/z with the precursor's MS1 pattern."));
  // Connected after setModel, because setting a model gives the view a new selection model and a
  // connection to the earlier one would be lost.
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &SpectraWindow::ShowCurrent);
  connect(table_, &QTableView::activated, this, [this] { PickCurrentPrecursor(); });

  plot_ = new SpectrumPlot(this);
  connect(plot_, &SpectrumPlot::peakClicked, this, &SpectraWindow::PickPeak);

  envelopeLabel_ = new QLabel(this);
  envelopeLabel_->setObjectName(QStringLiteral("envelopeLabel"));
  envelopeLabel_->setWordWrap(true);
  envelopeLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  envelope_ = new QTableWidget(0, 3, this);
  envelope_->setObjectName(QStringLiteral("envelopeTable"));
  envelope_->setHorizontalHeaderLabels(
      {QStringLiteral("m/z"), QStringLiteral("Intensity"), QStringLiteral("%")});
  envelope_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  envelope_->verticalHeader()->setVisible(false);
  envelope_->verticalHeader()->setDefaultSectionSize(envelope_->fontMetrics().height() + 4);
  envelope_->horizontalHeader()->setStretchLastSection(true);
  envelope_->setMinimumWidth(
      envelope_->fontMetrics().horizontalAdvance(QStringLiteral("0000.00000  000000000  100.0")) +
      40);
  search_ = new QPushButton(QStringLiteral("Search precursor"), this);
  search_->setObjectName(QStringLiteral("searchButton"));
  search_->setEnabled(false);
  search_->setToolTip(
      QStringLiteral("The precursor m/z into the main window's Mass field, its "
                     "MS1 pattern into the isotope window, and Calculate."));
  connect(search_, &QPushButton::clicked, this, [this] { PickCurrentPrecursor(); });

  auto* top = new QHBoxLayout;
  top->addWidget(fileLabel_, 1);
  top->addWidget(progress_);
  top->addWidget(stop_);

  auto* side = new QWidget(this);
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  sideLayout->addWidget(envelopeLabel_);
  sideLayout->addWidget(envelope_, 1);
  sideLayout->addWidget(search_);

  auto* lower = new QSplitter(Qt::Horizontal, this);
  lower->addWidget(plot_);
  lower->addWidget(side);
  lower->setStretchFactor(0, 1);
  lower->setStretchFactor(1, 0);
  lower->setCollapsible(0, false);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(table_);
  split->addWidget(lower);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(split, 1);
  layout->addWidget(status_);

  // The worker does not signal the window; this timer looks at the shared state ten times a second
  // while a read is under way.
  poll_ = new QTimer(this);
  poll_->setInterval(100);
  connect(poll_, &QTimer::timeout, this, &SpectraWindow::TakeRead);
  resize(860, 640);
  ShowCurrent();
}

// Closing has to wait for each worker, as a QThread must not be destroyed while it runs. The
// threads in stoppedThreads_ had their stop flag set in Open.
SpectraWindow::~SpectraWindow() {
  if (load_) load_->stop = true;
  if (thread_) {
    thread_->wait();
    delete thread_;
  }
  for (QThread* t : stoppedThreads_) {
    t->wait();
    delete t;
  }
}

// Can be called while another file is being read. The window then drops the old LoadState, so rows
// the old worker still delivers go to a state that TakeRead no longer looks at and cannot mix with
// the new file's.
void SpectraWindow::Open(const QString& path) {
  if (thread_) {
    // The old read ends on its own, soon; its thread is reaped when the
    // window closes.
    load_->stop = true;
    stoppedThreads_.push_back(thread_);
    thread_ = nullptr;
  }
  path_ = path;
  model_->Clear([this] { spectra_.clear(); });
  ShowCurrent();
  fileLabel_->setText(QDir::toNativeSeparators(path));
  setWindowTitle(QStringLiteral("Spectra - %1").arg(QFileInfo(path).fileName()));
  status_->setText(QStringLiteral("Reading..."));
  load_ = std::make_shared<LoadState>();
  load_->path = QFile::encodeName(path).toStdString();
  // A range of 0 to 0 makes the bar show activity without a percentage until TakeRead learns a
  // total.
  progress_->setRange(0, 0);
  progress_->setValue(0);
  progress_->show();
  stop_->show();
  stop_->setEnabled(true);
  // The worker gets its own share of the state and no pointer to the window, so replacing load_
  // later does not pull the state away from under it.
  std::shared_ptr<LoadState> state = load_;
  thread_ = QThread::create([state] { ReadSpectra(state); });
  thread_->start();
  poll_->start();
}

bool SpectraWindow::FileOpened() const {
  return load_ && load_->opened;
}

// Just a request: the rows read so far stay, and the read is closed by TakeRead once the worker
// has set done. The button stays disabled until the next Open.
void SpectraWindow::StopReading() {
  if (load_) load_->stop = true;
  stop_->setEnabled(false);
}

// With the worker ended, done is set and its last rows are pending, so the one call of TakeRead
// collects them and finishes the read without waiting for the timer.
void SpectraWindow::WaitForReadEnd() {
  if (thread_) thread_->wait();
  TakeRead();
}

void SpectraWindow::TakeRead() {
  if (!load_) return;
  const bool done = load_->done;  // read before the rows: all rows are pending then
  std::vector<ListedSpectrum> rows;
  {
    std::lock_guard lock(load_->mutex);
    rows.swap(load_->pending);
  }
  if (!rows.empty()) {
    // Columns are fitted to the first batch alone, so later batches do not undo widths the user
    // has set.
    const bool first = spectra_.empty();
    for (ListedSpectrum& row : rows) spectra_.push_back(std::move(row));
    model_->ShowAppended();
    if (first) table_->resizeColumnsToContents();
  }
  const size_t read = load_->read;
  const size_t total = load_->total;
  if (total > 0) {
    // The progress bar counts in int, so a larger total is capped before the conversion.
    progress_->setRange(0, static_cast<int>(std::min<size_t>(total, 1u << 30)));
    progress_->setValue(static_cast<int>(std::min(read, total)));
  }
  status_->setText(total > 0 ? QStringLiteral("Reading: %1 of %2 spectra").arg(read).arg(total)
                             : QStringLiteral("Reading: %1 spectra").arg(read));
  // thread_ is reset in FinishRead, so testing it keeps a read from being finished twice.
  if (done && thread_) FinishRead();
}

void SpectraWindow::FinishRead() {
  poll_->stop();
  // done is set just before the thread's function returns, so the thread may still be running
  // here; the wait is short but must come before the delete.
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  progress_->hide();
  stop_->hide();
  std::optional<std::string> fatal;
  QStringList notes;
  {
    std::lock_guard lock(load_->mutex);
    fatal = load_->fatal;
    const QString format = FromBytes(load_->format);
    notes << QStringLiteral("%1 spectra%2%3")
                 .arg(spectra_.size())
                 .arg(format.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(format))
                 .arg(load_->stop ? QStringLiteral(", stopped before the end of the file")
                                  : QString());
    if (load_->faults > 0) {
      notes << QStringLiteral("%1 could not be read, the first: %2")
                   .arg(load_->faults)
                   .arg(QString::fromLocal8Bit(load_->firstFault.c_str()));
    }
    if (load_->budgetReached) {
      // The shift by 20 bits turns the budget from bytes into units of 1048576 bytes.
      notes << QStringLiteral(
                   "the peaks of the later spectra are not kept (more than %1 MB of "
                   "peaks)")
                   .arg(kPeakMemoryBudget >> 20);
    }
    if (fatal) notes << QStringLiteral("the rest could not be read");
  }
  status_->setText(notes.join(QStringLiteral("; ")) + QLatin1Char('.'));
  // Shown after the lock is released and the thread, timer and status line are settled, so the
  // window is in its final state while the message is up.
  if (fatal) {
    Ui().ShowMessage(this, QStringLiteral("Spectra"),
                     QStringLiteral("The spectra file cannot be read.\n\n%1")
                         .arg(QString::fromLocal8Bit(fatal->c_str())),
                     MessageIcon::Warning);
  }
  // Picks the first row in the shown sort order, unless the user has already chosen one during the
  // read.
  if (!spectra_.empty() && !table_->currentIndex().isValid()) {
    table_->setCurrentIndex(proxy_->index(0, 0));
  }
  // Emitted however the read ended: at the end of the file, after Stop or on a fatal error.
  emit readEnded();
}

// The table's row is a position in the sorted view and has to be mapped back to one in spectra_.
// The pointer points into that vector, so it must not be kept across TakeRead, which may make it
// grow, or Open, which clears it.
const ListedSpectrum* SpectraWindow::Current() const {
  const QModelIndex index = table_->currentIndex();
  if (!index.isValid()) return nullptr;
  const int row = proxy_->mapToSource(index).row();
  if (row < 0 || static_cast<size_t>(row) >= spectra_.size()) return nullptr;
  return &spectra_[static_cast<size_t>(row)];
}

void SpectraWindow::ShowCurrent() {
  const ListedSpectrum* current = Current();
  // Emptied first, so that the early returns below leave no envelope of the previous spectrum
  // standing.
  envelope_->setRowCount(0);
  if (!current) {
    plot_->SetSpectrum({}, {}, std::nullopt, QStringLiteral("No spectrum selected"));
    envelopeLabel_->setText(QString());
    search_->setEnabled(false);
    return;
  }
  const Spectrum& s = current->spectrum;
  // Both are needed: an MS2 spectrum without a precursor m/z is shown like a full scan, with
  // nothing for the search button to take.
  const bool ms2 = s.msLevel >= 2 && s.precursorMz;
  plot_->SetSpectrum(s.mz, s.intensity, ms2 ? s.precursorMz : std::nullopt,
                     current->peaksKept ? QString()
                                        : QStringLiteral("Peaks not kept: the file's peaks "
                                                         "exceed the window's memory budget."));
  search_->setEnabled(ms2);
  if (!ms2) {
    envelopeLabel_->setText(
        QStringLiteral("Spectrum %1%2. Click a peak to search its m/z.")
            .arg(s.index)
            .arg(s.msLevel > 0 ? QStringLiteral(", MS%1").arg(s.msLevel) : QString()));
    return;
  }
  QString text = QStringLiteral("Precursor m/z %1").arg(FromBytes(FormatFixed(*s.precursorMz, 5)));
  if (!current->ms1Before) {
    text += QStringLiteral(": no MS1 scan before it, so no isotope envelope.");
  } else if (current->pattern.Empty()) {
    text += QStringLiteral(": no peak at it in the MS1 scan before it.");
  } else {
    text += QStringLiteral(", isotope envelope in the MS1 scan before it:");
    if (current->pattern.maybeNotMonoisotopic && current->pattern.lowerPeakMz) {
      text += QStringLiteral(
                  " (a peak at %1, one isotope step below, suggests the precursor "
                  "is not the monoisotopic peak)")
                  .arg(FromBytes(FormatFixed(*current->pattern.lowerPeakMz, 5)));
    }
  }
  envelopeLabel_->setText(text);
  const PrecursorPattern& p = current->pattern;
  // The last column is relative to the highest peak of the envelope: intensities 500 and 2000 read
  // 25.0 and 100.0.
  double top = 0.0;
  for (double v : p.intensity) top = std::max(top, v);
  envelope_->setRowCount(static_cast<int>(p.mz.size()));
  for (size_t i = 0; i < p.mz.size(); ++i) {
    const int row = static_cast<int>(i);
    const QString cells[] = {FromBytes(FormatFixed(p.mz[i], 5)),
                             FromBytes(FormatFixed(p.intensity[i], 0)),
                             FromBytes(FormatFixed(top > 0 ? p.intensity[i] / top * 100 : 0, 1))};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      envelope_->setItem(row, c, item);
    }
  }
  envelope_->resizeColumnsToContents();
}

// The argument is the spectrum's own index from the file, not a table row; spectra that could not
// be read leave gaps between the two. Setting the current row also refreshes the plot through
// currentRowChanged. False means that no spectrum with this index has arrived in the list.
bool SpectraWindow::SelectSpectrum(size_t index) {
  for (size_t row = 0; row < spectra_.size(); ++row) {
    if (spectra_[row].spectrum.index != index) continue;
    table_->setCurrentIndex(proxy_->mapFromSource(model_->index(static_cast<int>(row), 0)));
    table_->scrollTo(table_->currentIndex());
    return true;
  }
  return false;
}

// Serves the button as well as Enter and double-click in the table, so it repeats the check behind
// the button's enabled state: the table can be activated on a full scan too.
bool SpectraWindow::PickCurrentPrecursor() {
  const ListedSpectrum* current = Current();
  if (!current || current->spectrum.msLevel < 2 || !current->spectrum.precursorMz) return false;
  const Spectrum& s = current->spectrum;
  SpectrumPick pick;
  pick.mz = *s.precursorMz;
  pick.polarity = PolarityOf(s);
  // 0 stands for a charge the file does not state; SuggestedIonType treats it as 1.
  pick.charge = s.charge.value_or(0);
  pick.precursor = true;
  pick.spectrumIndex = s.index;
  pick.pattern = Centroids(current->pattern.mz, current->pattern.intensity);
  // Empty when the spectrum's peaks were dropped for the memory budget; the precursor and its
  // pattern are still handed over.
  pick.fragments = Centroids(s.mz, s.intensity);
  if (onPick_) onPick_(pick);
  return true;
}

// The plot was given this spectrum's arrays in the same order, so its peak index fits here; the
// bounds check covers a selection that has no such peak.
void SpectraWindow::PickPeak(size_t peak) {
  const ListedSpectrum* current = Current();
  if (!current || peak >= current->spectrum.mz.size()) return;
  const Spectrum& s = current->spectrum;
  SpectrumPick pick;
  pick.mz = s.mz[peak];
  pick.polarity = PolarityOf(s);
  pick.spectrumIndex = s.index;
  // Peaks of an MS2 spectrum are handed over as fragments, without an isotope pattern. For other
  // levels the pattern is searched in the same spectrum, with charge 1 assumed, since a clicked
  // peak comes without a charge.
  if (s.msLevel >= 2) {
    pick.fragments = Centroids(s.mz, s.intensity);
  } else {
    // In a full scan the peak's own isotopes are there beside it.
    const PrecursorPattern p =
        FindPrecursorPattern(s.mz, s.intensity, pick.mz, 1, kPatternWindowPpm);
    pick.pattern = Centroids(p.mz, p.intensity);
  }
  if (onPick_) onPick_(pick);
}

}  // namespace quorva
