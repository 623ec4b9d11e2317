#include "app/maker_site.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <filesystem>

#include "elements/element_loader.h"

namespace quorva {

namespace {
UrlOpener& InstalledOpener() {
  static UrlOpener opener;
  return opener;
}
}  // namespace

void OpenMakerSite() {
  OpenUrl(QUrl(QString::fromLatin1(kMakerSiteUrl)));
}

QUrl UserGuideUrl() {
  const std::filesystem::path page =
      UserGuidePath(QCoreApplication::applicationDirPath().toStdString());
  return QUrl::fromLocalFile(QString::fromStdString(page.string()));
}

void OpenUserGuide() {
  OpenUrl(UserGuideUrl());
}

void OpenUrl(const QUrl& url) {
  if (InstalledOpener()) {
    InstalledOpener()(url);
    return;
  }
  QDesktopServices::openUrl(url);
}

void SetUrlOpener(UrlOpener opener) {
  InstalledOpener() = std::move(opener);
}

}  // namespace quorva
