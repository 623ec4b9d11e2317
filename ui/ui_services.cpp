/*
 * Shows modal dialogs and fills the clipboard through Qt, behind one replaceable object. Callers
 * reach it through Ui(), which hands out the installed services or else a default built here. Each
 * dialog blocks until it is closed, and a cancelled choice comes back as nothing or false. Being
 * widgets, the dialogs belong on the GUI thread.
 */
#include "ui/ui_services.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace quorva {

std::optional<QString> UiServices::GetSaveFileName(QWidget* parent,
                                                   const FileDialogRequest& request) {
  QFileDialog dialog(parent, request.title, QString(), request.filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(request.defaultSuffix);
  // Qt's option is the negative one, so the flag is inverted: confirmOverwrite true keeps the
  // question before an existing file is chosen.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  dialog.selectFile(request.initialName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<QString> UiServices::GetOpenFileName(QWidget* parent,
                                                   const FileDialogRequest& request) {
  QFileDialog dialog(parent, request.title, QString(), request.filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Unlike AnyFile when saving, this accepts only a name that exists.
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(request.defaultSuffix);
  dialog.selectFile(request.initialName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

void UiServices::ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                             MessageIcon icon) {
  QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
  switch (icon) {
    case MessageIcon::None: qtIcon = QMessageBox::NoIcon; break;
    case MessageIcon::Information: qtIcon = QMessageBox::Information; break;
    case MessageIcon::Question: qtIcon = QMessageBox::Question; break;
    case MessageIcon::Warning: qtIcon = QMessageBox::Warning; break;
    case MessageIcon::Critical: qtIcon = QMessageBox::Critical; break;
  }
  QMessageBox box(qtIcon, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

std::optional<QFont> UiServices::ChooseFont(QWidget* parent, const QFont& initial) {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, initial, parent, QString(),
                                          QFontDialog::DontUseNativeDialog);
  // On cancel getFont returns the initial font, so only ok tells a cancel from choosing the same
  // font again.
  if (!ok) return std::nullopt;
  return font;
}

bool UiServices::ChoosePrinter(QWidget* parent, QPrinter& printer) {
  // The dialog works on the caller's printer, so the accepted settings are found there afterwards.
  QPrintDialog dialog(&printer, parent);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  return dialog.exec() == QDialog::Accepted;
}

bool UiServices::SetClipboardText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(text);
  return true;
}

namespace {
// Not owned: whoever installs an object must reset this before destroying it, or Ui() returns a
// dangling reference.
UiServices* g_installed = nullptr;
}  // namespace

UiServices& Ui() {
  // Built on the first call and kept until the program exits.
  static UiServices platform;
  return g_installed ? *g_installed : platform;
}

// Null brings the default back. Installations do not stack: a second replaces the first.
void SetUiServices(UiServices* services) { g_installed = services; }

}  // namespace quorva
