#pragma once

#include <QImage>
#include <QString>

// A QR code of text as a picture: black modules on white, each moduleside pixels square,
// with the quiet zone of qrquietzone modules around them that readers need. A null image
// when the text does not fit in a code.
QImage qrcodeimage(const QString& text, int moduleside);
inline constexpr int qrquietzone = 4;
