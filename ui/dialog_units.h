#pragma once
// Dialog units of a dialog font: x units are quarters of the font's average
// character width, y units eighths of its height, so a dialog laid out in
// them keeps its arrangement whatever font the desktop uses.

#include <QFont>
#include <QRect>

namespace quorva {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int x) const;
  int Y(int y) const;
  // Edges are converted one by one, as a dialog template's rectangle is mapped.
  QRect Rect(int x, int y, int width, int height) const;

 private:
  int baseX_ = 1;  // average character width, pixels
  int baseY_ = 1;  // character height, pixels
};

}  // namespace quorva
