/*
 * Makes the small 16 x 11 pictures the lobby shows beside players. Flags are loaded from a folder
 * by country code, a grey neutral picture is used where none loads, and a phone mark is drawn with
 * antialiasing on a transparent ground.
 */
#include "countries.h"

#include <QDir>
#include <QPainter>

QPixmap neutralflag() {
    QPixmap pixmap(16, 11);
    pixmap.fill(QColor(0xe0, 0xe0, 0xe0));
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // With the pen, the rectangle 0..15 by 0..10 covers the outermost ring of pixels, which gives
    // the picture a border.
    painter.drawRect(0, 0, 15, 10);
    return pixmap;
}

QPixmap phonemark() {
    QPixmap pixmap(16, 11);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The body, standing, with its screen and a button below it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x30, 0x30, 0x38));
    painter.drawRoundedRect(QRectF(4.5, 0, 7, 11), 1.5, 1.5);
    painter.setBrush(QColor(0x70, 0xc0, 0xff));
    painter.drawRect(QRectF(5.5, 1.5, 5, 6.5));
    painter.setBrush(QColor(0xe0, 0xe0, 0xe0));
    painter.drawEllipse(QPointF(8, 9.3), 0.8, 0.8);
    return pixmap;
}

QList<QPixmap> flagimagelist(const QString& flagfolder) {
    QList<QPixmap> images;
    images.reserve(countrycount + 1);
    const QDir dir(flagfolder);
    // The list has countrycount + 1 entries, so position countrycount exists too. A position with
    // an empty code, or whose file is missing or unreadable, gets the neutral picture.
    for (int i = 0; i <= countrycount; ++i) {
        const QString code = countryflagcode(i);
        QPixmap pixmap;
        if (!code.isEmpty())
            pixmap.load(dir.filePath(code + QStringLiteral(".png")));
        images << (pixmap.isNull() ? neutralflag() : pixmap);
    }
    return images;
}
