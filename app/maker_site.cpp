/*
 * Opens the maker's site and the user guide through OpenUrl, which prefers an installed opener
 * over the desktop's own handler. A failed opening of the guide ends in a message; for the site
 * the result is dropped.
 */
#include "app/maker_site.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <filesystem>

#include "elements/element_loader.h"
#include "ui/ui_services.h"

namespace quorva {

namespace {
// Returns a reference so that SetUrlOpener replaces the very object OpenUrl calls.
UrlOpener& InstalledOpener() {
  static UrlOpener opener;
  return opener;
}
}  // namespace

void OpenMakerSite() {
  OpenUrl(QUrl(QString::fromLatin1(kMakerSiteUrl)));
}

QUrl UserGuideUrl() {
  // Needs a live QCoreApplication, since the path starts from the executable's folder.
  const std::filesystem::path page =
      UserGuidePath(QCoreApplication::applicationDirPath().toStdString());
  return QUrl::fromLocalFile(QString::fromStdString(page.string()));
}

void OpenUserGuide(QWidget* parent) {
  OpenUserGuideAt(UserGuideUrl(), parent);
}

void OpenUserGuideAt(const QUrl& url, QWidget* parent) {
  if (OpenUrl(url)) return;
  const QString page = QDir::toNativeSeparators(url.toLocalFile());
  // Checked only after opening failed, to tell a missing browser from a missing page.
  if (QFileInfo::exists(url.toLocalFile())) {
    Ui().ShowMessage(parent, QStringLiteral("User guide"),
                     QStringLiteral("No program could open the user guide. It is the page\n%1\n"
                                    "Open it in a web browser (xdg-utils lets the program "
                                    "start one).")
                         .arg(page),
                     MessageIcon::Information);
  } else {
    Ui().ShowMessage(parent, QStringLiteral("User guide"),
                     QStringLiteral("The user guide could not be opened: its page is not at\n%1\n"
                                    "The guide is built and installed with the program.")
                         .arg(page),
                     MessageIcon::Warning);
  }
}

bool OpenUrl(const QUrl& url) {
  // An installed opener's answer is final: false does not fall back to the desktop.
  if (InstalledOpener()) return InstalledOpener()(url);
  return QDesktopServices::openUrl(url);
}

// An opener that tests false brings back the desktop's handler.
void SetUrlOpener(UrlOpener opener) {
  InstalledOpener() = std::move(opener);
}

}  // namespace quorva
