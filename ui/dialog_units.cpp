/*
 * Measures a font once at construction, then scales dialog units to whole pixels from those two
 * sizes.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>
#include <cmath>

namespace quorva {

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Halves the two-letter average, rounded: 364 pixels give 14, then 7.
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
  // QRect's second corner is inclusive, hence the -1; rectangles sharing an edge abut exactly.
  return QRect(QPoint(X(x), Y(y)), QPoint(X(x + width) - 1, Y(y + height) - 1));
}

}  // namespace quorva
