#pragma once
// Platform services for headless tests: every modal service answers from a
// script and records what it was asked, so a command runs to its end without
// a dialog on screen. Constructing one installs it; destroying it restores
// the platform's services.

#include <QPrinter>
#include <QString>
#include <optional>
#include <vector>

#include "ui/ui_services.h"

namespace quorva::testing {

class ScriptedUi : public UiServices {
 public:
  struct Message {
    QString caption;
    QString text;
    MessageIcon icon;
  };

  ScriptedUi() { SetUiServices(this); }
  ~ScriptedUi() override { SetUiServices(nullptr); }
  ScriptedUi(const ScriptedUi&) = delete;
  ScriptedUi& operator=(const ScriptedUi&) = delete;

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
  // Confirms the print dialog with a PDF file as printer, or cancels it.
  bool ChoosePrinter(QWidget*, QPrinter& printer) override {
    ++printDialogs;
    if (!printPdfPath) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*printPdfPath);
    return true;
  }
  // Records the text and also puts it on the real clipboard, unless the
  // clipboard is scripted to be unavailable.
  bool SetClipboardText(const QString& text) override {
    if (!clipboardWorks) return false;
    clipboard = text;
    return UiServices::SetClipboardText(text);
  }

  std::optional<QString> savePath;      // the save dialog's answer; nothing = cancel
  std::optional<QString> openPath;      // the open dialog's answer; nothing = cancel
  std::optional<QFont> chosenFont;      // the font dialog's answer; nothing = cancel
  std::optional<QString> printPdfPath;  // nothing = the print dialog is cancelled
  bool clipboardWorks = true;

  std::vector<FileDialogRequest> saveRequests;
  std::vector<FileDialogRequest> openRequests;
  std::vector<Message> messages;
  std::optional<QString> clipboard;
  int printDialogs = 0;
};

}  // namespace quorva::testing
