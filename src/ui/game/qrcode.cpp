#include "qrcode.h"

#include <qrencode.h>

#include <memory>

QImage qrcodeimage(const QString& text, int moduleside) {
    // Medium error correction: a phone camera reads it from a screen at an angle.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
        &QRcode_free);
    if (!code || moduleside < 1)
        return {};
    const int modules = code->width + 2 * qrquietzone;
    QImage image(modules * moduleside, modules * moduleside, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each module's byte: dark.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < moduleside; ++dy) {
                QRgb* line =
                    reinterpret_cast<QRgb*>(image.scanLine((y + qrquietzone) * moduleside + dy));
                for (int dx = 0; dx < moduleside; ++dx)
                    line[(x + qrquietzone) * moduleside + dx] = black;
            }
        }
    return image;
}
