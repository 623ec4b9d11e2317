#pragma once
// The maker's web site and the user guide, offered in the main window's Help menu, and the
// seam through which both reach the desktop's browser.

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace quorva {

// The address opened and the host text shown as the menu item; kept here only.
inline constexpr const char* kMakerSiteUrl = "https://www.brindlemark.example/quorva";
inline constexpr const char* kMakerSiteHost = "www.brindlemark.example";

// Opens the address in the desktop's browser; the result is not looked at.
void OpenMakerSite();

// The user guide's page as a file URL: the installed or built guide beside the program
// (see UserGuidePath in elements/element_loader.h).
QUrl UserGuideUrl();
// Opens it in the desktop's browser; when no program can open it, a message
// (through Ui(), over parent) says where the page is, or that it is missing.
void OpenUserGuide(QWidget* parent = nullptr);
// The same for the guide's page at url.
void OpenUserGuideAt(const QUrl& url, QWidget* parent = nullptr);

// Hands an address to the desktop (or to the opener a test installed); false
// when nothing could open it (on Linux: no xdg-open).
bool OpenUrl(const QUrl& url);

// Replaces the desktop's URL handler (tests must not start a browser);
// an empty function restores QDesktopServices::openUrl.
using UrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);

}  // namespace quorva
