#pragma once
// The about box: the program's name and version and a few lines of guidance.

#include <QDialog>

namespace quorva {

// Object names: "versionLabel", "guidanceLabel0".."guidanceLabel3", "okButton".
class CQuorvaAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CQuorvaAboutDlg(QWidget* parent = nullptr);
};

}  // namespace quorva
