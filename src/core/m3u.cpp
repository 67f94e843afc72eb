#include "m3u.h"

#include "core/utf8.h"
#include "platform/dialogs.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Far above any real playlist (a million entries take about 120 MB); a larger file is not
// read into memory. The playlist's offsets are 32-bit.
constexpr qint64 maxplaylistbytes = Playlist::maxbytes;

using Prefix = Playlist::Prefix;

qsizetype lastseparator(QByteArrayView text) {
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (text[i] == '\\' || text[i] == '/')
            return i;
    return -1;
}

// Compared in place: the test runs on every line.
bool infoline(QByteArrayView line) {
    return line.size() >= 7 && std::memcmp(line.data(), "#EXTINF", 7) == 0;
}

bool systemexists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool specialname(std::string_view name) {
    return name.empty() || name == "." || name == "..";
}

// A line's bytes hold the separators, the colon and the drive letters as single bytes in
// both encodings: UTF-8 letters are all bytes of 0x80 and above.
bool hasdrive(QByteArrayView line) {
    return line.size() > 1 && line[1] == ':' &&
           ((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= 'a' && line[0] <= 'z'));
}

// Where c first is in text, or -1; straight to the C library, as for every line.
qsizetype find(QByteArrayView text, char c) {
    const void* at = std::memchr(text.data(), c, static_cast<std::size_t>(text.size()));
    return at ? static_cast<const char*>(at) - text.data() : -1;
}

bool windowsline(QByteArrayView line) {
    return find(line, '\\') >= 0 || hasdrive(line);
}

// Whether the line's second character is ":". Its first character may take more than one
// byte in UTF-8; one of four bytes is two characters of a string, the second no colon.
bool secondcolon(QByteArrayView line, bool utf8) {
    qsizetype at = 1;
    if (utf8 && !line.isEmpty()) {
        const auto lead = static_cast<unsigned char>(line[0]);
        if (lead >= 0xF0)
            return false;
        at = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    }
    return line.size() > at && line[at] == ':';
}

// Where the first "/" or "\" is (npos: none). Parts are short: a byte at a time.
std::size_t separator(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '/' || text[i] == '\\')
            return i;
    return std::string_view::npos;
}

// "/" for every "\": the few in a path are found faster than every byte is looked at.
void toslashes(char* from, char* end) {
    while (
        (from = static_cast<char*>(std::memchr(from, '\\', static_cast<std::size_t>(end - from)))))
        *from++ = '/';
}

// Lower case for ASCII, else Unicode case folding: file names compared letter case aside.
// Plain ASCII is lowered eight bytes at a time: a large playlist has millions of names.
void fold(std::string_view name, std::string& key) {
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    key.resize(name.size());
    char* const out = key.data();
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + i, 8);
        if (word & high)
            break;
        // The top bit of each byte from "A" on, and of each byte past "Z": no carries below 0x80.
        const std::uint64_t froma = word + 0x3F3F3F3F3F3F3F3FULL;
        const std::uint64_t pastz = word + 0x2525252525252525ULL;
        word |= (froma & ~pastz & high) >> 2;
        std::memcpy(out + i, &word, 8);
    }
    for (; i < name.size(); ++i) {
        const char c = name[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
                      .toCaseFolded()
                      .toStdString();
            return;
        }
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
}

// The lengths of a folder's folded names, the last standing for all that long and longer: a
// guess of another length is no name of the folder. Most guesses are whole Windows lines,
// longer than any name beside them.
using Lengths = std::bitset<256>;

std::size_t lengthbit(std::size_t length) {
    return std::min<std::size_t>(length, Lengths().size() - 1);
}

// What one load learns of folders. Every entry of a Windows playlist is looked for up to
// three times; a system call for each guess would make a large playlist slow, so a guess
// under a folder whose listing lacks the next part of the path is answered from memory,
// and so is a name the listings hold exactly as written (a file or a folder, not a link).
// Listings are compared letter case aside, for file systems that ignore case; a name found
// only so is asked of the system, which has the last word. Paths are file-name bytes.
// The playlist's folder, where most guesses lie, is walked once.
class SongFinder {
  public:
    explicit SongFinder(std::string folder) : folder_(std::move(folder)) {}

    bool exists(const std::string& path) {
        if (path.empty())
            return false;
        if (!folder_.empty() && path.size() > folder_.size() &&
            std::string_view(path).starts_with(folder_))
            return answer(below(std::string_view(path).substr(folder_.size()), false), path);
        Node* node = top(path);
        return answer(follow(node, true, std::string_view(path).substr(node == &root_), false),
                      path);
    }

    // Whether the playlist's folder followed by rest exists, "\" read as "/" in rest when
    // slashes is set. Most guesses lie there: they start from its walk.
    bool existsbelow(std::string_view rest, bool slashes) {
        const Step step = below(rest, slashes);
        if (step != Step::ask)
            return step == Step::found;
        path_ = folder_;
        path_ += rest;
        if (slashes)
            toslashes(path_.data() + folder_.size(), path_.data() + path_.size());
        return systemexists(path_);
    }

  private:
    enum class State { unknown, listed, unlisted, missing };
    // A part of a path: in the listing, not there, or for the system to answer.
    enum class Step { found, missing, ask };

    struct Node;
    struct Child {
        std::string name; // as the folder has it
        Node* node = nullptr;
        bool plain = false; // a file or a folder: being listed, it exists
    };
    struct Node {
        std::string path;
        State state = State::unknown;
        std::unordered_map<std::string, Child> children; // by folded name
        Lengths lengths;
        // Whether a name holds a "\": seldom, while every guess with the Windows line as
        // written has one.
        bool backslashes = false;
    };

    // rest below the playlist's folder. The folder is walked once: a missing folder has no
    // songs, one the listings cannot answer for is left to the system, and so is one not
    // ending in "/", no folder of this system's paths.
    Step below(std::string_view rest, bool slashes) {
        if (!folderwalked_) {
            folderstep_ = folder_.empty() || folder_.back() == '/' ? walkfolder() : Step::ask;
            folderwalked_ = true;
        }
        return folderstep_ == Step::found ? follow(foldernode_, folderexact_, rest, slashes)
                                          : folderstep_;
    }

    static bool answer(Step step, const std::string& path) {
        return step == Step::found || (step == Step::ask && systemexists(path));
    }

    // Follows rest part by part below node: found when the listings show it exists.
    Step follow(Node* node, bool exact, std::string_view rest, bool slashes) {
        for (;;) {
            const std::size_t cut = slashes ? separator(rest) : rest.find('/');
            const std::string_view part = rest.substr(0, cut);
            Child* found = nullptr;
            if (const Step step = look(*node, part, found); step != Step::found)
                return step;
            exact = exact && found->name == part;
            if (cut == std::string_view::npos)
                return exact && found->plain ? Step::found : Step::ask;
            node = child(*node, *found);
            rest.remove_prefix(cut + 1);
        }
    }

    Step look(Node& node, std::string_view part, Child*& found) {
        if (specialname(part) || (node.state != State::listed && !list(node)))
            return Step::ask; // "." and ".." are the system's to follow
        if (!node.backslashes && part.find('\\') != std::string_view::npos)
            return Step::missing;
        fold(part, key_);
        if (!node.lengths.test(lengthbit(key_.size())))
            return Step::missing;
        const auto it = node.children.find(key_);
        if (it == node.children.end())
            return Step::missing;
        found = &it->second;
        return Step::found;
    }

    // Where a path's walk begins: at the root, or in the working folder for a relative path.
    Node* top(std::string_view path) { return path.starts_with('/') ? &root_ : &here_; }

    Step walkfolder() {
        Node* node = top(folder_);
        bool exact = true;
        for (std::size_t start = node == &root_ ? 1 : 0; start < folder_.size();) {
            const std::size_t slash = folder_.find('/', start);
            Child* found = nullptr;
            const std::string_view part = std::string_view(folder_).substr(start, slash - start);
            if (const Step step = look(*node, part, found); step != Step::found)
                return step;
            exact = exact && found->name == part;
            node = child(*node, *found);
            start = slash + 1;
        }
        foldernode_ = node;
        folderexact_ = exact;
        return Step::found;
    }

    // Whether the node's folder could be read; reads it the first time.
    bool list(Node& node) {
        if (node.state == State::unknown) {
            if (DIR* d = ::opendir(node.path.c_str())) {
                node.state = State::listed;
                std::string key;
                while (const dirent* e = ::readdir(d)) {
                    const std::string_view name(e->d_name);
                    if (name == "." || name == "..")
                        continue;
                    fold(name, key);
                    node.lengths.set(lengthbit(key.size()));
                    node.backslashes = node.backslashes || name.find('\\') != name.npos;
                    const auto [it, fresh] = node.children.try_emplace(
                        key, Child{std::string(name), nullptr,
                                   e->d_type == DT_REG || e->d_type == DT_DIR});
                    // Names that differ only in case: the system decides between them.
                    if (!fresh) {
                        it->second.node = &ambiguous_;
                        it->second.plain = false;
                    }
                }
                ::closedir(d);
            } else {
                node.state = errno == ENOENT || errno == ENOTDIR ? State::missing : State::unlisted;
            }
        }
        return node.state != State::unlisted;
    }

    Node* child(const Node& parent, Child& c) {
        if (!c.node) {
            nodes_.emplace_back();
            c.node = &nodes_.back();
            c.node->path = (parent.path == "/" ? std::string() : parent.path) + '/' + c.name;
        }
        return c.node;
    }

    Node root_{"/", State::unknown, {}, {}};
    Node here_{".", State::unknown, {}, {}};
    Node ambiguous_{std::string(), State::unlisted, {}, {}};
    std::deque<Node> nodes_;
    std::string folder_, path_; // the folder is walked once when it ends in "/"
    bool folderwalked_ = false, folderexact_ = false;
    Step folderstep_ = Step::ask;
    Node* foldernode_ = nullptr;
    std::string key_;
};

// Where the songs of one playlist's path lines lie on this system.
class PathFinder {
  public:
    PathFinder(const QString& folder, bool utf8)
        : utf8_(utf8), folderdrive_(folder.size() > 1 && folder.at(1) == QLatin1Char(':')),
          folder_(QFile::encodeName(folder).toStdString()),
          drive_(QFile::encodeName(folder.left(2)).toStdString()), finder_(folder_) {}

    // The entry's path for the line that begins at offset in the playlist's bytes: the
    // line resolved against the folder, or, for a line in Windows form found only with "/"
    // for "\", the part of it that names the song, its separators turned in place.
    void locate(char* line, qsizetype size, qsizetype offset, Playlist::Entry& e) {
        const QByteArrayView text(line, size);
        const Prefix asis = resolved(text);
        place(e, offset, size, asis);
        // Found as written, or a network share, which has no place on this system: it stays.
        if (!windowsline(text) || found(asis, text, false) ||
            (size > 1 && line[0] == '\\' && line[1] == '\\'))
            return;
        const bool drive = hasdrive(text);
        qsizetype from = drive ? 2 : 0;
        while (from < size && (line[from] == '\\' || line[from] == '/'))
            ++from;
        const QByteArrayView rest = text.sliced(from);
        const bool fromroot = drive || text.startsWith('\\');
        const Prefix prefix = found(Prefix::folder, rest, true)             ? Prefix::folder
                              : fromroot && found(Prefix::root, rest, true) ? Prefix::root
                                                                            : Prefix::none;
        if (prefix == Prefix::none)
            return;
        toslashes(line + from, line + size);
        place(e, offset + from, size - from, prefix);
    }

    // How the line is resolved against the folder (resolveplaylistpath).
    Prefix resolved(QByteArrayView line) const {
        const char first = line.isEmpty() ? '\0' : line[0];
        if (first == '\\' && !line.startsWith("\\\\"))
            return folderdrive_ ? Prefix::drive : Prefix::none; // root-relative
        if (first == '\\' || first == '/' || secondcolon(line, utf8_))
            return Prefix::none; // network path, drive path or POSIX absolute path
        return Prefix::folder;
    }

  private:
    static void place(Playlist::Entry& e, qsizetype start, qsizetype size, Prefix prefix) {
        e.pathstart = static_cast<std::uint32_t>(start);
        e.pathsize = static_cast<std::uint32_t>(size);
        e.prefix = static_cast<std::uint32_t>(prefix);
    }

    bool found(Prefix prefix, QByteArrayView text, bool slashes) {
        if (utf8_ && prefix == Prefix::folder)
            return finder_.existsbelow(std::string_view(text.data(), text.size()), slashes);
        switch (prefix) {
        case Prefix::folder:
            path_ = folder_;
            break;
        case Prefix::drive:
            path_ = drive_;
            break;
        case Prefix::root:
            path_.assign(1, '/');
            break;
        case Prefix::none:
            path_.clear();
            break;
        }
        const std::size_t from = path_.size();
        if (utf8_)
            path_.append(text.data(), static_cast<std::size_t>(text.size()));
        else
            path_ += fromwindows1252(text).toStdString();
        if (slashes)
            toslashes(path_.data() + from, path_.data() + path_.size());
        return finder_.exists(path_);
    }

    const bool utf8_, folderdrive_;
    const std::string folder_, drive_;
    SongFinder finder_;
    std::string path_;
};

// The whole file in a buffer of its size, which the playlist keeps. The system is asked to
// supply the buffer's pages in one call: a fault on the first touch of each of thousands of
// pages costs a large playlist a good part of the time of reading it. What the file grew
// by meanwhile follows.
QByteArray readwhole(QFile& file) {
    const qint64 expected = file.size();
    QByteArray bytes(expected, Qt::Uninitialized);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t from = (at + page - 1) / page * page;
    const std::uintptr_t to = (at + static_cast<std::uintptr_t>(bytes.size())) / page * page;
    if (page > 0 && to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE); // advice only
    qint64 got = 0;
    while (got < expected) {
        const qint64 step = file.read(bytes.data() + got, expected - got);
        if (step <= 0)
            break; // the file shrank, or an error the caller sees
        got += step;
    }
    bytes.truncate(got);
    if (got == expected)
        bytes += file.readAll();
    return bytes;
}

// The path of a single line, as a playlist of that one entry has it.
QString linepath(const QString& line, const QString& folder, bool look) {
    QByteArray bytes = line.toUtf8();
    Playlist::Entry e;
    PathFinder finder(folder, true);
    if (look) {
        finder.locate(bytes.data(), bytes.size(), 0, e);
    } else {
        e.pathsize = static_cast<std::uint32_t>(bytes.size());
        e.prefix = static_cast<std::uint32_t>(finder.resolved(bytes));
    }
    return Playlist(std::move(bytes), true, folder, {e}).path(0);
}

} // namespace

QString playlistfolder(const QString& playlist) {
    return playlist.left(
        std::max(playlist.lastIndexOf(QLatin1Char('\\')), playlist.lastIndexOf(QLatin1Char('/'))) +
        1);
}

QString resolveplaylistpath(const QString& line, const QString& folder) {
    return linepath(line, folder, false);
}

bool windowsplaylistpath(const QString& line) {
    return windowsline(line.toUtf8());
}

QString localplaylistpath(const QString& line, const QString& folder) {
    return linepath(line, folder, true);
}

bool LoadM3U(const QString& strFilename, Playlist& playlist, Dialogs& dialogs) {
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
    QByteArray bytes = readwhole(file);
    if (file.error() != QFileDevice::NoError || bytes.size() > maxplaylistbytes)
        return fail("Path/File access error", 75);
    file.close();

    // The playlist keeps the file's bytes: one pass finds the lines, and the names and paths
    // it keeps are ranges of them, decoded when asked for.
    const bool utf8 = validutf8(bytes);
    char* const data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype pos = utf8 && bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0; // a Windows editor's mark
    // Lines end in CR LF as written on Windows, or in LF as every other system writes them.
    // The line at pos: its end (before any CR) and where the next begins (past the LF, or
    // size + 1 after the last line).
    qsizetype end = 0, next = 0;
    const auto nextline = [&] {
        const void* lf = std::memchr(data + pos, '\n', static_cast<std::size_t>(size - pos));
        next = lf ? static_cast<const char*>(lf) - data + 1 : size + 1;
        end = std::min(next - 1, size);
        if (end > pos && data[end - 1] == '\r')
            --end;
    };
    // At least four lines, the first "#EXTM3U".
    qsizetype header = pos;
    for (int lf = 0; lf < 3; ++lf) {
        const void* at = std::memchr(data + header, '\n', static_cast<std::size_t>(size - header));
        if (!at)
            return false;
        header = static_cast<const char*>(at) - data + 1;
    }
    nextline();
    if (QByteArrayView(data + pos, end - pos) != QByteArrayView("#EXTM3U"))
        return false;
    pos = next;

    const QString folder = playlistfolder(strFilename);
    PathFinder finder(folder, utf8);
    std::vector<Playlist::Entry> entries;
    std::size_t names = 0, paths = 0;
    const auto entry = [&entries](std::size_t k) -> Playlist::Entry& {
        if (k == entries.size())
            return entries.emplace_back();
        if (k > entries.size())
            entries.resize(k + 1); // names ran ahead of their paths
        return entries[k];
    };
    const auto storename = [&](qsizetype start, qsizetype length) {
        Playlist::Entry& e = entry(names++);
        e.namestart = static_cast<std::uint32_t>(start);
        e.namesize = static_cast<std::uint32_t>(length);
    };
    bool namepending = true;
    // The entries of the first 64 KiB tell how many the whole file holds, near enough to
    // size the vector once; never more than the file's size in entries' bytes, as a file
    // that starts unlike it goes on could otherwise reserve many times itself.
    constexpr qsizetype sample = 64 * 1024;
    bool sized = false;
    qsizetype k = 1;
    for (; pos <= size; pos = next, ++k) {
        if (!sized && pos >= sample) {
            sized = true;
            const double estimate = static_cast<double>(entries.size()) * size / pos * 1.01;
            const auto most = static_cast<double>(size) / sizeof(Playlist::Entry);
            entries.reserve(static_cast<std::size_t>(std::min(estimate, most)) + 16);
        }
        nextline();
        const QByteArrayView line(data + pos, end - pos);
        if (infoline(line)) {
            const qsizetype name = find(line, ',') + 1; // the whole line when it has no comma
            storename(pos + name, end - pos - name);
            namepending = true;
            continue;
        }
        if (!namepending) {
            if (line.isEmpty())
                continue;
            const qsizetype filename = lastseparator(line) + 1;
            const qsizetype dot = line.lastIndexOf('.');
            if (dot < filename) {
                // Every line after the header has its entry, the rest empty.
                qsizetype lines = k;
                for (qsizetype at = end; at < size; ++at)
                    lines += data[at] == '\n';
                playlist = Playlist(std::move(bytes), utf8, folder, std::move(entries), lines + 1);
                return fail("Invalid procedure call or argument", 5);
            }
            storename(pos + filename, dot - filename);
        }
        finder.locate(data + pos, end - pos, pos, entry(paths++));
        namepending = false;
    }
    // Names run ahead of or behind their paths; the paths decide the length.
    entries.resize(paths);
    if (entries.capacity() > 2 * entries.size() + 16)
        entries.shrink_to_fit(); // names far ahead of their paths made the vector too large
    playlist = Playlist(std::move(bytes), utf8, folder, std::move(entries));
    return true;
}
