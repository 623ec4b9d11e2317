/*
 * Edits the print layout and shows a live sample of it. The constructor loads flags and fonts from
 * the profile into members, which the boxes and the sample then reflect. Font choices and clicks
 * on the boxes that affect the sample change a member and call update(), which leads to
 * paintEvent; the remaining boxes are read when OK is pressed. Closing goes through done(), which
 * writes the flags back to the profile on OK and Cancel alike. Fonts keep two sizes: a height in
 * pixels for the sample and whole points for the engine.
 */
#include "printing/print_setup_dialog.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/profile.h"
#include "printing/layout/print_sample.h"
#include "printing/print_settings.h"
#include "printing/print_surface_qt.h"
#include "ui/dialog_units.h"
#include "ui/ui_services.h"

namespace quorva {

namespace {

// Face names of the dialog's fonts hold at most 31 characters.
constexpr int kFaceMax = 31;
// The sample grows by this much on each side for landscape.
constexpr int kLandscapeGrow = 10;

// Control ids of the dialog template.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdSample = 1074;
constexpr int kIdTruncate = 1087;
constexpr int kIdPrintHeader = 1088;
constexpr int kIdResize = 1089;
constexpr int kIdLineSeparators = 1090;
constexpr int kIdColumnSeparators = 1091;
constexpr int kIdLandscape = 1092;
constexpr int kIdFooterFont = 1093;
constexpr int kIdHeaderFont = 1094;
constexpr int kIdPrintFooter = 1095;
constexpr int kIdHeaderShading = 1096;
constexpr int kIdFooterShading = 1097;
constexpr int kIdListFont = 1098;

// Places a control at its template rectangle, widened if the desktop's font
// would cut its text (the template was measured for a narrower font).
void SetGeometryShowingText(QWidget* control, QRect rect) {
  rect.setWidth(std::max(rect.width(), control->sizeHint().width()));
  control->setGeometry(rect);
}

// Used for both directions of the pixel and point conversions, so that they agree; 96 stands in
// when there is no screen.
double ScreenDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchY() : 96.0;
}

// The profile keys of one font slot, with the point size used when its key is missing.
struct FontKeys {
  const char* face;
  const char* height;
  const char* pointSize;
  int defaultSize;
};

constexpr FontKeys kHeaderKeys{kKeyHeaderFace, kKeyHeaderHeight, kKeyHeaderPointSize, 12};
constexpr FontKeys kFooterKeys{kKeyFooterFace, kKeyFooterHeight, kKeyFooterPointSize, 10};
constexpr FontKeys kListKeys{kKeyListFace, kKeyListHeight, kKeyListPointSize, 10};
// A stored height missing from the profile reads as this cell height.
constexpr int kDefaultSampleHeight = 12;

}  // namespace

// The sign of height picks its meaning: -16 gives a font of 16 pixels, while 12 is a cell height
// that FontForCellHeight turns into a pixel size. Zero leaves the system font's own size. Starting
// from the system font keeps its other attributes, such as weight.
QFont SampleFontFromHeight(const QString& face, int height) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setFamily(face);
  if (height < 0) {
    font.setPixelSize(-height);
  } else if (height > 0) {
    font.setPixelSize(FontForCellHeight(face, height, nullptr).pixelSize());
  }
  return font;
}

// Gives the negative form that SampleFontFromHeight reads back as a pixel size. A font set in
// points reports pixelSize() -1 and is converted: 12 points at 96 dpi give 12 * 96 / 72 = 16, so
// -16.
int LogFontHeightOf(const QFont& font) {
  if (font.pixelSize() > 0) return -font.pixelSize();
  return -static_cast<int>(std::lround(font.pointSizeF() * ScreenDpi() / 72.0));
}

// Counts in tenths of a point and then drops the fraction, so 10.5 points become 105 tenths and
// then 10. The result is 0 when the font has neither size.
int WholePointsOf(const QFont& font) {
  int tenths = 0;
  if (font.pointSizeF() > 0) {
    // The small addend keeps a product that lands just under a whole number from losing a tenth.
    tenths = static_cast<int>(font.pointSizeF() * 10.0 + 1e-6);
  } else if (font.pixelSize() > 0) {
    tenths = static_cast<int>(std::lround(font.pixelSize() * 720.0 / ScreenDpi()));
  }
  return tenths / 10;
}

// The order matters: flags are loaded before DoDataExchange shows them, and BuildControls must
// have made the boxes and the sample frame that the two later calls set or read.
PrintList_Setup::PrintList_Setup(QWidget* parent, ProfileStore& profile)
    : QDialog(parent), profile_(profile) {
  const std::string section = kSectionPrint;
  m_bColumnSeparators = profile_.GetInt(section, kKeyColumnSeparators, 1);
  m_bLineSeparators = profile_.GetInt(section, kKeyLineSeparators, 1);
  m_bPrintHeader = profile_.GetInt(section, kKeyPrintHeader, 1);
  m_bLandscape = profile_.GetInt(section, kKeyLandscape, 1);
  m_bResizeColumns = profile_.GetInt(section, kKeyResizeColumns, 1);
  m_bTruncateColumns = profile_.GetInt(section, kKeyTruncateColumns, 1);
  m_bPrintFooter = profile_.GetInt(section, kKeyPrintFooter, 1);
  m_bFooterShading = profile_.GetInt(section, kKeyFooterShading, 0);
  m_bHeaderShading = profile_.GetInt(section, kKeyHeaderShading, 0);

  BuildControls();
  DoDataExchange(false);
  OnInitDialog();
}

PrintList_Setup::~PrintList_Setup() = default;

void PrintList_Setup::BuildControls() {
  setWindowTitle(QStringLiteral("Dialog"));
  // CustomizeWindowHint drops the default title bar hints, so only those named here are asked for.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const DialogUnits du(font());
  setFixedSize(du.X(275), du.Y(196));

  auto addButton = [&](int id, const char* text, const char* name, QRect rect) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(name));
    SetGeometryShowingText(button, rect);
    controls_[id] = button;
    return button;
  };
  // A null flag leaves the box unconnected here; DoDataExchange(true) reads its state on OK.
  auto addCheck = [&](int id, const char* text, const char* name, int y, int width, int* flag) {
    auto* box = new QCheckBox(QString::fromLatin1(text), this);
    box->setObjectName(QString::fromLatin1(name));
    SetGeometryShowingText(box, du.Rect(167, y, width, 11));
    controls_[id] = box;
    // These boxes change their setting at once, so that the sample follows.
    if (flag) connect(box, &QCheckBox::clicked, this, [this, flag] { OnToggle(*flag); });
    return box;
  };

  QPushButton* ok = addButton(kIdOk, "OK", "okButton", du.Rect(208, 7, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  QPushButton* cancel = addButton(kIdCancel, "Cancel", "cancelButton", du.Rect(208, 24, 50, 14));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(addButton(kIdHeaderFont, "Header Font", "headerFontButton", du.Rect(62, 7, 49, 17)),
          &QPushButton::clicked, this, [this] { OnChooseFont(FontSlot::Header); });
  connect(addButton(kIdFooterFont, "Footer Font", "footerFontButton", du.Rect(33, 162, 48, 17)),
          &QPushButton::clicked, this, [this] { OnChooseFont(FontSlot::Footer); });
  connect(addButton(kIdListFont, "List Font", "listFontButton", du.Rect(111, 162, 42, 17)),
          &QPushButton::clicked, this, [this] { OnChooseFont(FontSlot::List); });

  addCheck(kIdPrintHeader, "Print Header", "printHeaderCheck", 50, 58, &m_bPrintHeader);
  addCheck(kIdPrintFooter, "Print Footer", "printFooterCheck", 63, 63, &m_bPrintFooter);
  addCheck(kIdColumnSeparators, "Print column seperator", "columnSeparatorCheck", 79, 87,
           &m_bColumnSeparators);
  addCheck(kIdLineSeparators, "Print line seperator", "lineSeparatorCheck", 93, 74,
           &m_bLineSeparators);
  addCheck(kIdResize, "Resize columns", "resizeColumnsCheck", 106, 68, nullptr);
  addCheck(kIdTruncate, "Truncate Columns", "truncateColumnsCheck", 119, 87, nullptr);
  QCheckBox* landscape =
      addCheck(kIdLandscape, "Print in Landscape", "landscapeCheck", 135, 83, nullptr);
  // Connected apart from OnToggle because the sample must be resized too; passing a flag above as
  // well would flip the setting twice per click.
  connect(landscape, &QCheckBox::clicked, this, &PrintList_Setup::OnLandscape);
  addCheck(kIdHeaderShading, "Print Header Bkgd (red)", "headerShadingCheck", 149, 87, nullptr);
  addCheck(kIdFooterShading, "Print Footer Bkgd (Red)", "footerShadingCheck", 162, 88, nullptr);

  m_ctlSample = new QGroupBox(QStringLiteral("Sample"), this);
  m_ctlSample->setObjectName(QStringLiteral("sampleGroup"));
  m_ctlSample->setGeometry(du.Rect(4, 21, 156, 139));
  // The "Header Font" button reaches into the box's top edge: keep the box
  // beneath the buttons and out of the way of clicks, as a group box is.
  m_ctlSample->lower();
  m_ctlSample->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QAbstractButton* PrintList_Setup::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// Copies between flags and boxes in one direction: true reads the boxes into the flags as 0 or 1,
// false sets the boxes, where a non-zero flag counts as checked.
void PrintList_Setup::DoDataExchange(bool saveAndValidate) {
  const std::pair<int, int*> boxes[] = {
      {kIdColumnSeparators, &m_bColumnSeparators},
      {kIdLineSeparators, &m_bLineSeparators},
      {kIdPrintHeader, &m_bPrintHeader},
      {kIdLandscape, &m_bLandscape},
      {kIdResize, &m_bResizeColumns},
      {kIdTruncate, &m_bTruncateColumns},
      {kIdPrintFooter, &m_bPrintFooter},
      {kIdFooterShading, &m_bFooterShading},
      {kIdHeaderShading, &m_bHeaderShading},
  };
  for (const auto& [id, flag] : boxes) {
    // at() throws for an unknown id, so each box listed above must have been made by
    // BuildControls.
    QAbstractButton* box = controls_.at(id);
    if (saveAndValidate) {
      *flag = box->isChecked() ? 1 : 0;
    } else {
      // setChecked does not emit clicked, so OnToggle and OnLandscape do not run and flip the
      // flags.
      box->setChecked(*flag != 0);
    }
  }
}

void PrintList_Setup::OnInitDialog() {
  const QFont stock = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  m_lfHeader = m_lfFooter = m_lfList = stock;
  // paintEvent draws into this rectangle and OnLandscape changes it, so it must start equal to the
  // frame's geometry.
  m_rcSample = m_ctlSample->geometry();
  const std::string section = kSectionPrint;
  const std::pair<const FontKeys*, std::pair<QFont*, int*>> fonts[] = {
      {&kHeaderKeys, {&m_lfHeader, &m_nHeaderSize}},
      {&kFooterKeys, {&m_lfFooter, &m_nFooterSize}},
      {&kListKeys, {&m_lfList, &m_nListSize}},
  };
  for (const auto& [keys, members] : fonts) {
    const QString face =
        QString::fromStdString(profile_.GetString(section, keys->face, kDefaultPrintFace))
            .left(kFaceMax);
    // Height and point size are read separately: the height shapes the sample, the point size ends
    // up in the engine.
    const int height = profile_.GetInt(section, keys->height, kDefaultSampleHeight);
    *members.first = SampleFontFromHeight(face, height);
    *members.second = profile_.GetInt(section, keys->pointSize, keys->defaultSize);
  }
}

void PrintList_Setup::OnChooseFont(FontSlot slot) {
  QFont* font = &m_lfHeader;
  int* size = &m_nHeaderSize;
  const FontKeys* keys = &kHeaderKeys;
  if (slot == FontSlot::Footer) {
    font = &m_lfFooter;
    size = &m_nFooterSize;
    keys = &kFooterKeys;
  } else if (slot == FontSlot::List) {
    font = &m_lfList;
    size = &m_nListSize;
    keys = &kListKeys;
  }
  // The font dialog works in points; start it at the sample's size.
  QFont initial = *font;
  // A 16 pixel font at 96 dpi starts the font dialog at 16 * 72 / 96 = 12 points.
  if (initial.pixelSize() > 0) initial.setPointSizeF(initial.pixelSize() * 72.0 / ScreenDpi());
  std::optional<QFont> chosen = Ui().ChooseFont(this, initial);
  // Without a choice, the member, its size and the profile all stay as they were.
  if (!chosen) return;
  // Only face and size are offered: no effects.
  chosen->setUnderline(false);
  chosen->setStrikeOut(false);
  *font = *chosen;
  *size = WholePointsOf(*chosen);
  // Stored at once: a font choice outlives a cancelled dialog.
  const std::string section = kSectionPrint;
  profile_.WriteString(section, keys->face, chosen->family().toStdString());
  profile_.WriteInt(section, keys->height, LogFontHeightOf(*chosen));
  profile_.WriteInt(section, keys->pointSize, *size);
  update();
}

// Flips the flag without asking the box; the two agree because DoDataExchange(false) set the box
// from the flag before the first click.
void PrintList_Setup::OnToggle(int& flag) {
  flag = !flag;
  update();
}

void PrintList_Setup::OnLandscape() {
  m_bLandscape = !m_bLandscape;
  // The sample widens for landscape and narrows back; it starts at the
  // template size whatever orientation is stored.
  if (m_bLandscape) {
    // Both sides move by the same amount, so a sample 300 wide becomes 320 and its texts stay
    // centred on the same point.
    m_rcSample.adjust(-kLandscapeGrow, 0, kLandscapeGrow, 0);
  } else {
    m_rcSample.adjust(kLandscapeGrow, 0, -kLandscapeGrow, 0);
  }
  m_ctlSample->setGeometry(m_rcSample);
  update();
}

// OK, Cancel and closing the window all end here. The boxes must be read before StoreFlags writes
// the members. After Cancel they are not read, so resize, truncate and shading are stored as
// loaded, while the flags that change on a click are stored as last clicked.
void PrintList_Setup::done(int result) {
  if (result == QDialog::Accepted) DoDataExchange(true);
  StoreFlags();
  QDialog::done(result);
}

void PrintList_Setup::StoreFlags() {
  const std::string section = kSectionPrint;
  profile_.WriteInt(section, kKeyColumnSeparators, m_bColumnSeparators);
  profile_.WriteInt(section, kKeyLineSeparators, m_bLineSeparators);
  profile_.WriteInt(section, kKeyPrintHeader, m_bPrintHeader);
  profile_.WriteInt(section, kKeyLandscape, m_bLandscape);
  profile_.WriteInt(section, kKeyResizeColumns, m_bResizeColumns);
  profile_.WriteInt(section, kKeyTruncateColumns, m_bTruncateColumns);
  profile_.WriteInt(section, kKeyPrintFooter, m_bPrintFooter);
  profile_.WriteInt(section, kKeyFooterShading, m_bFooterShading);
  profile_.WriteInt(section, kKeyHeaderShading, m_bHeaderShading);
}

void PrintList_Setup::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setPen(QPen(Qt::black, kSamplePenWidth, Qt::SolidLine));
  // QRect::right() is one less than x + width, so the edges are computed to lie one past the area,
  // as PrintRect requires.
  const PrintRect area{m_rcSample.x(), m_rcSample.y(), m_rcSample.x() + m_rcSample.width(),
                       m_rcSample.y() + m_rcSample.height()};
  const SampleDrawing drawing = LayOutPrintSample(area, m_bPrintHeader != 0, m_bPrintFooter != 0,
                                                  m_bColumnSeparators != 0, m_bLineSeparators != 0);
  for (const SampleText& item : drawing.texts) {
    const QFont& font = item.font == SampleFont::Header   ? m_lfHeader
                        : item.font == SampleFont::Footer ? m_lfFooter
                                                          : m_lfList;
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString text = QString::fromLatin1(item.text.c_str());
    const int width = metrics.horizontalAdvance(text);
    // drawText takes the baseline: a top at 50 with ascent 14 gives 64, a bottom at 190 with
    // descent 4 gives 186.
    const int baseline =
        item.bottomAligned ? item.y - metrics.descent() : item.y + metrics.ascent();
    painter.drawText(item.x - width / 2, baseline, text);
  }
  for (const SampleLine& line : drawing.lines) {
    painter.drawLine(line.x1, line.y1, line.x2, line.y2);
  }
}

}  // namespace quorva
