#pragma once
// The program's icon and the fixed-geometry layout of its dialogs.

#include <QFont>
#include <QIcon>
#include <QRect>

namespace quorva {

// The program's icon (caption, task bar, about box).
QIcon AppIcon();

// Dialog units of a dialog font: x units are quarters of the font's average
// character width, y units eighths of its height, so a dialog laid out in
// them keeps its arrangement whatever font the desktop uses.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int x) const;
  int Y(int y) const;
  QRect Rect(int x, int y, int width, int height) const;

 private:
  int baseX_ = 1;  // average character width, pixels
  int baseY_ = 1;  // character height, pixels
};

}  // namespace quorva
