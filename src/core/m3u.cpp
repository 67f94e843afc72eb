#include "m3u.h"

#include "core/utf8.h"
#include "platform/dialogs.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>

namespace {

// Far above any real playlist (a million entries take about 120 MB); a larger file is not
// read into memory.
constexpr qint64 maxplaylistbytes = qint64(1) << 30;

// Windows-1252 where it differs from Latin-1. The five bytes the code page leaves
// undefined keep their C1 control character, as Windows itself maps them.
constexpr char16_t cp1252high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

qsizetype lastseparator(const QString& text) {
    return std::max(text.lastIndexOf(QLatin1Char('\\')), text.lastIndexOf(QLatin1Char('/')));
}

qsizetype lastseparator(QByteArrayView text) {
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (text[i] == '\\' || text[i] == '/')
            return i;
    return -1;
}

bool exists(const QString& path) {
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// Two texts in one string of exactly their size: a large playlist keeps a million paths.
QString joined(QStringView a, QStringView b) {
    QString text(a.size() + b.size(), Qt::Uninitialized);
    std::copy(a.begin(), a.end(), text.begin());
    std::copy(b.begin(), b.end(), text.begin() + a.size());
    return text;
}

bool specialname(QStringView name) {
    return name.isEmpty() || name == u"." || name == u"..";
}

bool hasdrive(const QString& line) {
    return line.size() > 1 && line.at(1) == QLatin1Char(':') && line.at(0).isLetter() &&
           line.at(0).unicode() < 0x80;
}

// What one load learns of folders. Every entry of a Windows playlist is looked for up to
// three times; a system call for each guess would make a large playlist slow, so a guess
// under a folder whose listing lacks the next part of the path is answered from memory.
// Listings are compared letter case aside, for file systems that ignore case; a name the
// listing holds is still asked of the system, which has the last word.
class SongFinder {
  public:
    bool exists(const QString& path) {
        if (!path.startsWith(QLatin1Char('/')))
            return ::exists(path);
        Node* node = &root_;
        qsizetype start = 1;
        for (;;) {
            const qsizetype slash = path.indexOf(QLatin1Char('/'), start);
            const QStringView part = QStringView(path).mid(start, slash < 0 ? -1 : slash - start);
            if (specialname(part) || !list(*node))
                return ::exists(path); // "." and ".." are the system's to follow
            const auto it = node->children.find(folded(part));
            if (it == node->children.end())
                return false;
            if (slash < 0)
                return ::exists(path);
            node = child(*node, it->second);
            start = slash + 1;
        }
    }

  private:
    enum class State { unknown, listed, unlisted, missing };
    struct Node;
    struct Child {
        QString name; // as the folder has it
        Node* node = nullptr;
    };
    // Qt's string hash is slow for a hundred thousand look-ups; the standard one is not.
    struct Hash {
        std::size_t operator()(const QString& s) const noexcept {
            return std::hash<std::u16string_view>{}(std::u16string_view(
                reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())));
        }
    };
    struct Node {
        QString path;
        State state = State::unknown;
        std::unordered_map<QString, Child, Hash> children; // by case-folded name
    };

    static QString folded(QStringView text) {
        QString out(text.size(), Qt::Uninitialized);
        QChar* o = out.data();
        for (const QChar c : text) {
            if (c.unicode() >= 0x80)
                return text.toString().toCaseFolded();
            *o++ = c.unicode() >= 'A' && c.unicode() <= 'Z' ? QChar(c.unicode() + 32) : c;
        }
        return out;
    }

    // Whether the node's folder could be read; reads it the first time.
    bool list(Node& node) {
        if (node.state == State::unknown) {
            if (DIR* d = ::opendir(QFile::encodeName(node.path).constData())) {
                node.state = State::listed;
                while (const dirent* e = ::readdir(d)) {
                    const QString name = QFile::decodeName(e->d_name);
                    if (name == QLatin1String(".") || name == QLatin1String(".."))
                        continue;
                    // Names that differ only in case: the system decides between them.
                    const QString key = folded(name);
                    const auto [it, fresh] = node.children.try_emplace(key, Child{name});
                    if (!fresh)
                        it->second.node = &ambiguous_;
                }
                ::closedir(d);
            } else {
                node.state = errno == ENOENT || errno == ENOTDIR ? State::missing : State::unlisted;
            }
        }
        if (node.state == State::missing)
            node.children.clear();
        return node.state != State::unlisted;
    }

    Node* child(const Node& parent, Child& c) {
        if (!c.node) {
            nodes_.emplace_back();
            c.node = &nodes_.back();
            c.node->path = (parent.path == QLatin1String("/") ? QString() : parent.path) +
                           QLatin1Char('/') + c.name;
        }
        return c.node;
    }

    Node root_{QStringLiteral("/"), State::unknown, {}};
    Node ambiguous_{QString(), State::unlisted, {}};
    std::deque<Node> nodes_;
};

QString findsong(const QString& line, const QString& folder, SongFinder& finder);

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

QString playlistfolder(const QString& playlist) {
    return playlist.left(lastseparator(playlist) + 1);
}

QString resolveplaylistpath(const QString& line, const QString& folder) {
    const QChar first = line.isEmpty() ? QChar() : line.at(0);
    const QChar second = line.size() > 1 ? line.at(1) : QChar();
    if (first == QLatin1Char('\\') && second != QLatin1Char('\\')) {
        // Root-relative: on the playlist's drive, when it has one.
        const bool folderdrive = folder.size() > 1 && folder.at(1) == QLatin1Char(':');
        return folderdrive ? joined(QStringView(folder).left(2), line) : line;
    }
    if (first == QLatin1Char('\\') || second == QLatin1Char(':') || first == QLatin1Char('/'))
        return line; // network path, drive path or POSIX absolute path
    return joined(folder, line);
}

bool windowsplaylistpath(const QString& line) {
    return line.contains(QLatin1Char('\\')) || hasdrive(line);
}

QString localplaylistpath(const QString& line, const QString& folder) {
    SongFinder finder;
    return findsong(line, folder, finder);
}

namespace {

QString findsong(const QString& line, const QString& folder, SongFinder& finder) {
    const QString resolved = resolveplaylistpath(line, folder);
    if (!windowsplaylistpath(line) || finder.exists(resolved))
        return resolved;
    if (line.startsWith(QLatin1String("\\\\")))
        return resolved; // a network share has no place on this system
    const bool drive = hasdrive(line);
    QString rest = drive ? line.mid(2) : line;
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool fromroot = drive || line.startsWith(QLatin1Char('\\'));
    qsizetype skip = 0;
    while (skip < rest.size() && rest.at(skip) == QLatin1Char('/'))
        ++skip;
    const QString relative = joined(folder, QStringView(rest).mid(skip));
    if (finder.exists(relative))
        return relative;
    if (fromroot) {
        const QString absolute = joined(u"/", QStringView(rest).mid(skip));
        if (finder.exists(absolute))
            return absolute;
    }
    return resolved;
}

} // namespace

bool LoadM3U(const QString& strFilename, QStringList& strFilePaths, QStringList& strNames,
             Dialogs& dialogs) {
    const QFileInfo info(strFilename);
    if (strFilename.isEmpty() || !info.exists())
        return false;
    const auto fail = [&](const char* description, int number) {
        dialogs.message(QLatin1String(description) + QStringLiteral(" Number: ") +
                            QString::number(number),
                        QString(), Dialogs::Icon::warning);
        return false;
    };
    // There but not readable as a file: a folder, a device, a pipe.
    if (!info.isFile())
        return fail("Path/File access error", 75);
    QFile file(strFilename);
    if (!file.open(QIODevice::ReadOnly))
        return fail("Permission denied", 70);
    if (file.size() > maxplaylistbytes)
        return fail("Out of memory", 7);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() > maxplaylistbytes)
        return fail("Path/File access error", 75);
    file.close();

    // The text is split and tested as bytes; only the names and paths that are kept
    // become strings.
    QByteArrayView text(bytes);
    const bool utf8 = validutf8(text);
    if (utf8 && text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3); // the mark some Windows editors put before UTF-8 text
    const auto decode = [utf8](QByteArrayView piece) {
        return utf8 ? QString::fromUtf8(piece) : fromwindows1252(piece);
    };

    // Lines end in CR LF as written on Windows, or in LF as every other system writes them.
    // Counting the info lines too lets the lists be sized once.
    qsizetype n = 0, infolines = 0;
    for (qsizetype at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) {
        ++n;
        infolines += text.sliced(at + 1).startsWith("#EXTINF");
    }
    qsizetype pos = 0;
    const auto nextline = [&] {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = end + 1;
        return line;
    };
    if (n <= 2 || nextline() != QByteArrayView("#EXTM3U"))
        return false;

    const QString folder = playlistfolder(strFilename);
    SongFinder finder;
    QStringList paths, names;
    paths.reserve(n - infolines);
    names.reserve(std::max(infolines, n - infolines));
    bool namepending = true;
    const auto storepath = [&](QByteArrayView line) {
        paths.append(findsong(decode(line), folder, finder));
        namepending = false;
    };
    for (qsizetype k = 1; k <= n; ++k) {
        const QByteArrayView line = nextline();
        if (line.startsWith("#EXTINF")) {
            const qsizetype comma = line.indexOf(',');
            names.append(decode(comma >= 0 ? line.sliced(comma + 1) : line));
            namepending = true;
        } else if (!namepending) {
            if (line.isEmpty())
                continue;
            const QByteArrayView filename = line.sliced(lastseparator(line) + 1);
            const qsizetype dot = filename.lastIndexOf('.');
            if (dot < 0) {
                paths.resize(n + 1);
                names.resize(n + 1);
                strFilePaths = std::move(paths);
                strNames = std::move(names);
                return fail("Invalid procedure call or argument", 5);
            }
            names.append(decode(filename.first(dot)));
            storepath(line);
        } else {
            storepath(line);
        }
    }
    // Names run ahead of or behind their paths; the paths decide the length.
    names.resize(paths.size());
    for (QStringList* list : {&paths, &names})
        if (list->capacity() > list->size() + list->size() / 8 + 16)
            list->squeeze(); // blank lines or bare paths made the first guess too large
    strFilePaths = std::move(paths);
    strNames = std::move(names);
    return true;
}
