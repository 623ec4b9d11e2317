/*
 * Builds the about box in one constructor: icon, version line, OK button and one label for each
 * entry of kGuidance, placed by hand instead of by a layout. Positions are written in dialog units
 * and turned into pixels by a DialogUnits made from the dialog's font, so the arrangement follows
 * the font. The window's size is fixed at the end, so nothing has to be laid out again.
 */
#include "app/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/app_resources.h"
#include "ui/dialog_units.h"

namespace quorva {

namespace {

struct GuidanceText {
  const char* text;
  int x, y, width, height;  // dialog units
};

constexpr GuidanceText kGuidance[] = {
    {"This program is a simple Quorva. Just enter in an accurate mass, select the elements that "
     "you want to use and then press the calculate button. You will get a listing of all the "
     "possible formula which fall within the tolerance set",
     7, 57, 221, 39},
    {"To use an element that is not listed just click on a element button for example the button "
     "labeled Br (Bromine) a popup list box appears with a list of all other possible elements "
     "just select the one you want.",
     7, 105, 221, 33},
    {"RDB should be set at -0.5 This makes sure that formulas that make sense are returned", 7, 148,
     221, 17},
    {"If you want all possible formula returned set RDB lower.", 7, 172, 221, 16},
};

}  // namespace

CQuorvaAboutDlg::CQuorvaAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Quorva 2020"));
  const QIcon icon = AppIcon();
  setWindowIcon(icon);
  const DialogUnits du(font());

  auto* iconLabel = new QLabel(this);
  iconLabel->setObjectName(QStringLiteral("iconLabel"));
  iconLabel->setPixmap(icon.pixmap(32, 32));
  // The corner scales with the font, but the size stays 32 by 32 pixels to match the pixmap
  // requested above.
  iconLabel->setGeometry(du.X(11), du.Y(17), 32, 32);

  auto* version = new QLabel(QStringLiteral("Quorva Version 1.0"), this);
  version->setObjectName(QStringLiteral("versionLabel"));
  version->move(du.X(40), du.Y(10));
  version->resize(version->sizeHint());

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setGeometry(du.Rect(178, 7, 50, 16));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  int index = 0;
  for (const GuidanceText& g : kGuidance) {
    auto* label = new QLabel(QString::fromLatin1(g.text), this);
    // Names follow the order of kGuidance, from "guidanceLabel0" to "guidanceLabel3"; reordering
    // or inserting a text shifts the names after it.
    label->setObjectName(QStringLiteral("guidanceLabel%1").arg(index++));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(du.Rect(g.x, g.y, g.width, g.height));
  }

  setFixedSize(du.X(235), du.Y(225));
}

}  // namespace quorva
