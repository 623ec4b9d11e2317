#pragma once
// Platform services for headless tests: every modal service answers from a
// script and records what it was asked, so a command runs to its end without
// a dialog on screen.

#include <QPrinter>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "listctrl/ui_services.h"

namespace quorva::testing {

struct ShownMessage {
  QString caption;
  QString text;
  MessageIcon icon;
};

class ScriptedUi : public UiServices {
 public:
  ScriptedUi() { SetUiServices(this); }
  ~ScriptedUi() override { SetUiServices(nullptr); }

  std::optional<QString> GetSaveFileName(QWidget*, const FileDialogRequest& request) override {
    saveRequests.push_back(request);
    return savePath;
  }
  std::optional<QString> GetOpenFileName(QWidget*, const FileDialogRequest& request) override {
    openRequests.push_back(request);
    return openPath;
  }
  void ShowMessage(QWidget*, const QString& caption, const QString& text,
                   MessageIcon icon) override {
    messages.push_back({caption, text, icon});
  }
  std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return chosenFont; }
  bool ChoosePrinter(QWidget*, QPrinter& printer) override {
    ++printDialogs;
    return choosePrinter ? choosePrinter(printer) : false;
  }
  bool SetClipboardText(const QString& text) override {
    clipboard = text;
    return true;
  }

  std::optional<QString> savePath;
  std::optional<QString> openPath;
  std::optional<QFont> chosenFont;
  std::function<bool(QPrinter&)> choosePrinter;  // unset: the print dialog is cancelled

  std::vector<FileDialogRequest> saveRequests;
  std::vector<FileDialogRequest> openRequests;
  std::vector<ShownMessage> messages;
  int printDialogs = 0;
  QString clipboard;
};

}  // namespace quorva::testing
