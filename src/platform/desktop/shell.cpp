/*
 * Hands addresses to the desktop's handlers through QDesktopServices.
 */
#include "shell.h"

#include <QDesktopServices>
#include <QUrl>

bool DesktopShell::openurl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}
