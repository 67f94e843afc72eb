// Draws the program's icon, the four answer buttons in the answer colours around a note,
// as PNGs in the sizes of the desktop's icon theme.
//   klinkoricon FOLDER SIZE...   writes FOLDER/SIZExSIZE/apps/klinkor.png for each SIZE
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>

namespace {

// The icon on a 256 by 256 grid, scaled to the size asked.
QImage drawicon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1d, 0x23, 0x40));
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);

    // Answers 1 and 2 above, 3 and 4 below, in the colours the game gives them.
    const QColor colours[4] = {QColor(0x00, 0x00, 0xff), QColor(0xff, 0x80, 0x00),
                               QColor(0x00, 0xff, 0x00), QColor(0xff, 0xff, 0x00)};
    const QRectF disk(28, 28, 200, 200);
    // Quarter circles from the top left on, clockwise: answers 1, 2, 4 and 3.
    const int clockwise[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(colours[clockwise[i]]);
        p.drawPie(disk, (90 + 3 - i * 90) * 16, 84 * 16);
    }

    // The note on a white button in the middle.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(128, 128), 58, 58);
    p.setBrush(QColor(0x1d, 0x23, 0x40));
    p.drawEllipse(QPointF(115, 152), 17, 13);
    p.drawRect(QRectF(123, 92, 9, 60));
    QPainterPath flag;
    flag.moveTo(123, 92);
    flag.cubicTo(140, 96, 156, 104, 150, 128);
    flag.cubicTo(148, 114, 140, 108, 132, 108);
    flag.closeSubpath();
    p.drawPath(flag);
    return image;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fputs("usage: klinkoricon FOLDER SIZE...\n", stderr);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "klinkoricon: a size from 16 to 1024, not %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!root.mkpath(folder) ||
            !drawicon(size).save(root.filePath(folder + QStringLiteral("/klinkor.png")))) {
            std::fprintf(stderr, "klinkoricon: cannot write %s\n",
                         qPrintable(root.filePath(folder)));
            return 1;
        }
    }
    return 0;
}
