#pragma once
// CQuorvaApp: start-up. Names the per-user profile, runs the main window and
// ends the program when it closes.

#include <QApplication>

namespace quorva {

class CQuorvaApp : public QApplication {
  Q_OBJECT
 public:
  CQuorvaApp(int& argc, char** argv);

  // Runs the main dialog modally over the per-user profile and the built-in
  // element slots; returns the program's exit status.
  int InitInstance();
};

}  // namespace quorva
