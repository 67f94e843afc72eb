/*
 * Sets and clears the application's override wait cursor around blocking work.
 */
#include "cursor.h"

#include <QCursor>
#include <QGuiApplication>

void showbusycursor() {
    const QCursor* current = QGuiApplication::overrideCursor();
    if (!current || current->shape() != Qt::WaitCursor)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void showdefaultcursor() {
    // Overrides stack, so this pops all of them, whoever pushed them.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}
