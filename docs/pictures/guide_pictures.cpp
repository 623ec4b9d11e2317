// guide_pictures OUTPUT_FOLDER: the user guide's pictures, taken of the program's own
// windows with fixed inputs, and its plots, drawn from the program's own computations.
//
// Run by the docs build with QT_QPA_PLATFORM=offscreen in a folder that holds
// elements.txt and ions.txt (the shipped ones), so that a picture never shows another
// program than the one built beside it. Each window is grabbed with QWidget::grab into
// a PNG. A message box the program would show, or a picture that stays empty, fails the
// run: the guide is then not built.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/batch_window.h"
#include "app/isotope_window.h"
#include "app/msms_window.h"
#include "app/pattern_rank_dialog.h"
#include "app/quorva_dlg.h"
#include "app/spectra_window.h"
#include "chem/composition.h"
#include "chem/isotope_pattern.h"
#include "chem/pattern_score.h"
#include "elements/element_loader.h"
#include "elements/element_table_dialog.h"
#include "engine/profile.h"
#include "engine/slots.h"
#include "listctrl/list_ctrl.h"
#include "printing/print_setup_dialog.h"
#include "ui/ui_services.h"

namespace quorva {
namespace {

bool failed = false;

void Fail(const std::string& what) {
  std::fprintf(stderr, "guide_pictures: %s\n", what.c_str());
  failed = true;
}

// No dialog may wait for a user here: every modal service fails the run instead.
class NoUserUi : public UiServices {
 public:
  std::optional<QString> GetSaveFileName(QWidget*, const FileDialogRequest&) override {
    Fail("a file dialog was asked for");
    return std::nullopt;
  }
  std::optional<QString> GetOpenFileName(QWidget*, const FileDialogRequest&) override {
    Fail("a file dialog was asked for");
    return std::nullopt;
  }
  void ShowMessage(QWidget*, const QString& caption, const QString& text, MessageIcon) override {
    Fail("message " + caption.toStdString() + ": " + text.toStdString());
  }
  std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return std::nullopt; }
  bool ChoosePrinter(QWidget*, QPrinter&) override { return false; }
  bool SetClipboardText(const QString&) override { return true; }
};

// A picture shows nothing when nearly all of it has its corner's colour: an empty
// window, or a plot without its curves, has less than 1 % of anything else.
bool Blank(const QImage& image) {
  if (image.isNull() || image.width() < 50 || image.height() < 50) return true;
  const QRgb corner = image.pixel(0, 0);
  int64_t other = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) other += image.pixel(x, y) != corner;
  }
  return other * 100 < int64_t{image.width()} * image.height();
}

void Save(const QImage& image, const QString& folder, const char* name) {
  const QString path = folder + QLatin1Char('/') + QLatin1String(name);
  if (Blank(image)) Fail(std::string(name) + " is blank");
  if (!image.save(path, "PNG")) Fail("cannot write " + path.toStdString());
}

void Grab(QWidget* widget, const QString& folder, const char* name) {
  if (!widget) {
    Fail(std::string("no window for ") + name);
    return;
  }
  widget->show();
  QApplication::processEvents();
  Save(widget->grab().toImage(), folder, name);
}

template <class T>
T* Child(QObject* parent, const char* name) {
  T* child = parent ? parent->findChild<T*>(QLatin1String(name)) : nullptr;
  if (!child) Fail(std::string("no control ") + name);
  return child;
}

void SetText(QObject* parent, const char* name, const char* text) {
  if (auto* edit = Child<QLineEdit>(parent, name)) edit->setText(QLatin1String(text));
}

void Calculate(CQuorvaDlg& dlg) {
  dlg.OnCalculate();
  dlg.WaitForSearchEnd();
  QApplication::processEvents();
}

IsotopeWindow* OpenHit(CQuorvaDlg& dlg, const std::string& formula) {
  MyListCtrl* list = dlg.ResultList();
  for (int row = 0; row < list->RowCount(); ++row) {
    if (list->CellText(row, 0) != formula) continue;
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    return dlg.IsotopeView();
  }
  Fail("no hit " + formula);
  return nullptr;
}

template <class Ready>
bool WaitFor(Ready ready) {
  for (int i = 0; i < 3000 && !ready(); ++i) QTest::qWait(10);
  return ready();
}

// The plots share a frame: axes, ticks and labels in a rectangle.
struct Axes {
  QRectF area;
  double x0, x1, y0, y1;
  QPointF Map(double x, double y) const {
    return {area.left() + (x - x0) / (x1 - x0) * area.width(),
            area.bottom() - (y - y0) / (y1 - y0) * area.height()};
  }
  void Draw(QPainter& p, const QString& xLabel, const QString& yLabel, double xStep, double yStep,
            int xDecimals) const {
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(area.bottomLeft(), area.bottomRight());
    p.drawLine(area.bottomLeft(), area.topLeft());
    const QFontMetrics fm = p.fontMetrics();
    for (double x = std::ceil(x0 / xStep) * xStep; x <= x1 + 1e-9; x += xStep) {
      const QPointF at = Map(x, y0);
      p.drawLine(at, at + QPointF(0, 4));
      const QString text = QString::number(x, 'f', xDecimals);
      p.drawText(QPointF(at.x() - fm.horizontalAdvance(text) / 2.0, at.y() + 4 + fm.ascent()),
                 text);
    }
    for (double y = std::ceil(y0 / yStep) * yStep; y <= y1 + 1e-9; y += yStep) {
      const QPointF at = Map(x0, y);
      p.drawLine(at, at - QPointF(4, 0));
      const QString text = QString::number(y, 'f', 0);
      p.drawText(QPointF(at.x() - 6 - fm.horizontalAdvance(text), at.y() + fm.ascent() / 2.5),
                 text);
    }
    p.drawText(QRectF(area.left(), area.bottom() + 6 + fm.height(), area.width(), fm.height()),
               Qt::AlignHCenter, xLabel);
    p.save();
    p.translate(area.left() - 44, area.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-area.height() / 2, -fm.height(), area.height(), fm.height()),
               Qt::AlignHCenter, yLabel);
    p.restore();
  }
};

QImage Canvas(int width, int height, QPainter& painter) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  painter.begin(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  return image;
}

// The M+1 peak of C7H8NO2+ at two resolving powers: the summed Gaussian profile of
// the fine structure (each peak of FWHM m/R), and the centroids the program lists.
QImage ResolutionPlot(const IsotopeTable& isotopes, const ElementSlotTable& slotTable) {
  const std::optional<Composition> composition = ParseHitFormula("C7H8NO2", slotTable);
  if (!composition) {
    Fail("C7H8NO2 is not a formula of the slots");
    return {};
  }
  // The fine structure: the centroids at a resolving power no instrument has.
  const IsotopePattern fine = ComputeIsotopePattern(isotopes, *composition, 1, 1e9);
  QPainter p;
  QImage image = Canvas(720, 520, p);
  const double lo = 139.040, hi = 139.075;
  const double powers[] = {10000, 100000};
  for (int panel = 0; panel < 2; ++panel) {
    const double power = powers[panel];
    const IsotopePattern shown = ComputeIsotopePattern(isotopes, *composition, 1, power);
    double top = 0;
    for (const Centroid& c : shown.centroids) {
      if (c.mz > lo && c.mz < hi) top = std::max(top, c.intensity);
    }
    const Axes axes{QRectF(70, 40 + panel * 245, 620, 170), lo, hi, 0, std::ceil(top * 1.15)};
    axes.Draw(p, QStringLiteral("m/z"), QStringLiteral("intensity (M = 100)"), 0.005,
              std::max(1.0, std::round(top / 4)), 3);
    p.drawText(QPointF(axes.area.left() + 8, axes.area.top() - 10),
               QStringLiteral("C7H8NO2+, the M+1 peak at resolving power %1")
                   .arg(QString::number(power, 'f', 0)));
    // The profile: each fine-structure peak a Gaussian of FWHM m/R, its area its
    // probability, scaled so that a lone peak's apex is its intensity.
    QPainterPath profile;
    for (int i = 0; i <= 600; ++i) {
      const double x = lo + (hi - lo) * i / 600.0;
      double y = 0;
      for (const Centroid& f : fine.centroids) {
        const double sigma = f.mz / power / 2.3548200450309493;
        y += f.intensity * std::exp(-0.5 * std::pow((x - f.mz) / sigma, 2));
      }
      const QPointF at = axes.Map(x, std::min(y, axes.y1));
      if (i == 0) {
        profile.moveTo(at);
      } else {
        profile.lineTo(at);
      }
    }
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.2));
    p.drawPath(profile);
    p.setPen(QPen(QColor(0x20, 0x50, 0xc0), 2.5));
    for (const Centroid& c : shown.centroids) {
      if (c.mz <= lo || c.mz >= hi) continue;
      p.drawLine(axes.Map(c.mz, 0), axes.Map(c.mz, c.intensity));
    }
  }
  p.setPen(Qt::black);
  p.drawText(QPointF(70, 512),
             QStringLiteral("grey: the profile of the fine structure; blue: the centroids the "
                            "isotope window lists"));
  p.end();
  return image;
}

// The score of a hit by its mass alone, against its deviation in ppm, for two mass
// accuracies; the shares of two hits 1 and 4 ppm off.
QImage ScorePlot() {
  QPainter p;
  QImage image = Canvas(720, 360, p);
  const Axes axes{QRectF(80, 40, 600, 260), -10, 10, -14, 0};
  axes.Draw(p, QStringLiteral("deviation (ppm)"), QStringLiteral("score"), 2, 2, 0);
  p.drawText(QPointF(axes.area.left() + 8, 24),
             QStringLiteral("The score of a hit by its mass alone"));
  const struct {
    double accuracy;
    QColor colour;
  } curves[] = {{2.0, QColor(0x20, 0x50, 0xc0)}, {5.0, QColor(0xc0, 0x40, 0x20)}};
  int legend = 0;
  for (const auto& curve : curves) {
    ScoreSettings settings;
    settings.massAccuracyPpm = curve.accuracy;
    QPainterPath path;
    bool started = false;
    for (int i = 0; i <= 400; ++i) {
      const double ppm = -10 + 20.0 * i / 400;
      const double score = MassOnlyScore(ppm, settings).Total();
      if (score < axes.y0) {
        started = false;
        continue;
      }
      const QPointF at = axes.Map(ppm, score);
      if (started) {
        path.lineTo(at);
      } else {
        path.moveTo(at);
        started = true;
      }
    }
    p.setPen(QPen(curve.colour, 2));
    p.drawPath(path);
    const QPointF key(axes.area.right() - 200, axes.area.bottom() - 40 + 18 * legend++);
    p.drawLine(key, key + QPointF(24, 0));
    p.setPen(Qt::black);
    p.drawText(key + QPointF(30, 4),
               QStringLiteral("mass accuracy %1 ppm").arg(QString::number(curve.accuracy, 'f', 0)));
  }
  p.end();
  return image;
}

int Run(const QString& folder) {
  NoUserUi ui;
  SetUiServices(&ui);
  if (QFontDatabase::families().isEmpty()) Fail("no fonts: install fonts-dejavu-core");
  // The folder holds this run's pictures only: one the guide no longer shows goes.
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);

  MemoryProfileStore profile;
  ElementSlotTable table = BuiltInSlotTable();
  const std::optional<std::vector<ElementRecord>> records = LoadElementRecords();
  if (!records) {
    Fail("no elements.txt in the working folder");
    return 1;
  }
  {
    CQuorvaDlg dlg(profile, table);
    dlg.move(0, 0);
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) Fail("the main window did not show");

    // The first search: the window's defaults.
    Calculate(dlg);
    if (auto* calculate = Child<QPushButton>(&dlg, "calculateButton")) calculate->setFocus();
    Grab(&dlg, folder, "main-window.png");

    // An ion of charge +1, its isotope window with a measured pattern, and Rank.
    SetText(&dlg, "massEdit", "138.0550");
    SetText(&dlg, "chargeEdit", "1");
    Calculate(dlg);
    IsotopeWindow* iso = OpenHit(dlg, "C7H8NO2");
    if (iso) {
      iso->SetMeasuredText(QStringLiteral("138.0550 100\n139.0584 7.7\n140.0592 0.5\n"));
      Grab(iso, folder, "isotope-window.png");
      if (auto* rank = Child<QPushButton>(iso, "rankButton")) {
        rank->click();
        PatternRankDialog* ranked = nullptr;
        WaitFor([&] {
          ranked = iso->findChild<PatternRankDialog*>(QStringLiteral("patternRankDialog"));
          return ranked != nullptr && !iso->Ranking();
        });
        Grab(ranked, folder, "rank.png");
        if (ranked) ranked->close();
      }
      iso->close();
    }

    // Ion types and ppm: the molecules behind [M+H]+ and [M+Na]+ of one m/z.
    SetText(&dlg, "massEdit", "195.0877");
    SetText(&dlg, "chargeEdit", "0");
    SetText(&dlg, "ionTypesEdit", "[M+H]+,[M+Na]+");
    if (auto* unit = Child<QComboBox>(&dlg, "toleranceUnitBox")) unit->setCurrentIndex(1);
    SetText(&dlg, "toleranceEdit", "5");
    Calculate(dlg);
    Grab(&dlg, folder, "ion-types.png");

    // A batch of a few masses with the main window's ion types and ppm: one line names
    // its own ion type, one is refused, and the results gain the Ion column.
    SetText(&dlg, "ionTypesEdit", "[M+H]+, [M+Na]+");
    SetText(&dlg, "massEdit", "138.0552");
    if (auto* batchAction = Child<QAction>(&dlg, "batchAction")) batchAction->trigger();
    BatchWindow* batch = dlg.Batch();
    if (batch) {
      if (auto* list = Child<QPlainTextEdit>(batch, "listEdit")) {
        list->setPlainText(
            QStringLiteral("id\tmz\tion\ncaffeine\t195.0877\t\ntyrosine\t182.0812\t[M+H]+\n"
                           "nicotinamide\t123.0553\t\nwrong\t12,5\t\nunknown\t256.1\t\n"));
      }
      if (auto* run = Child<QPushButton>(batch, "runButton")) run->click();
      if (!batch->WaitForRun(60000)) Fail("the batch did not end");
      QApplication::processEvents();
      Grab(batch, folder, "batch-window.png");
      // The dialog fits its columns as far as the screen allows; the offscreen screen is
      // narrower than a desktop's, so it is widened as a user would.
      if (BatchResultsDialog* results = batch->ResultsDialog()) results->resize(900, 400);
      Grab(batch->ResultsDialog(), folder, "batch-results.png");
    }
  }

  // The element table, as an element button opens it.
  {
    ELEMENT_DISPLAY elements(profile);
    elements.resize(640, 480);
    Grab(&elements, folder, "element-table.png");
  }

  // The print layout dialog, as "Print setup" opens it.
  {
    PrintList_Setup setup(nullptr, profile);
    Grab(&setup, folder, "print-layout.png");
  }

  {
    // The spectra window on a small LC-MS/MS file of the tests, an MS2
    // spectrum with its precursor's MS1 envelope chosen.
    CQuorvaDlg dlg(profile, table);
    dlg.OpenSpectraFile(QString::fromUtf8(QUORVA_GUIDE_SPECTRA_FILE));
    SpectraWindow* spectra = dlg.SpectraView();
    if (spectra) {
      spectra->WaitForReadEnd();
      std::optional<size_t> chosen;
      for (const ListedSpectrum& s : spectra->Spectra()) {
        if (s.spectrum.msLevel == 2 && !chosen) chosen = s.spectrum.index;
        if (s.spectrum.msLevel == 2 && s.pattern.mz.size() >= 3 && s.peakCount >= 10) {
          chosen = s.spectrum.index;
          break;
        }
      }
      if (!chosen || !spectra->SelectSpectrum(*chosen)) Fail("no MS2 spectrum to show");
      spectra->resize(880, 620);
      Grab(spectra, folder, "spectra-window.png");
    }
  }

  {
    // The MS/MS pane: a fragment spectrum of 9-methylguanine's [M+H]+ (MassBank
    // record MSBNK-BAFG-CSL23111011681, BAFG, dl-de/by-2-0) annotated for its
    // formula C6H7N5O, and Rank with it.
    MemoryProfileStore msmsProfile;
    ElementSlotTable msmsTable = BuiltInSlotTable();
    CQuorvaDlg dlg(msmsProfile, msmsTable);
    dlg.show();
    SetText(&dlg, "massEdit", "166.07147");
    SetText(&dlg, "ionTypesEdit", "[M+H]+");
    Calculate(dlg);
    IsotopeWindow* iso = OpenHit(dlg, "C6H7N5O");
    if (iso) {
      iso->SetFragmentsText(QStringLiteral(
          "42.0344 0.9\n80.0235 0.5\n96.0566 1.1\n97.0410 0.7\n121.0504 1.5\n"
          "123.0677 1.6\n124.0503 13.1\n148.0630 1.7\n149.0460 23.5\n166.0724 7.5\n"));
      if (MsmsWindow* pane = iso->MsmsView()) {
        pane->resize(980, 600);
        Grab(pane, folder, "msms-pane.png");
      }
      if (auto* rank = Child<QPushButton>(iso, "rankButton")) {
        rank->click();
        PatternRankDialog* ranked = nullptr;
        WaitFor([&] {
          ranked = iso->findChild<PatternRankDialog*>(QStringLiteral("patternRankDialog"));
          return ranked != nullptr && !iso->Ranking();
        });
        Grab(ranked, folder, "rank-msms.png");
      }
    }
  }

  const IsotopeTable isotopes(*records);
  Save(ResolutionPlot(isotopes, table), folder, "resolving-power.png");
  Save(ScorePlot(), folder, "score-against-ppm.png");
  SetUiServices(nullptr);
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace quorva

// guide_pictures --check PNG...: each picture can be read and is not blank (the guide's test).
int CheckPictures(int count, char** paths) {
  int bad = 0;
  for (int i = 0; i < count; ++i) {
    const QImage image(QString::fromLocal8Bit(paths[i]));
    if (image.isNull() || quorva::Blank(image)) {
      std::fprintf(stderr, "%s: %s\n", paths[i], image.isNull() ? "not a picture" : "blank");
      ++bad;
    }
  }
  return bad ? 1 : 0;
}

// The offscreen platform says of each window what it cannot do for it, and a build machine
// has no session's runtime folder; the rest is news.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QLatin1String("This plugin does not support")) ||
      text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

int main(int argc, char** argv) {
  qInstallMessageHandler(QuietOffscreen);
  QApplication app(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "--check") return CheckPictures(argc - 2, argv + 2);
  if (argc != 2) {
    std::fprintf(stderr, "usage: guide_pictures OUTPUT_FOLDER | --check PNG...\n");
    return 2;
  }
  // The same look on every machine: Qt's own style and the DejaVu fonts.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  return quorva::Run(QString::fromLocal8Bit(argv[1]));
}
