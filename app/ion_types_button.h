#pragma once
// The "..." button beside the ion types field, which pops up a menu of
// checkable ion types, made reachable for assistive technology (a screen
// reader): Qt's own accessible tool button that pops its menu up at once shows
// no menu, so this button's accessible interface has its menu as its one
// child, with a checkable menu item for each entry, and carries a name that
// says what it chooses.

#include <QToolButton>

class QMenu;

namespace quorva {

class IonTypesButton : public QToolButton {
  Q_OBJECT
 public:
  // Named for assistive technology; the menu is set with setMenu as usual.
  explicit IonTypesButton(QWidget* parent = nullptr);
};

}  // namespace quorva
