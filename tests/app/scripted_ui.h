#pragma once
// Modal services replaced for headless tests: the save dialog answers from a
// script, messages are recorded, clipboard text is recorded and also put on
// the real clipboard.

#include <QPrinter>
#include <QString>
#include <optional>
#include <vector>

#include "listctrl/ui_services.h"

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
  void ShowMessage(QWidget*, const QString& caption, const QString& text,
                   MessageIcon icon) override {
    messages.push_back({caption, text, icon});
  }
  // Confirms the print dialog with a PDF file as printer, or cancels it.
  bool ChoosePrinter(QWidget*, QPrinter& printer) override {
    ++printDialogs;
    if (!printPdfPath) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*printPdfPath);
    return true;
  }
  bool SetClipboardText(const QString& text) override {
    clipboard = text;
    return UiServices::SetClipboardText(text);
  }

  std::optional<QString> savePath;  // what the save dialog answers; nothing = cancel
  std::vector<FileDialogRequest> saveRequests;
  std::vector<Message> messages;
  std::optional<QString> clipboard;
  std::optional<QString> printPdfPath;  // nothing = the print dialog is cancelled
  int printDialogs = 0;
};

}  // namespace quorva::testing
