#include "app/maker_site.h"

#include <QDesktopServices>

namespace quorva {

namespace {
UrlOpener& InstalledOpener() {
  static UrlOpener opener;
  return opener;
}
}  // namespace

void OpenMakerSite() {
  const QUrl url(QString::fromLatin1(kMakerSiteUrl));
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
