#pragma once
// The maker's web site, offered in the main window's Help menu.

#include <QString>
#include <QUrl>
#include <functional>

namespace quorva {

// The address opened and the host text shown as the menu item; kept here only.
inline constexpr const char* kMakerSiteUrl = "https://www.brindlemark.example/quorva";
inline constexpr const char* kMakerSiteHost = "www.brindlemark.example";

// Opens the address in the desktop's browser; the result is not looked at.
void OpenMakerSite();

// Replaces the desktop's URL handler (tests must not start a browser);
// an empty function restores QDesktopServices::openUrl.
using UrlOpener = std::function<void(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);

}  // namespace quorva
