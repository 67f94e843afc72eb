// settings.ini as any editor may have left it: every key the game uses read, and one
// written and read back.
#include "fuzzcheck.h"
#include "scratch.h"

#include "core/inifile.h"

#include <QTemporaryDir>
#include <cstdint>
#include <utility>

namespace {

const std::pair<const char*, const char*> keys[] = {
    {"controls", "device"},  {"controls", "button1"}, {"controls", "button2"},
    {"controls", "button3"}, {"controls", "button4"}, {"user", "username"}};
constexpr std::size_t keycount = std::size(keys);

struct Harness {
    QTemporaryDir folder{scratchtemplate()};
    QString path = settingspath(folder.path());
};

Harness& harness() {
    static Harness h;
    return h;
}

// A value a settings line can hold, in a file whose ends a write does not trim away: no
// control characters but line ends, no "[".
bool plain(QByteArrayView bytes, bool lineends) {
    for (const char c : bytes)
        if ((static_cast<unsigned char>(c) < 0x20 && !(lineends && (c == '\r' || c == '\n'))) ||
            (!lineends && c == '['))
            return false;
    return true;
}

} // namespace

// The input: a byte that picks the key, the value up to the first zero byte (the whole
// input when there is none: then the file is empty), the file after it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const auto& [section, key] = keys[data[0] % keycount];
    const qsizetype zero = input.indexOf('\0');
    const QByteArrayView value = zero < 0 ? input : input.first(zero);
    const QByteArrayView file = zero < 0 ? QByteArrayView() : input.sliced(zero + 1);
    writeinput(h.path, file.data(), file.size());

    const QString s = QLatin1String(section), k = QLatin1String(key);
    INIread(h.path, s, k);
    const QString written = QString::fromUtf8(value);
    INIwrite(h.path, s, k, written);
    const QString back = INIread(h.path, s, k);
    if (plain(value, false) && plain(file, true))
        check(back == written, "a written value reads back otherwise");
    return 0;
}
