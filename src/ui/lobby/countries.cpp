#include "countries.h"

#include <QDir>
#include <QPainter>

QPixmap neutralflag() {
    QPixmap pixmap(16, 11);
    pixmap.fill(QColor(0xe0, 0xe0, 0xe0));
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(0, 0, 15, 10);
    return pixmap;
}

QList<QPixmap> flagimagelist(const QString& flagfolder) {
    QList<QPixmap> images;
    images.reserve(countrycount + 1);
    const QDir dir(flagfolder);
    for (int i = 0; i <= countrycount; ++i) {
        const QString code = countryflagcode(i);
        QPixmap pixmap;
        if (!code.isEmpty())
            pixmap.load(dir.filePath(code + QStringLiteral(".png")));
        images << (pixmap.isNull() ? neutralflag() : pixmap);
    }
    return images;
}
