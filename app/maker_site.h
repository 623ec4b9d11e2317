#pragma once
// The maker's web site and the user guide, offered in the main window's Help menu, and the
// seam through which both reach the desktop's browser.

#include <QString>
#include <QUrl>
#include <functional>

namespace quorva {

// The address opened and the host text shown as the menu item; kept here only.
inline constexpr const char* kMakerSiteUrl = "https://www.brindlemark.example/quorva";
inline constexpr const char* kMakerSiteHost = "www.brindlemark.example";

// Opens the address in the desktop's browser; the result is not looked at.
void OpenMakerSite();

// The user guide's page as a file URL: the installed or built guide beside the program
// (see UserGuidePath in elements/element_loader.h).
QUrl UserGuideUrl();
// Opens it in the desktop's browser.
void OpenUserGuide();

// Hands an address to the desktop (or to the opener a test installed).
void OpenUrl(const QUrl& url);

// Replaces the desktop's URL handler (tests must not start a browser);
// an empty function restores QDesktopServices::openUrl.
using UrlOpener = std::function<void(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);

}  // namespace quorva
