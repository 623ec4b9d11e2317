#include "app/app_resources.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

// Resources compiled into a static library are registered explicitly, since
// the linker drops their unreferenced initialiser.
static void InitQuorvaResources() {
  Q_INIT_RESOURCE(quorva);
}

namespace quorva {

QIcon AppIcon() {
  static bool initialised = false;
  if (!initialised) {
    InitQuorvaResources();
    initialised = true;
  }
  QIcon icon;
  for (int size : {16, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/icons/quorva-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = std::max(1, (alphabet / 26 + 1) / 2);
  baseY_ = std::max(1, metrics.height());
}

int DialogUnits::X(int x) const {
  return static_cast<int>(std::lround(x * baseX_ / 4.0));
}

int DialogUnits::Y(int y) const {
  return static_cast<int>(std::lround(y * baseY_ / 8.0));
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  // Edges are converted one by one, as the platform maps a dialog rectangle.
  return QRect(QPoint(X(x), Y(y)), QPoint(X(x + width) - 1, Y(y + height) - 1));
}

}  // namespace quorva
