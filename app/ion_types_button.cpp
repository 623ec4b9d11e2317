/*
 * Gives a menu button an accessible interface that exposes its menu as a child and can open it.
 * The first IonTypesButton built installs a factory; when Qt asks for an interface, the factory
 * answers for this class with an AccessibleMenuButton, which looks up the button's current menu on
 * each call.
 */
#include "app/ion_types_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>

namespace quorva {
namespace {

// A button that opens a menu, with the menu (and so its items) as its child.
class AccessibleMenuButton : public QAccessibleWidget {
 public:
  explicit AccessibleMenuButton(QToolButton* button)
      : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

  // Zero until the button has a menu; child and indexOfChild make the same test, so the three
  // agree.
  int childCount() const override { return Menu() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && Menu() ? QAccessible::queryAccessibleInterface(Menu()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && Menu() && child->object() == Menu() ? 0 : -1;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.hasPopup = true;
    return s;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    // Pressing the button and showing its menu are one act here; other actions keep Qt's handling.
    if (name == showMenuAction() || name == pressAction()) {
      // The menu runs its own loop: the caller is answered first.
      QMetaObject::invokeMethod(Button(), &QToolButton::showMenu, Qt::QueuedConnection);
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  QToolButton* Button() const { return static_cast<QToolButton*>(widget()); }
  QMenu* Menu() const { return Button()->menu(); }
};

QAccessibleInterface* IonTypesButtonInterface(const QString& className, QObject* object) {
  if (className == QLatin1String(IonTypesButton::staticMetaObject.className()) && object &&
      object->isWidgetType()) {
    return new AccessibleMenuButton(static_cast<IonTypesButton*>(object));
  }
  // Null lets Qt go on looking for an interface for objects of other classes.
  return nullptr;
}

}  // namespace

IonTypesButton::IonTypesButton(QWidget* parent) : QToolButton(parent) {
  // A local static runs its initialiser once, so later buttons do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(IonTypesButtonInterface);
    return true;
  }();
  (void)installed;
  setText(QStringLiteral("..."));
  setAccessibleName(QStringLiteral("Choose ion types"));
  setAccessibleDescription(
      QStringLiteral("A menu of positive, negative and each ion type of the ion table; "
                     "a ticked entry is in the ion types field"));
  setPopupMode(QToolButton::InstantPopup);
}

}  // namespace quorva
