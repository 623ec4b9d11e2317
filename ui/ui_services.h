#pragma once
// The modal platform services that commands call: file dialogs, message boxes,
// the font dialog, the print dialog and the clipboard. Commands reach them
// through Ui(), so that a test can install a scripted replacement and run
// every command headless.

#include <QFont>
#include <QString>
#include <optional>

class QWidget;
class QPrinter;

namespace quorva {

enum class MessageIcon { None, Information, Question, Warning, Critical };

struct FileDialogRequest {
  QString title;         // empty: the platform's default title
  QString initialName;   // file name (or pattern) offered at first
  QString filter;        // Qt filter text, choices separated by ";;"
  QString defaultSuffix; // appended when the user types no extension
  bool confirmOverwrite = true;
};

class UiServices {
 public:
  virtual ~UiServices() = default;
  // The chosen absolute path, or nothing when cancelled.
  virtual std::optional<QString> GetSaveFileName(QWidget* parent, const FileDialogRequest& request);
  virtual std::optional<QString> GetOpenFileName(QWidget* parent, const FileDialogRequest& request);
  virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                           MessageIcon icon);
  // The chosen font, or nothing when cancelled.
  virtual std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial);
  // Runs the print dialog on the printer; true when the user confirmed.
  virtual bool ChoosePrinter(QWidget* parent, QPrinter& printer);
  // Puts text on the clipboard; false when the clipboard cannot be used.
  virtual bool SetClipboardText(const QString& text);
};

// The services in force; the platform's own unless a test installed others.
UiServices& Ui();
// Installs replacement services (not owned); nullptr restores the platform's.
void SetUiServices(UiServices* services);

}  // namespace quorva
