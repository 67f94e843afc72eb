/*
 * Reads UTF-8 one code point at a time, checks whole buffers for valid UTF-8 with a fast skip over
 * plain ASCII, and turns Windows-1252 bytes into text. validutf8 builds on utf8codepoint and its
 * invalid marker above utf8invalidbase; fromwindows1252 works alone, and no state is shared.
 */
#include "utf8.h"

#include <QtGlobal>
#include <cstring>

char32_t utf8codepoint(QByteArrayView text, qsizetype pos, qsizetype& length) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    // pos must lie inside text: the lead byte is read without a bounds check.
    const unsigned lead = byte(pos);
    length = 1;
    int more;
    char32_t code, lowest;
    if (lead < 0x80)
        return lead;
    if ((lead & 0xE0) == 0xC0)
        more = 1, code = lead & 0x1F, lowest = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        more = 2, code = lead & 0x0F, lowest = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        more = 3, code = lead & 0x07, lowest = 0x10000;
    else
        return utf8invalidbase + lead;
    // size - pos counts the lead byte too, so a lone "C3" as the last byte gives 1 <= 1 and is
    // invalid rather than read past the end.
    if (text.size() - pos <= more)
        return utf8invalidbase + lead;
    for (int i = 1; i <= more; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return utf8invalidbase + lead;
        code = (code << 6) | (byte(pos + i) & 0x3F);
    }
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9; C0 80 decodes to 0, below 0x80, so it is an
    // overlong form and invalid.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return utf8invalidbase + lead;
    length = more + 1;
    return code;
}

bool validutf8(QByteArrayView text) {
    const char* const data = text.data();
    qsizetype p = 0;
    while (p < text.size()) {
        // Plain ASCII 32 bytes at a time, then eight: most of a playlist is.
        constexpr quint64 high = 0x8080808080808080ULL;
        while (text.size() - p >= 32) {
            quint64 words[4];
            // memcpy reads the 32 bytes without needing the data to be aligned for quint64.
            std::memcpy(words, data + p, 32);
            if ((words[0] | words[1] | words[2] | words[3]) & high)
                break;
            p += 32;
        }
        while (text.size() - p >= 8) {
            quint64 word;
            std::memcpy(&word, data + p, 8);
            if (word & high)
                break;
            p += 8;
        }
        if (p == text.size())
            break;
        qsizetype length = 1;
        // A block with a high bit stops the fast loops; one code point is decoded at p, which may
        // still be ASCII, and the loop returns to the fast path.
        if (utf8codepoint(text, p, length) >= utf8invalidbase)
            return false;
        p += length;
    }
    return true;
}

namespace {

// Windows-1252 where it differs from Latin-1. The five bytes the code page leaves
// undefined keep their C1 control character, as Windows itself maps them.
constexpr char16_t cp1252high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QString fromwindows1252(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = b >= 0x80 && b < 0xA0 ? cp1252high[b - 0x80] : char16_t(b);
    }
    return text;
}
