#pragma once
// Shows the wait cursor for the lifetime of the object, over work that runs
// on the user-interface thread (a search, a sort).

#include <QGuiApplication>

namespace quorva {

class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace quorva
