/*
 * Opens a URL with the desktop's default handler through QDesktopServices.
 */
#include "shell.h"

#include <QDesktopServices>
#include <QUrl>

void DesktopShell::openurl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
