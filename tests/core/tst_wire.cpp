/*
 * Exercises the wire codec and the stream framer: the catalogue of message kinds and each role's
 * kind order, building and parsing messages, player entries, decimals, whole numbers and chat
 * escaping, then a Framer cutting byte streams into message, clip and dropped pieces. Two recorded
 * sessions are rebuilt in code by clientsession and serversession, checked byte for byte against
 * fixture files, and replayed through framechunks under every split and many random chunkings,
 * with samepieces naming the first difference. Later framer tests feed junk, endless messages,
 * floods and clips of known, unknown or wrong size. arrivalloop models a receiver that keeps
 * nothing between arrivals and checks that what the codec writes also suits it.
 */
#include "core/framer.h"
#include "core/messages.h"
#include "core/wire.h"

#include <QFile>
#include <QSet>
#include <QtTest>
#include <cmath>
#include <random>

namespace {

// The clip bytes of the recorded session: every byte value, with texts that look like
// the protocol ("klse", "|", whole messages, klseclos itself) at fixed places.
QByteArray sessionclip(int size, int seed) {
    // Starts zero-filled and then fills every byte with (i * 7 + seed) % 256; for seed 3, i = 0
    // gives 3 and i = 37 gives 262 % 256 = 6. Since 7 and 256 share no factor, any 256 consecutive
    // indices cover all byte values, so a 1500-byte clip holds each value at least once.
    QByteArray clip(size, '\0');
    for (int i = 0; i < size; ++i)
        clip[i] = static_cast<char>((i * 7 + seed) % 256);
    // replace() with the text's own length overwrites in place, so the clip keeps exactly `size`
    // bytes. The marks sit far enough apart for size 1500 not to overlap. The last one makes the
    // clip end in "klse", just before the bytes that follow it, so a framer that scanned for the
    // prefix instead of counting bytes would go wrong.
    const std::pair<int, QByteArray> marks[] = {{100, "klse"},
                                                {200, "|"},
                                                {300, "klseclos|klsecloseinde"},
                                                {400, "klsechat|x|klsechateinde"},
                                                {size - 4, "klse"}};
    for (const auto& [at, text] : marks)
        clip.replace(at, text.size(), text);
    return clip;
}

// Used both as the length of the session clips and as the clip size handed to the framer in
// session(), so the two must stay equal for the expected pieces to hold.
constexpr int sessionclipsize = 1500;

// A piece as the test expects it.
struct Expected {
    // Defaults suit a message piece; clippiece overrides both the type and the kind.
    Piece::Type type = Piece::Type::message;
    // Stays invalid for clip pieces; message() derives it from the raw bytes.
    MessageKind kind = MessageKind::invalid;
    // Compared against both the piece's raw bytes and its size field in samepieces.
    QByteArray raw;
    // Only checked when the type is message, so clip expectations leave it empty.
    QStringList fields;
};

// The kind comes from kindof on the raw bytes, so a test only has to state the bytes and the
// fields it expects the parser to produce.
Expected message(const QByteArray& raw, const QStringList& fields) {
    return {Piece::Type::message, kindof(raw), raw, fields};
}

// A clip carries no kind and no fields; only its bytes and their count are compared.
Expected clippiece(const QByteArray& clip) {
    return {Piece::Type::clip, MessageKind::invalid, clip, {}};
}

// Gives a short label for failure messages; clipofwrongsize also compares these labels directly. A
// dropped piece is labelled by its size field, not by its raw bytes.
QString describe(const Piece& p) {
    if (p.type == Piece::Type::clip)
        return QStringLiteral("clip of %1 bytes").arg(p.raw.size());
    if (p.type == Piece::Type::dropped)
        return QStringLiteral("dropped %1 bytes").arg(p.size);
    // A message is labelled by its tag alone, so two messages of one kind with different fields
    // read the same here; samepieces adds the fields itself.
    return QString::fromLatin1(messageinfo(p.kind).tag);
}

// Wraps the expectation in a Piece so that expected and received pieces are labelled by the same
// code.
QString describe(const Expected& e) {
    Piece p;
    p.type = e.type;
    p.kind = e.kind;
    p.raw = e.raw;
    // An expected piece's size is always the length of its bytes, matching what samepieces demands
    // of received pieces.
    p.size = e.raw.size();
    return describe(p);
}

// Compares pieces with the expected ones, naming the first difference.
bool samepieces(const QList<Piece>& got, const QList<Expected>& want, QString* why) {
    // Runs up to the longer list so that both a missing piece and a surplus one are reported; the
    // side that has run out is shown as "nothing".
    for (qsizetype i = 0; i < std::max(got.size(), want.size()); ++i) {
        if (i >= got.size() || i >= want.size()) {
            *why = QStringLiteral("piece %1: got %2, want %3")
                       .arg(i)
                       .arg(i < got.size() ? describe(got[i]) : QStringLiteral("nothing"))
                       .arg(i < want.size() ? describe(want[i]) : QStringLiteral("nothing"));
            return false;
        }
        const Piece& g = got[i];
        const Expected& w = want[i];
        // The size must match the raw length for every piece type, dropped ones included; fields
        // are compared only for messages, since clips have none to check.
        if (g.type != w.type || g.kind != w.kind || g.raw != w.raw || g.size != w.raw.size() ||
            (w.type == Piece::Type::message && g.fields != w.fields)) {
            *why = QStringLiteral("piece %1: got %2 [%3], want %4 [%5]")
                       .arg(i)
                       .arg(describe(g), g.fields.join(QLatin1Char('|')), describe(w),
                            w.fields.join(QLatin1Char('|')));
            return false;
        }
    }
    return true;
}

// Returns an empty array when the file cannot be opened; every caller checks isEmpty, so a missing
// fixture fails there and not in a confusing byte comparison.
QByteArray readfixture(const QString& name) {
    // Named from the source folder: a compiler cache may give __FILE__ as a relative path.
    QFile file(QStringLiteral(KLINKOR_SOURCE_DIR "/tests/core/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Fills only the first two of the five players; the rest keep their defaults and come out as
// "0_0_0_0__3_0" entries. The song variant sets answer and clock, the trivia variant question
// points instead. The host's song entry reads "3_7_0_7_Host_3_31": answer, clock, points, total,
// name, correct choice, country.
GameState resultgame(bool trivia) {
    GameState game;
    // The correct choice is written into every player's entry, default players included, which is
    // why each expected entry carries a 3 in the sixth place.
    game.correctchoice = 3;
    Player& host = game.players[0];
    host.name = QStringLiteral("Host");
    host.country = 31;
    Player& anna = game.players[1];
    anna.name = QStringLiteral("anna_b");
    anna.country = 1;
    if (trivia) {
        host.totalscore = 7;
        anna.questionpoints = 12;
        anna.totalscore = 19;
    } else {
        host.answer = 3;
        host.answerclock = 7;
        host.totalscore = 7;
        anna.answer = 1;
    }
    return game;
}

// The recorded session of a game client: what the server sent, message by message, built
// with the codec, and the pieces a receiver must make of it.
struct Session {
    // The whole stream in the order the add calls run; fixtures() compares it with the recorded
    // file.
    QByteArray bytes;
    // What a framer must yield for those bytes, in the same order.
    QList<Expected> pieces;
};

Session clientsession() {
    Session s;
    // Appends the bytes and their expectation together, so stream and expected pieces cannot drift
    // apart.
    const auto add = [&](const QByteArray& raw, const QStringList& fields) {
        s.bytes += raw;
        s.pieces << message(raw, fields);
    };
    add(registrationmessage(QStringLiteral("anna_b"), 1, 31), {"anna_b", "1", "31"});
    // A server chat line is escaped when written and parsemessage does not unescape, so the
    // expected field holds the escaped form: each quote gets a backslash and each backslash is
    // doubled.
    add(chatmessage(QStringLiteral("<anna_b> hallo 'allemaal' c:\\temp")),
        {QStringLiteral("<anna_b> hallo \\'allemaal\\' c:\\\\temp")});
    add(chatmessage(QStringLiteral("<Zoë> 東京 – ok")), {QStringLiteral("<Zoë> 東京 – ok")});
    const std::array<QString, 5> choices = {
        QString(), QStringLiteral("Abba - Waterloo"), QStringLiteral("Queen - Bohemian Rhapsody"),
        QStringLiteral("Björk - Jóga"), QStringLiteral("AC/DC - T.N.T.")};
    // Choice 0 is never written; the fields are choices 1 to 4 followed by the two numbers.
    add(choicesmessage(choices, 1, 1), {choices[1], choices[2], choices[3], choices[4], "1", "1"});

    // songmessages writes the open message, the clip and the close message, so the expectation
    // lists those three pieces around the raw clip.
    const QByteArray clip1 = sessionclip(sessionclipsize, 3);
    s.bytes += songmessages(clip1);
    s.pieces << message(openmessage(), {}) << clippiece(clip1) << message(closemessage(), {});
    add(chatmessage(QStringLiteral("<server> snel!")), {"<server> snel!"});
    // Five player entries and then one empty field; the three unused players appear with empty
    // names.
    add(resultmessage(MessageKind::klseantw, resultgame(false)),
        {"3_7_0_7_Host_3_31", "1_0_0_0_anna_b_3_1", "0_0_0_0__3_0", "0_0_0_0__3_0", "0_0_0_0__3_0",
         ""});
    add(choicesmessage({QString(), "A", "B", "C", "D"}, 2, 1), {"A", "B", "C", "D", "2", "1"});

    // A server may relay a chat line between the clip and klseclos.
    const QByteArray clip2 = sessionclip(sessionclipsize, 11);
    // Built apart so the stream can place this chat between the clip and the close message; the
    // framer must take exactly the clip size and then read the chat.
    const QByteArray late = chatmessage(QStringLiteral("<Zoë> te laat"));
    s.bytes += openmessage() + clip2 + late + closemessage();
    s.pieces << message(openmessage(), {}) << clippiece(clip2)
             << message(late, {QStringLiteral("<Zoë> te laat")}) << message(closemessage(), {});

    TriviaMessage trivia;
    trivia.questionnr = QStringLiteral("812");
    trivia.question = QStringLiteral("wat is de hoofdstad van frankrijk?");
    trivia.answercount = 1;
    trivia.mask = QStringLiteral("******");
    trivia.poster = QStringLiteral("jan");
    trivia.number = 3;
    trivia.fastest = QStringLiteral("nobody");
    trivia.fastesttime = 100;
    trivia.hint = QStringLiteral("**r**s");
    // The expected fields show triviamessage leaving the seventh field empty and writing a whole
    // fastest time of 100 without a separator.
    add(triviamessage(trivia, QLatin1Char('.')),
        {"812", "wat is de hoofdstad van frankrijk?", "1", "******", "jan", "3", "", "nobody",
         "100", "**r**s"});
    // Coloured chats are not escaped; the later quoted answer arrives with its quotes untouched.
    add(colouredchatmessage(MessageKind::klsecha2, QStringLiteral("anna_b found the answer (+12)")),
        {"anna_b found the answer (+12)"});
    add(resultmessage(MessageKind::klseant2, resultgame(true)),
        {"0_0_0_7_Host_3_31", "0_0_12_19_anna_b_3_1", "0_0_0_0__3_0", "0_0_0_0__3_0",
         "0_0_0_0__3_0", ""});
    // An empty coloured chat still carries one empty field.
    add(colouredchatmessage(MessageKind::klsecha4, QString()), {""});
    add(colouredchatmessage(MessageKind::klsecha3, QStringLiteral("The answer was: 'parijs'")),
        {"The answer was: 'parijs'"});
    // The klseeind entries leave out the country, ending after the correct choice.
    add(resultmessage(MessageKind::klseeind, resultgame(true)),
        {"0_0_0_7_Host_3", "0_0_12_19_anna_b_3", "0_0_0_0__3", "0_0_0_0__3", "0_0_0_0__3", ""});
    add(kickmessage(), {});
    // The stop message carries a single empty field, the kick message none.
    add(stopmessage(), {""});
    return s;
}

// The stream in the other direction, read by the server end; here chat lines are not escaped, so
// quotes and backslashes arrive as typed.
Session serversession() {
    Session s;
    const auto add = [&](const QByteArray& raw, const QStringList& fields) {
        s.bytes += raw;
        s.pieces << message(raw, fields);
    };
    add(usermessage(QStringLiteral("anna_b"), 31), {"anna_b", "31"});
    add(clientchatmessage(QStringLiteral("<anna_b> hoi 'jij' \\ daar")),
        {QStringLiteral("<anna_b> hoi 'jij' \\ daar")});
    add(answermessage(2, 7), {"2", "7"});
    // The time is written with the given separator: 12.345 with a comma becomes "12,345".
    add(triviaanswermessage(QStringLiteral("parijs"), 12.345, QLatin1Char(',')),
        {"parijs", "12,345"});
    add(triviaanswermessage(QStringLiteral("paris"), 9.5, QLatin1Char('.')), {"paris", "9.5"});
    add(clientchatmessage(QStringLiteral("<Zoë> ça va? 東京")),
        {QStringLiteral("<Zoë> ça va? 東京")});
    // Nothing escapes "|": the line arrives cut there, the rest as an extra field.
    add(clientchatmessage(QStringLiteral("<anna_b> a|b")), {"<anna_b> a", "b"});
    return s;
}

// Feeds the chunks in order to one framer and gathers every piece.
QList<Piece> framechunks(Role role, const QList<QByteArray>& chunks, qint64 clipbytes = 0) {
    // A fresh framer per call, so no state leaks between runs; the clip size is set before any
    // feed, and 0 leaves it unknown. Pieces from all feeds are joined in order.
    Framer framer(role);
    framer.setclipbytes(clipbytes);
    QList<Piece> pieces;
    for (const QByteArray& chunk : chunks)
        pieces += framer.feed(chunk);
    return pieces;
}

// The receive loop of a copy that keeps nothing between arrivals: nine passes over one
// arrival, a pass either cuts the text before the prefix or takes, in kind order, each
// kind whose tag the remaining text begins with, up to its end tag.
struct LoopResult {
    // The cut pieces in order, messages and raw text alike.
    QList<QByteArray> pieces;
    // Set when a tenth pass would be needed; the text left over is then not cut.
    bool overflow = false;
};

// The text is taken by value because each pass removes what it cuts. A pass either cuts the run of
// text before the next prefix as one piece, or tries every kind in the role's order. If nothing
// matches, such as an unknown tag, the text is unchanged and the loop spins until pass ten sets
// overflow.
LoopResult arrivalloop(QByteArray text, Role role) {
    const QByteArray prefix = receiveprefix(role).toByteArray();
    LoopResult result;
    for (int pass = 1; !text.isEmpty(); ++pass) {
        if (pass > 9) {
            result.overflow = true;
            break;
        }
        if (!text.startsWith(prefix)) {
            qsizetype at = text.indexOf(prefix);
            // With no later prefix the whole remainder becomes one piece.
            if (at < 0)
                at = text.size();
            result.pieces << text.left(at);
            text.remove(0, at);
            continue;
        }
        // Several kinds may be cut in one pass, one after the other, as long as the remaining text
        // begins with the next kind's tag in this order.
        for (MessageKind kind : kindorder(role)) {
            const MessageInfo& info = messageinfo(kind);
            // Searched over the whole remaining text before the tag is checked, so the first
            // occurrence of that end tag anywhere is the cut point, even one inside a field.
            const qsizetype end = text.indexOf(info.endtag);
            if (text.startsWith(info.tag) && end >= 0) {
                // The end tag is the eight-byte tag plus "einde", so a klsechat message ends 13
                // bytes past the start of its end tag.
                const qsizetype size = end + qstrlen(info.endtag);
                result.pieces << text.left(size);
                text.remove(0, size);
            }
        }
    }
    return result;
}

} // namespace

// Needed so QFETCH and addColumn can carry these types through the data-driven tests.
Q_DECLARE_METATYPE(Role)
Q_DECLARE_METATYPE(MessageKind)
Q_DECLARE_METATYPE(Expected)

class TestWire : public QObject {
    Q_OBJECT

  private slots:
    // --- The catalogue.

    void catalogue() {
        // Starts at 1, so catalogue entry 0 is not checked. Each tag must be unique, eight bytes
        // long, begin with the prefix of its receiving role, and have the tag plus "einde" as end
        // tag. kindof must find it with no role or with its own role, and must give invalid for
        // the other role.
        QSet<QByteArray> tags;
        for (std::size_t i = 1; i < messagecatalogue.size(); ++i) {
            const MessageInfo& info = messagecatalogue[i];
            const QByteArray tag(info.tag);
            QVERIFY2(!tags.contains(tag), info.tag);
            tags << tag;
            QCOMPARE(tag.size(), 8);
            QVERIFY(tag.startsWith(info.receiver == Role::client ? "klse" : "klcl"));
            QCOMPARE(QByteArray(info.endtag), tag + "einde");
            QCOMPARE(kindof(tag), info.kind);
            QCOMPARE(kindof(tag, info.receiver), info.kind);
            const Role other = info.receiver == Role::client ? Role::server : Role::client;
            QCOMPARE(kindof(tag, other), MessageKind::invalid);
        }
        // 19 distinct tags; together with the count check below, every catalogue kind appears in
        // exactly one role's order.
        QCOMPARE(tags.size(), 19);
        // Each end's order holds every kind it receives once.
        for (Role role : {Role::client, Role::server}) {
            QSet<MessageKind> kinds;
            for (MessageKind kind : kindorder(role)) {
                QCOMPARE(messageinfo(kind).receiver, role);
                kinds << kind;
            }
            // A duplicate in an order would make the set smaller than the list.
            QCOMPARE(kinds.size(), qsizetype(kindorder(role).size()));
        }
        QCOMPARE(kindorder(Role::client).size() + kindorder(Role::server).size(), 19u);
    }

    // Compares the four letters after the prefix of each tag. The order matters: arrivalloop tries
    // kinds in exactly this sequence.
    void kindorders() {
        QStringList client, server;
        for (MessageKind kind : kindorder(Role::client))
            client << QString::fromLatin1(messageinfo(kind).tag).mid(4);
        for (MessageKind kind : kindorder(Role::server))
            server << QString::fromLatin1(messageinfo(kind).tag).mid(4);
        QCOMPARE(client.join(QLatin1Char(',')),
                 QStringLiteral(
                     "chat,kik1,cha2,cha3,cha4,antw,ant2,triv,eind,star,keuz,stop,regi,open,clos"));
        QCOMPARE(server.join(QLatin1Char(',')), QStringLiteral("chat,user,antw,triv"));
    }

    // kindof looks only at the start: a whole message, a bare tag or a tag with anything after it
    // all give the kind. Fewer than eight bytes, an unknown tag, capitals, or bytes before the tag
    // give invalid.
    void kindbytag_data() {
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<MessageKind>("kind");
        QTest::newRow("whole message")
            << QByteArray("klsechat|hi|klsechateinde") << MessageKind::klsechat;
        QTest::newRow("tag only") << QByteArray("klcltriv") << MessageKind::klcltriv;
        QTest::newRow("tag and more") << QByteArray("klseopenXYZ") << MessageKind::klseopen;
        QTest::newRow("short") << QByteArray("klsech") << MessageKind::invalid;
        QTest::newRow("empty") << QByteArray() << MessageKind::invalid;
        QTest::newRow("unknown kind")
            << QByteArray("klsezzzz|x|klsezzzzeinde") << MessageKind::invalid;
        QTest::newRow("capitals") << QByteArray("KLSECHAT|x|KLSECHATEINDE") << MessageKind::invalid;
        QTest::newRow("raw clip bytes")
            << QByteArray("\xff\xfb\x90\x00klsechat") << MessageKind::invalid;
    }
    void kindbytag() {
        QFETCH(QByteArray, piece);
        QFETCH(MessageKind, kind);
        QCOMPARE(kindof(piece), kind);
    }

    // --- Building.

    void fixedmessages() {
        // The open, close and kick messages carry no field; the stop message carries one empty
        // field, written as "||".
        QCOMPARE(kickmessage(), QByteArray("klsekik1|klsekik1einde"));
        QCOMPARE(openmessage(), QByteArray("klseopen|klseopeneinde"));
        QCOMPARE(closemessage(), QByteArray("klseclos|klsecloseinde"));
        QCOMPARE(stopmessage(), QByteArray("klsestop||klsestopeinde"));
    }

    // Each row pairs a builder's output with the exact bytes expected. Server chat escapes,
    // coloured and client chats do not. The song bytes are open, clip and close with the clip
    // untouched even when it holds "|klse". A whole decimal is written without fraction, and UTF-8
    // is used for non-ASCII text.
    void build_data() {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("chat escaped") << chatmessage(QStringLiteral("<jan> it's c:\\x"))
                                      << QByteArray("klsechat|<jan> it\\'s c:\\\\x|klsechateinde");
        QTest::newRow("cha2") << colouredchatmessage(MessageKind::klsecha2,
                                                     QStringLiteral("jan found an answer (+4)"))
                              << QByteArray("klsecha2|jan found an answer (+4)|klsecha2einde");
        QTest::newRow("cha3 not escaped")
            << colouredchatmessage(MessageKind::klsecha3,
                                   QStringLiteral("The answers were: 'paris','london'"))
            << QByteArray("klsecha3|The answers were: 'paris','london'|klsecha3einde");
        QTest::newRow("empty cha4") << colouredchatmessage(MessageKind::klsecha4, QString())
                                    << QByteArray("klsecha4||klsecha4einde");
        QTest::newRow("star") << startmessage(QStringLiteral("20"), 31)
                              << QByteArray("klsestar|20|31|klsestareinde");
        QTest::newRow("keuz") << choicesmessage({QString(), "a", "b", "c", "d"}, 12, 3)
                              << QByteArray("klsekeuz|a|b|c|d|12|3|klsekeuzeinde");
        QTest::newRow("regi") << registrationmessage(QStringLiteral("piet"), 2, 0)
                              << QByteArray("klseregi|piet|2|0|klseregieinde");
        QTest::newRow("song") << songmessages("ab|klse")
                              << QByteArray("klseopen|klseopeneindeab|klseklseclos|klsecloseinde");
        QTest::newRow("user") << usermessage(QStringLiteral("piet"), 155)
                              << QByteArray("klcluser|piet|155|klclusereinde");
        QTest::newRow("client chat not escaped")
            << clientchatmessage(QStringLiteral("<piet> it's"))
            << QByteArray("klclchat|<piet> it's|klclchateinde");
        QTest::newRow("antw") << answermessage(4, 0) << QByteArray("klclantw|4|0|klclantweinde");
        QTest::newRow("triv comma")
            << triviaanswermessage(QStringLiteral("new york"), 3.25, QLatin1Char(','))
            << QByteArray("klcltriv|new york|3,25|klcltriveinde");
        QTest::newRow("triv whole")
            << triviaanswermessage(QStringLiteral("x"), 15, QLatin1Char('.'))
            << QByteArray("klcltriv|x|15|klcltriveinde");
        TriviaMessage t;
        t.questionnr = QStringLiteral("7");
        t.question = QStringLiteral("q?");
        t.answercount = 3;
        t.mask = QStringLiteral("3 answers!");
        t.poster = QStringLiteral("p");
        t.number = 1;
        t.fastest = QStringLiteral("anna");
        t.fastesttime = 9.51;
        // The empty hint still yields a field, so the message ends in "||" before the end tag.
        QTest::newRow("klsetriv")
            << triviamessage(t, QLatin1Char(','))
            << QByteArray("klsetriv|7|q?|3|3 answers!|p|1||anna|9,51||klsetriveinde");
        QTest::newRow("utf-8 name")
            << registrationmessage(QStringLiteral("Zoë 東"), 1, 2)
            << QByteArray("klseregi|Zo\xc3\xab \xe6\x9d\xb1|1|2|klseregieinde");
        // wiremessage builds from a tag string instead of a kind, with the same layout and
        // encoding.
        QTest::newRow("by tag") << wiremessage("klsechat", {QStringLiteral("ĳ€")})
                                << QByteArray("klsechat|\xc4\xb3\xe2\x82\xac|klsechateinde");
    }
    void build() {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(built, expected);
    }

    // The third player gets a name with underscores, a negative total and a three-digit country to
    // push the entry format. The klseantw form ends in ",country" and klseeind stops at the
    // correct choice. Both forms are then parsed back entry by entry.
    void results() {
        GameState game = resultgame(false);
        game.players[2].name = QStringLiteral("a_b_c");
        game.players[2].totalscore = -3;
        game.players[2].country = 200;
        const QByteArray antw = resultmessage(MessageKind::klseantw, game);
        QCOMPARE(antw, QByteArray("klseantw|3_7_0_7_Host_3_31|1_0_0_0_anna_b_3_1|0_0_0_-3_a_b_c_3_"
                                  "200|0_0_0_0__3_0|0_0_0_0__3_0||klseantweinde"));
        // The by-tag overload with the country flag must give identical bytes to the by-kind call.
        QCOMPARE(resultmessage("klseantw", game, true), antw);
        const QByteArray eind = resultmessage(MessageKind::klseeind, game);
        QVERIFY(eind.endsWith("|0_0_0_0__3||klseeindeinde"));
        QCOMPARE(resultmessage("klseeind", game, false), eind);

        // Each message is read back with the matching country flag; the sixth field stays empty.
        for (const auto& [bytes, withcountry] : {std::pair{antw, true}, std::pair{eind, false}}) {
            const std::optional<WireMessage> m = parsemessage(bytes);
            QVERIFY(m);
            QCOMPARE(m->fields.size(), 6);
            QCOMPARE(m->fields[5], QString());
            for (int p = 0; p <= 4; ++p) {
                const std::optional<PlayerEntry> e = parseplayerentry(m->fields[p], withcountry);
                QVERIFY(e);
                const Player& player = game.players[p];
                QCOMPARE(e->name, player.name);
                QCOMPARE(e->answer, player.answer);
                QCOMPARE(e->answerclock, player.answerclock);
                QCOMPARE(e->questionpoints, player.questionpoints);
                QCOMPARE(e->totalscore, player.totalscore);
                QCOMPARE(e->correctchoice, std::int16_t(3));
                // Without the country subfield the parsed country falls back to 0.
                QCOMPARE(e->country, withcountry ? player.country : std::int16_t(0));
            }
        }
    }

    // --- Reading.

    void parse_data() {
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<MessageKind>("kind");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("no fields") << QByteArray("klseopen|klseopeneinde") << true
                                   << MessageKind::klseopen << QStringList();
        QTest::newRow("one empty field") << QByteArray("klsestop||klsestopeinde") << true
                                         << MessageKind::klsestop << QStringList{""};
        QTest::newRow("keuz") << QByteArray("klsekeuz|a|b|c|d|5|2|klsekeuzeinde") << true
                              << MessageKind::klsekeuz << QStringList{"a", "b", "c", "d", "5", "2"};
        QTest::newRow("empty fields kept") << QByteArray("klseregi|||0|klseregieinde") << true
                                           << MessageKind::klseregi << QStringList{"", "", "0"};
        QTest::newRow("extra field after a bar in the text")
            << QByteArray("klclchat|<a> x|y|klclchateinde") << true << MessageKind::klclchat
            << QStringList{"<a> x", "y"};
        QTest::newRow("end tag text inside a field")
            << QByteArray("klsechat|say klsechateinde|klsechateinde") << true
            << MessageKind::klsechat << QStringList{"say klsechateinde"};
        QTest::newRow("utf-8") << QByteArray("klclchat|\xc3\xa7"
                                             "a|klclchateinde")
                               << true << MessageKind::klclchat
                               << QStringList{QStringLiteral("ça")};
        QTest::newRow("8-bit code page read as latin-1")
            << QByteArray("klclchat|\xe7"
                          "a \xe9t\xe9|klclchateinde")
            << true << MessageKind::klclchat << QStringList{QStringLiteral("ça été")};
        QTest::newRow("too few fields") << QByteArray("klsestop|klsestopeinde") << false
                                        << MessageKind::invalid << QStringList();
        QTest::newRow("too few fields for keuz") << QByteArray("klsekeuz|a|b|c|d|5|klsekeuzeinde")
                                                 << false << MessageKind::invalid << QStringList();
        QTest::newRow("end tag of another kind") << QByteArray("klsechat|x|klsecha2einde") << false
                                                 << MessageKind::invalid << QStringList();
        QTest::newRow("no end tag")
            << QByteArray("klsechat|x|") << false << MessageKind::invalid << QStringList();
        QTest::newRow("no bar before end tag") << QByteArray("klsechat|xklsechateinde") << false
                                               << MessageKind::invalid << QStringList();
        QTest::newRow("no bar after tag") << QByteArray("klsechatx|klsechateinde") << false
                                          << MessageKind::invalid << QStringList();
        QTest::newRow("tag and end tag run together")
            << QByteArray("klseopenklseopeneinde") << false << MessageKind::invalid
            << QStringList();
        QTest::newRow("trailing bytes") << QByteArray("klseopen|klseopeneinde ") << false
                                        << MessageKind::invalid << QStringList();
        QTest::newRow("unknown tag") << QByteArray("klsezzzz||klsezzzzeinde") << false
                                     << MessageKind::invalid << QStringList();
    }
    // A rejected piece only has to be absent; kind and fields are checked just for accepted ones.
    void parse() {
        QFETCH(QByteArray, piece);
        QFETCH(bool, valid);
        QFETCH(MessageKind, kind);
        QFETCH(QStringList, fields);
        const std::optional<WireMessage> m = parsemessage(piece);
        QCOMPARE(m.has_value(), valid);
        if (!m)
            return;
        QCOMPARE(m->kind, kind);
        QCOMPARE(m->fields, fields);
    }

    // Numbers are read from both ends, so the name is whatever lies between the fourth subfield
    // and the last two (or the last one without country) and may hold underscores. For
    // "4_1_1_1_x_1_2_3", 4,1,1,1 come first, 2 and 3 last, and "x_1" is the name. Values must fit
    // 16 bits, so 40000 fails.
    void playerentries_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("withcountry");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("numbers"); // answer, clock, points, total, choice, country
        QTest::newRow("plain") << "2_9_0_14_jan_2_31" << true << true << "jan"
                               << QList<int>{2, 9, 0, 14, 2, 31};
        QTest::newRow("name with one _") << "1_3_3_20_anna_b_4_155" << true << true << "anna_b"
                                         << QList<int>{1, 3, 3, 20, 4, 155};
        QTest::newRow("name of underscores")
            << "0_0_0_0_____1_0" << true << true << "___" << QList<int>{0, 0, 0, 0, 1, 0};
        QTest::newRow("name ending in _ and digit")
            << "4_1_1_1_x_1_2_3" << true << true << "x_1" << QList<int>{4, 1, 1, 1, 2, 3};
        QTest::newRow("empty name")
            << "0_0_0_0__3_0" << true << true << "" << QList<int>{0, 0, 0, 0, 3, 0};
        QTest::newRow("negative total")
            << "0_0_0_-12_jan_1_5" << true << true << "jan" << QList<int>{0, 0, 0, -12, 1, 5};
        QTest::newRow("without country")
            << "3_7_7_30_a_b_c_3" << false << true << "a_b_c" << QList<int>{3, 7, 7, 30, 3, 0};
        QTest::newRow("without country, empty name")
            << "0_0_0_0__3" << false << true << "" << QList<int>{0, 0, 0, 0, 3, 0};
        QTest::newRow("utf-8 name") << QStringLiteral("1_2_3_4_Zoë_東_1_9") << true << true
                                    << QStringLiteral("Zoë_東") << QList<int>{1, 2, 3, 4, 1, 9};
        QTest::newRow("too few subfields") << "0_0_0_0_3_0" << true << false << "" << QList<int>{};
        QTest::newRow("too few without country")
            << "0_0_0_0_3" << false << false << "" << QList<int>{};
        QTest::newRow("not a number") << "0_x_0_0_jan_3_0" << true << false << "" << QList<int>{};
        QTest::newRow("country not a number")
            << "0_0_0_0_jan_3_nl" << true << false << "" << QList<int>{};
        QTest::newRow("beyond 16 bits")
            << "0_0_0_40000_jan_3_0" << true << false << "" << QList<int>{};
        QTest::newRow("blank in a number")
            << "0_0_0_ 1_jan_3_0" << true << false << "" << QList<int>{};
        QTest::newRow("empty") << "" << true << false << "" << QList<int>{};
    }
    void playerentries() {
        QFETCH(QString, field);
        QFETCH(bool, withcountry);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        QFETCH(QList<int>, numbers);
        const std::optional<PlayerEntry> e = parseplayerentry(field, withcountry);
        QCOMPARE(e.has_value(), valid);
        if (!e)
            return;
        QCOMPARE(e->name, name);
        const QList<int> got = {e->answer,     e->answerclock,   e->questionpoints,
                                e->totalscore, e->correctchoice, e->country};
        QCOMPARE(got, numbers);
    }

    // 32767 is the largest 16-bit value and -1 a negative country; the names put underscores at
    // either edge, doubled, between digits, or leave the name empty. Each is written and parsed in
    // both forms.
    void playerentryroundtrip() {
        Player p;
        p.answer = 2;
        p.answerclock = 8;
        p.questionpoints = 8;
        p.totalscore = 32767;
        p.country = -1;
        for (const QString& name :
             {QStringLiteral("_"), QStringLiteral("a__b"), QStringLiteral("_lead"),
              QStringLiteral("trail_"), QStringLiteral("12_34"), QString()}) {
            p.name = name;
            for (bool withcountry : {true, false}) {
                const std::optional<PlayerEntry> e =
                    parseplayerentry(playerentry(p, 4, withcountry), withcountry);
                QVERIFY(e);
                QCOMPARE(e->name, name);
                QCOMPARE(e->totalscore, p.totalscore);
                QCOMPARE(e->correctchoice, std::int16_t(4));
                QCOMPARE(e->country, withcountry ? p.country : std::int16_t(0));
            }
        }
    }

    // Either separator is accepted, with a sign, an exponent, or digits missing on one side of the
    // separator. Blanks, two separators, non-finite values, hex, non-ASCII digits and text after
    // the number are rejected. The hundred-digit row would be finite, so its rejection rests on
    // its length.
    void decimals_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << "12.5" << true << 12.5;
        QTest::newRow("comma") << "12,5" << true << 12.5;
        QTest::newRow("whole") << "100" << true << 100.0;
        QTest::newRow("zero") << "0" << true << 0.0;
        QTest::newRow("milliseconds comma") << "9,051" << true << 9.051;
        QTest::newRow("negative comma") << "-0,25" << true << -0.25;
        QTest::newRow("plus") << "+3.5" << true << 3.5;
        QTest::newRow("no leading digit") << ",5" << true << 0.5;
        QTest::newRow("no trailing digit") << "5." << true << 5.0;
        QTest::newRow("exponent") << "1E-05" << true << 1e-05;
        QTest::newRow("exponent with comma") << "1,5E-02" << true << 0.015;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("separator only") << "." << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        QTest::newRow("two separators") << "1,234.5" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("text") << "abc" << false << 0.0;
        QTest::newRow("trailing text") << "12.5s" << false << 0.0;
        QTest::newRow("leading blank") << " 12" << false << 0.0;
        QTest::newRow("trailing blank") << "12 " << false << 0.0;
        QTest::newRow("infinity") << "inf" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("overflow to infinity") << "1e999" << false << 0.0;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
        QTest::newRow("arabic digits") << QStringLiteral("١٢") << false << 0.0;
        QTest::newRow("very long") << QString(100, QLatin1Char('1')) << false << 0.0;
    }
    void decimals() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        const std::optional<double> got = parsedecimal(text);
        QCOMPARE(got.has_value(), valid);
        if (got)
            QCOMPARE(*got, value);
    }

    // Output is plain, never in exponent form, so 0.00001 stays "0.00001". Negative zero and NaN
    // are both written as "0".
    void decimalwriting_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("comma");
        QTest::newRow("whole") << 100.0 << "100"
                               << "100";
        QTest::newRow("half") << 12.5 << "12.5"
                              << "12,5";
        QTest::newRow("milliseconds") << 9.051 << "9.051"
                                      << "9,051";
        QTest::newRow("small") << 0.00001 << "0.00001"
                               << "0,00001";
        QTest::newRow("negative") << -2.25 << "-2.25"
                                  << "-2,25";
        QTest::newRow("negative zero") << -0.0 << "0"
                                       << "0";
        QTest::newRow("not finite") << std::nan("") << "0"
                                    << "0";
    }
    void decimalwriting() {
        QFETCH(double, value);
        QFETCH(QString, point);
        QFETCH(QString, comma);
        QCOMPARE(formatdecimal(value, QLatin1Char('.')), point);
        QCOMPARE(formatdecimal(value, QLatin1Char(',')), comma);
    }

    // A time written by a sender of either separator is read as the same number.
    void decimalroundtrip() {
        // A fixed seed keeps the 1000 values the same on every run; rounding to three decimals
        // matches the millisecond times the protocol carries.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> seconds(0.0, 60.0);
        for (int i = 0; i < 1000; ++i) {
            const double value = std::round(seconds(random) * 1000) / 1000;
            for (QChar separator : {QLatin1Char('.'), QLatin1Char(',')}) {
                const std::optional<double> back = parsedecimal(formatdecimal(value, separator));
                QVERIFY(back);
                QCOMPARE(*back, value);
            }
        }
    }

    // The range is inclusive. Unlike parsedecimal, a plus sign is rejected; leading zeros are
    // fine, and a value beyond int fails instead of wrapping.
    void wholenumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "31" << 0 << 1000 << true << 31;
        QTest::newRow("at max") << "4" << 1 << 4 << true << 4;
        QTest::newRow("above max") << "5" << 1 << 4 << false << 0;
        QTest::newRow("below min") << "0" << 1 << 4 << false << 0;
        QTest::newRow("negative") << "-7" << -10 << 10 << true << -7;
        QTest::newRow("leading zeros") << "007" << 0 << 10 << true << 7;
        QTest::newRow("plus") << "+7" << 0 << 10 << false << 0;
        QTest::newRow("blank") << " 7" << 0 << 10 << false << 0;
        QTest::newRow("decimal") << "7.0" << 0 << 10 << false << 0;
        QTest::newRow("empty") << "" << 0 << 10 << false << 0;
        QTest::newRow("minus only") << "-" << 0 << 10 << false << 0;
        QTest::newRow("huge") << "99999999999999999999" << 0 << 2147483647 << false << 0;
    }
    void wholenumbers() {
        QFETCH(QString, text);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const std::optional<int> got = parsewhole(text, min, max);
        QCOMPARE(got.has_value(), valid);
        if (got)
            QCOMPARE(*got, value);
    }

    // Every backslash is doubled and every quote gets a backslash before it; a backslash followed
    // by a quote becomes three backslashes and the quote. Non-ASCII text passes unchanged. Each
    // row is also unescaped back and sent through a built chat message.
    void chatescaping_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "<jan> hoi"
                               << "<jan> hoi";
        QTest::newRow("quote") << "it's"
                               << "it\\'s";
        QTest::newRow("backslash") << "c:\\temp"
                                   << "c:\\\\temp";
        QTest::newRow("backslash before quote") << "\\'"
                                                << "\\\\\\'";
        QTest::newRow("two backslashes before quote") << "\\\\'"
                                                      << "\\\\\\\\\\'";
        QTest::newRow("trailing backslash") << "end\\"
                                            << "end\\\\";
        QTest::newRow("quotes only") << "''"
                                     << "\\'\\'";
        QTest::newRow("escape-like text") << "\\\\'x\\'"
                                          << "\\\\\\\\\\'x\\\\\\'";
        QTest::newRow("non-ASCII") << QStringLiteral("Zoë’s 東京") << QStringLiteral("Zoë’s 東京");
        QTest::newRow("empty") << ""
                               << "";
    }
    void chatescaping() {
        QFETCH(QString, line);
        QFETCH(QString, escaped);
        QCOMPARE(chatescape(line), escaped);
        QCOMPARE(chatunescape(escaped), line);
        // Through the wire: the client reads field 1 of klsechat and unescapes it.
        const std::optional<WireMessage> m = parsemessage(chatmessage(line));
        QVERIFY(m);
        QCOMPARE(chatunescape(m->fields[0]), line);
    }

    // Unescaping a text that was never escaped (a client's klcltriv): "\\" first, then "\'".
    void chatunescapeorder() {
        // The input is a, two backslashes, a quote and b. Replacing the backslash pair first
        // leaves a, backslash, quote, b, and the second pass turns that into a'b; the two
        // replacements run as whole passes in this order, not left to right.
        QCOMPARE(chatunescape(QStringLiteral("a\\\\'b")), QStringLiteral("a'b"));
        // A lone backslash with no pair or quote after it is left as it is.
        QCOMPARE(chatunescape(QStringLiteral("\\x\\")), QStringLiteral("\\x\\"));
    }

    // No character of a name or a chat line turns into "?" on the way.
    void text() {
        const QString line = QStringLiteral("<Łukasz> ça, 東京, Ελλάδα, 😀, ¿qué?");
        const QByteArray bytes = chatmessage(line);
        // The one question mark is the last character of the line itself, so no other character
        // was replaced by one on encoding.
        QCOMPARE(bytes.count('?'), 1);
        QVERIFY(bytes.contains(line.toUtf8()));
        const std::optional<WireMessage> m = parsemessage(bytes);
        QVERIFY(m);
        QCOMPARE(m->fields[0], line);
        QCOMPARE(wiretext("ascii only"), QStringLiteral("ascii only"));
        // wiretext decodes UTF-8 and keeps a byte order mark as U+FEFF.
        QCOMPARE(wiretext("\xef\xbb\xbfx"), QStringLiteral("\xfeffx")); // a BOM stays
        // A byte sequence that is not valid UTF-8 is read as Latin-1 instead.
        QCOMPARE(wiretext("M\xfcller"), QStringLiteral("Müller"));
    }

    void trivia() {
        const std::optional<WireMessage> m =
            parsemessage("klsetriv|812|q?|2|2 answers!|jan|4||anna|9,51||klsetriveinde");
        QVERIFY(m);
        // The parsed fields map in order to question number, question, answer count, mask, poster,
        // number, an empty field, fastest, fastest time and hint.
        const std::optional<TriviaMessage> t = parsetrivia(m->fields);
        QVERIFY(t);
        QCOMPARE(t->questionnr, QStringLiteral("812"));
        QCOMPARE(t->question, QStringLiteral("q?"));
        QCOMPARE(t->answercount, 2);
        QCOMPARE(t->mask, QStringLiteral("2 answers!"));
        QCOMPARE(t->poster, QStringLiteral("jan"));
        QCOMPARE(t->number, 4);
        QCOMPARE(t->fastest, QStringLiteral("anna"));
        QCOMPARE(t->fastesttime, 9.51);
        QCOMPARE(t->hint, QString());
        // Writing the parsed message with a comma must give back the original bytes.
        QCOMPARE(triviamessage(*t, QLatin1Char(',')),
                 QByteArray("klsetriv|812|q?|2|2 answers!|jan|4||anna|9,51||klsetriveinde"));

        QStringList fields = m->fields;
        fields[8] = QStringLiteral("snel");
        // An unreadable fastest time does not reject the message; it is read as 100.
        QCOMPARE(parsetrivia(fields)->fastesttime, 100.0);
        // Answer counts 0, 16 and a non-number are all rejected.
        for (const QString& count :
             {QStringLiteral("0"), QStringLiteral("16"), QStringLiteral("x")}) {
            fields = m->fields;
            fields[2] = count;
            QVERIFY2(!parsetrivia(fields), qPrintable(count));
        }
        // Nine fields are too few.
        QVERIFY(!parsetrivia(m->fields.mid(0, 9)));
    }

    // The expected size is (answer time + 2) * 25000 bytes: 15 gives 17 * 25000 = 425000, 0 gives
    // 50000. The time must be a whole number from 0 to maxanswertime; -1 in the table stands for
    // no size.
    void clipsize_data() {
        QTest::addColumn<QString>("answertime");
        QTest::addColumn<qint64>("bytes"); // -1: none
        QTest::newRow("10") << "10" << qint64(300000);
        QTest::newRow("15") << "15" << qint64(425000);
        QTest::newRow("20") << "20" << qint64(550000);
        QTest::newRow("0") << "0" << qint64(50000);
        QTest::newRow("largest") << QString::number(maxanswertime)
                                 << qint64(maxanswertime + 2) * 25000;
        QTest::newRow("too large") << QString::number(maxanswertime + 1) << qint64(-1);
        QTest::newRow("negative") << "-2" << qint64(-1);
        QTest::newRow("text") << "tien" << qint64(-1);
        QTest::newRow("decimal") << "10.5" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void clipsize() {
        QFETCH(QString, answertime);
        QFETCH(qint64, bytes);
        QCOMPARE(clipbytesfor(answertime).value_or(-1), bytes);
        // Every accepted size, the largest included, stays within maxclipbytes.
        QVERIFY(bytes <= maxclipbytes);
    }

    // --- The framer.

    // The session as written by a server that follows the protocol, byte for byte.
    void fixtures() {
        const QByteArray client = readfixture(QStringLiteral("clientsession.bin"));
        QVERIFY(!client.isEmpty());
        // The code-built session must equal the recorded bytes, so the expectations in session()
        // describe the real fixture.
        QCOMPARE(clientsession().bytes, client);
        const QByteArray server = readfixture(QStringLiteral("serversession.bin"));
        QVERIFY(!server.isEmpty());
        QCOMPARE(serversession().bytes, server);
    }

    // The role is the receiving end: the client reads what the server sent, and the other way
    // round.
    void session_data() {
        QTest::addColumn<Role>("role");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QList<Expected>>("pieces");
        QTest::newRow("server to client")
            << Role::client << "clientsession.bin" << clientsession().pieces;
        QTest::newRow("client to server")
            << Role::server << "serversession.bin" << serversession().pieces;
    }

    // The session in one arrival, split in two at every byte, byte by byte and in random
    // chunks: always the same pieces.
    void session() {
        QFETCH(Role, role);
        QFETCH(QString, fixture);
        QFETCH(QList<Expected>, pieces);
        const QByteArray bytes = readfixture(fixture);
        QVERIFY(!bytes.isEmpty());
        QString why;

        QVERIFY2(samepieces(framechunks(role, {bytes}, sessionclipsize), pieces, &why),
                 qPrintable(why));
        for (qsizetype at = 0; at <= bytes.size(); ++at) {
            const QList<Piece> got =
                framechunks(role, {bytes.left(at), bytes.mid(at)}, sessionclipsize);
            QVERIFY2(samepieces(got, pieces, &why),
                     qPrintable(QStringLiteral("split at %1: ").arg(at) + why));
        }
        QList<QByteArray> single;
        for (char c : bytes)
            single << QByteArray(1, c);
        QVERIFY2(samepieces(framechunks(role, single, sessionclipsize), pieces, &why),
                 qPrintable(why));

        std::mt19937 random(2024);
        for (int run = 0; run < 300; ++run) {
            std::uniform_int_distribution<qsizetype> size(1, run % 2 ? 16 : 700);
            QList<QByteArray> chunks;
            for (qsizetype at = 0; at < bytes.size();) {
                // Clamped so the last chunk never reads past the end.
                const qsizetype n = std::min(size(random), bytes.size() - at);
                chunks << bytes.mid(at, n);
                at += n;
            }
            QVERIFY2(samepieces(framechunks(role, chunks, sessionclipsize), pieces, &why),
                     qPrintable(QStringLiteral("run %1: ").arg(run) + why));
        }
    }

    // Ten messages in one arrival are ten messages, however they are mixed.
    void manyinonearrival() {
        QByteArray arrival;
        QList<Expected> want;
        for (int i = 0; i < 10; ++i) {
            const QByteArray chat = chatmessage(QStringLiteral("<jan> %1").arg(i));
            arrival += chat;
            want << message(chat, {QStringLiteral("<jan> %1").arg(i)});
        }
        QString why;
        QVERIFY2(samepieces(framechunks(Role::client, {arrival}), want, &why), qPrintable(why));

        arrival.clear();
        want.clear();
        for (int i = 0; i < 40; ++i) {
            // i % 4 + 1 keeps the answer between 1 and 4, and the trivia times end in ".5",
            // written with a comma.
            const QByteArray m =
                i % 3 == 0   ? answermessage(i % 4 + 1, i)
                : i % 3 == 1 ? clientchatmessage(QStringLiteral("<a> %1").arg(i))
                             : triviaanswermessage(QStringLiteral("x"), i + 0.5, QLatin1Char(','));
            arrival += m;
            want << message(m, parsemessage(m)->fields);
        }
        QVERIFY2(samepieces(framechunks(Role::server, {arrival}), want, &why), qPrintable(why));
    }

    // Each expected piece is a tag, "drop:" with the dropped bytes, or a clip. Junk before or
    // between messages is dropped as one piece. A trailing "k" is held back until the next arrival
    // shows it starts no prefix, and a partial prefix or tag waits. An unknown tag, a short
    // message, a wrong-direction message or a klseopen at the server is dropped whole.
    void garbage_data() {
        QTest::addColumn<Role>("role");
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QStringList>("pieces"); // tags, "drop:<bytes>" or "clip:<size>"
        const QByteArray chat = "klsechat|hi|klsechateinde";
        QTest::newRow("text before a message") << Role::client << QList<QByteArray>{"xyz" + chat}
                                               << QStringList{"drop:xyz", "klsechat"};
        QTest::newRow("text between messages")
            << Role::client << QList<QByteArray>{chat + "\r\nrubbish" + chat}
            << QStringList{"klsechat", "drop:\r\nrubbish", "klsechat"};
        QTest::newRow("text after a message, then the next")
            << Role::client << QList<QByteArray>{chat + "junk", chat}
            << QStringList{"klsechat", "drop:jun", "drop:k", "klsechat"}; // "k" may start "klse"
        QTest::newRow("start of a prefix waits")
            << Role::client << QList<QByteArray>{chat + "kl", "sechat|b|klsechateinde"}
            << QStringList{"klsechat", "klsechat"};
        QTest::newRow("start of a tag waits")
            << Role::client << QList<QByteArray>{"klsest", "op||klsestopeinde"}
            << QStringList{"klsestop"};
        QTest::newRow("unknown kind")
            << Role::client << QList<QByteArray>{"klsezzzz|a|klsezzzzeinde" + chat}
            << QStringList{"drop:klsezzzz|a|klsezzzzeinde", "klsechat"};
        QTest::newRow("short unknown tag") << Role::client << QList<QByteArray>{"klsez", chat}
                                           << QStringList{"drop:klsez", "klsechat"};
        QTest::newRow("prefix repeated") << Role::client << QList<QByteArray>{"klseklse" + chat}
                                         << QStringList{"drop:klseklse", "klsechat"};
        QTest::newRow("message with too few fields")
            << Role::client << QList<QByteArray>{"klsekeuz|a|b|klsekeuzeinde" + chat}
            << QStringList{"drop:klsekeuz|a|b|klsekeuzeinde", "klsechat"};
        QTest::newRow("client messages at the client")
            << Role::client << QList<QByteArray>{"klclchat|x|klclchateinde" + chat}
            << QStringList{"drop:klclchat|x|klclchateinde", "klsechat"};
        QTest::newRow("server messages at the server")
            << Role::server << QList<QByteArray>{chat + "klclantw|1|5|klclantweinde"}
            << QStringList{"drop:" + chat, "klclantw"};
        QTest::newRow("clip at the server is text")
            << Role::server
            << QList<QByteArray>{"klseopen|klseopeneinde\x01\x02klclantw|1|5|klclantweinde"}
            << QStringList{"drop:klseopen|klseopeneinde\x01\x02", "klclantw"};
        QTest::newRow("raw bytes with no clip announced")
            << Role::client << QList<QByteArray>{QByteArray("\xff\xfb\x90\x00", 4) + chat}
            << QStringList{QStringLiteral("drop:") +
                               QString::fromLatin1(QByteArray("\xff\xfb\x90\x00", 4)),
                           "klsechat"};
    }
    // No clip size is set, so bytes are never taken as a clip. Each dropped piece must report its
    // own length, and after the last arrival nothing may be held and the framer must not have
    // failed.
    void garbage() {
        QFETCH(Role, role);
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QStringList, pieces);
        QStringList got;
        Framer framer(role);
        for (const QByteArray& arrival : arrivals)
            for (const Piece& p : framer.feed(arrival)) {
                if (p.type == Piece::Type::dropped) {
                    QCOMPARE(p.size, p.raw.size());
                    got << QStringLiteral("drop:") + QString::fromLatin1(p.raw);
                } else {
                    got << QString::fromLatin1(messageinfo(p.kind).tag);
                }
            }
        QCOMPARE(got, pieces);
        QVERIFY(!framer.failed());
        QCOMPARE(framer.buffered(), 0);
    }

    // The two roles get different notices.
    void overflowtexts() {
        QCOMPARE(overflowtext(Role::client),
                 QStringLiteral("--INFINITE LOOP IN DATA RECEIVER - Data dropped, sorry for the "
                                "inconvenience--"));
        QCOMPARE(overflowtext(Role::server),
                 QStringLiteral("--INFINITE LOOP IN DATA RECEIVER - Client Data dropped, sorry "
                                "for the inconvenience--"));
    }

    // A message that never ends cuts the peer off; the buffer never passes its bound.
    void endlessmessage_data() {
        QTest::addColumn<qsizetype>("chunk");
        QTest::newRow("small arrivals") << qsizetype(1000);
        QTest::newRow("one large arrival") << qsizetype(3 * 1024 * 1024);
    }
    void endlessmessage() {
        QFETCH(qsizetype, chunk);
        Framer framer(Role::server);
        const QByteArray chat = clientchatmessage(QStringLiteral("<a> first"));
        QList<Piece> pieces = framer.feed(chat + "klclchat|");
        QCOMPARE(pieces.size(), 1);
        QCOMPARE(pieces[0].raw, chat);
        const QByteArray filler(chunk, 'a');
        qint64 fed = 0;
        // The 3 MiB cap ends the loop even if the framer never fails, so the test reports instead
        // of hanging.
        while (!framer.failed() && fed < 3 * 1024 * 1024) {
            pieces = framer.feed(filler);
            fed += filler.size();
            QVERIFY(pieces.isEmpty());
            QVERIFY(framer.buffered() <= Framer::textbound);
        }
        QVERIFY(framer.failed());
        QCOMPARE(framer.buffered(), 0);
        QVERIFY(fed <= Framer::textbound + chunk);
        // Nothing more is taken, not even a whole message.
        QVERIFY(framer.feed(chat).isEmpty());
        QCOMPARE(framer.buffered(), 0);
    }

    // The longest message that fits the bound still arrives; one byte more does not.
    void boundary() {
        const QByteArray head = "klclchat|";
        const QByteArray tail = "|klclchateinde";
        const QByteArray fits =
            head + QByteArray(Framer::textbound - head.size() - tail.size(), 'x') + tail;
        QCOMPARE(fits.size(), Framer::textbound);
        Framer framer(Role::server);
        QList<Piece> got;
        for (qsizetype at = 0; at < fits.size(); at += 4096)
            got += framer.feed(fits.mid(at, 4096));
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].raw, fits);
        QVERIFY(!framer.failed());

        const QByteArray toolong = head + 'x' + fits.mid(head.size());
        Framer other(Role::server);
        QVERIFY(other.feed(toolong).isEmpty());
        QVERIFY(other.failed());
    }

    // Megabytes that hold no prefix are dropped as they come, never kept.
    void flood() {
        Framer framer(Role::client);
        QByteArray junk(4096, 'z');
        junk[4095] = 'k'; // each arrival ends in what could start a prefix
        qint64 dropped = 0;
        for (int i = 0; i < 1024; ++i) {
            for (const Piece& p : framer.feed(junk)) {
                QCOMPARE(p.type, Piece::Type::dropped);
                QVERIFY(p.raw.size() <= 1024);
                dropped += p.size;
            }
            QVERIFY(framer.buffered() <= 3);
        }
        // The held "k" joins this arrival to form a whole message, which is why the dropped total
        // is one byte short of everything fed.
        const QList<Piece> last = framer.feed("lsechat|ok|klsechateinde");
        QCOMPARE(last.size(), 1);
        QCOMPARE(last[0].kind, MessageKind::klsechat);
        QCOMPARE(dropped, 1024 * 4096 - 1);
        QVERIFY(!framer.failed());
    }

    // The clip is taken by its length, whatever it holds.
    void clipbylength() {
        QByteArray clip = closemessage() + "klse|" + closemessage() + chatmessage("x");
        clip += QByteArray(100, 'q');
        const QByteArray chat = chatmessage(QStringLiteral("after"));
        const QByteArray stream = songmessages(clip) + chat;
        for (qsizetype at = 0; at <= stream.size(); ++at) {
            Framer framer(Role::client);
            QVERIFY(framer.setclipbytes(clip.size()));
            QList<Piece> got = framer.feed(stream.left(at));
            // Only checked strictly inside the clip. The open message is 22 bytes, so a split at
            // 30 must show 8 clip bytes received.
            if (at > openmessage().size() && at < openmessage().size() + clip.size()) {
                QVERIFY(framer.receivingclip());
                QCOMPARE(framer.clipreceived(), at - openmessage().size());
            }
            got += framer.feed(stream.mid(at));
            QString why;
            QVERIFY2(samepieces(got,
                                {message(openmessage(), {}), clippiece(clip),
                                 message(closemessage(), {}), message(chat, {"after"})},
                                &why),
                     qPrintable(QStringLiteral("split at %1: ").arg(at) + why));
            QVERIFY(!framer.receivingclip());
        }
    }

    // klsestar gives the clip size even when klseopen follows in the same arrival.
    void clipsizefromstart() {
        const QByteArray clip = sessionclip(50000, 5);
        const QByteArray stream = startmessage(QStringLiteral("0"), 31) +
                                  choicesmessage({QString(), "a", "b", "c", "d"}, 1, 1) +
                                  songmessages(clip);
        Framer framer(Role::client);
        const QList<Piece> got = framer.feed(stream);
        QCOMPARE(framer.clipbytes(), 50000);
        QString why;
        QVERIFY2(
            samepieces(got,
                       {message(startmessage(QStringLiteral("0"), 31), {"0", "31"}),
                        message(choicesmessage({QString(), "a", "b", "c", "d"}, 1, 1),
                                {"a", "b", "c", "d", "1", "1"}),
                        message(openmessage(), {}), clippiece(clip), message(closemessage(), {})},
                       &why),
            qPrintable(why));

        // A later start message with an unreadable answer time leaves the size unknown.
        framer.feed(startmessage(QStringLiteral("tien"), 31));
        // An unreadable answer time resets the size to 0, unknown.
        QCOMPARE(framer.clipbytes(), 0);
    }

    // With no known size the clip ends where klseclos begins.
    void clipwithoutsize() {
        const QByteArray clip = "ID3\x03klse|klsechat|x|klsechateinde" + QByteArray(5000, '\xff');
        const QByteArray stream = songmessages(clip) + chatmessage("x");
        QList<Expected> want = {message(openmessage(), {}), clippiece(clip),
                                message(closemessage(), {}), message(chatmessage("x"), {"x"})};
        for (qsizetype at = 0; at <= stream.size(); at += 7) {
            QString why;
            QVERIFY2(samepieces(framechunks(Role::client, {stream.left(at), stream.mid(at)}), want,
                                &why),
                     qPrintable(QStringLiteral("split at %1: ").arg(at) + why));
        }
        // Such a clip is bounded too.
        Framer framer(Role::client);
        framer.feed(openmessage());
        QVERIFY(framer.receivingclip());
        const QByteArray block(1024 * 1024, '\0');
        // Up to five mebibytes of zeros; received clip bytes never pass maxclipbytes, and the
        // framer must have failed by the end.
        for (int i = 0; i < 5 && !framer.failed(); ++i) {
            QVERIFY(framer.feed(block).isEmpty());
            QVERIFY(framer.clipreceived() <= maxclipbytes);
        }
        QVERIFY(framer.failed());
    }

    // Sizes from 0 to maxclipbytes are accepted; -1 and anything above the maximum are refused and
    // leave the previous size, here 300000.
    void setclipbytes() {
        Framer framer(Role::client);
        QVERIFY(framer.setclipbytes(300000));
        QVERIFY(!framer.setclipbytes(-1));
        QVERIFY(!framer.setclipbytes(maxclipbytes + 1));
        QCOMPARE(framer.clipbytes(), 300000);
        QVERIFY(framer.setclipbytes(maxclipbytes));
        QVERIFY(framer.setclipbytes(0));
        QCOMPARE(framer.clipbytes(), 0);

        // A clip already coming keeps its size.
        QVERIFY(framer.setclipbytes(10));
        framer.feed(openmessage() + "12345");
        // The clip already opened with size 10, so this change does not apply to it: the clip ends
        // after ten bytes and the close message follows.
        framer.setclipbytes(20);
        const QList<Piece> got = framer.feed("67890" + closemessage());
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].raw, QByteArray("1234567890"));
        QCOMPARE(got[1].kind, MessageKind::klseclos);
    }

    // A clip that differs from its announced size costs that clip, not the game: the
    // stream is back in step at the next message.
    void clipofwrongsize() {
        const QByteArray chat = chatmessage(QStringLiteral("next"));
        {
            // Longer: the surplus before klseclos is dropped.
            Framer framer(Role::client);
            framer.setclipbytes(10);
            // Ten bytes announced and thirteen sent: the clip takes ten and the three surplus
            // bytes before klseclos are dropped.
            const QList<Piece> got = framer.feed(songmessages("0123456789abc") + chat);
            QStringList kinds;
            for (const Piece& p : got)
                kinds << describe(p);
            QCOMPARE(kinds, (QStringList{"klseopen", "clip of 10 bytes", "dropped 3 bytes",
                                         "klseclos", "klsechat"}));
        }
        {
            // Shorter: klseclos and what follows fill the clip; the rest of the message in
            // which the clip ends is dropped and the next message is read.
            Framer framer(Role::client);
            // Thirty bytes announced and four sent: the clip takes those 4, the 22-byte close
            // message and the first 4 bytes of the 27-byte chat, making 30. The other 23 bytes of
            // that chat are dropped and the second chat is read, so no klseclos piece appears.
            framer.setclipbytes(30);
            const QByteArray stream = songmessages("0123") + chat + chat;
            const QList<Piece> got = framer.feed(stream);
            QStringList kinds;
            for (const Piece& p : got)
                kinds << describe(p);
            QCOMPARE(kinds,
                     (QStringList{"klseopen", "clip of 30 bytes", "dropped 23 bytes", "klsechat"}));
            QVERIFY(!framer.failed());
        }
    }

    // What this codec writes, a receiver that keeps nothing between arrivals reads as well:
    // every message arriving alone is cut whole and splits into the same fields.
    void arrivalreceiver() {
        for (const auto& [role, session] :
             {std::pair{Role::client, clientsession()}, std::pair{Role::server, serversession()}}) {
            for (const Expected& e : session.pieces) {
                if (e.type != Piece::Type::message)
                    continue;
                const LoopResult r = arrivalloop(e.raw, role);
                QVERIFY(!r.overflow);
                QCOMPARE(r.pieces, QList<QByteArray>{e.raw});
                QList<QByteArray> split = r.pieces[0].split('|');
                QCOMPARE(split.first(), QByteArray(messageinfo(e.kind).tag));
                QCOMPARE(split.last(), QByteArray(messageinfo(e.kind).endtag));
                QStringList fields;
                for (qsizetype i = 1; i + 1 < split.size(); ++i)
                    fields << QString::fromUtf8(split[i]);
                QCOMPARE(fields, e.fields);
            }
        }
        // A clip without the prefix in it comes through as raw text between the messages.
        const QByteArray clip = QByteArray(3000, '\x55') + "|kl" + QByteArray(10, '\0');
        QCOMPARE(arrivalloop(clip, Role::client).pieces, QList<QByteArray>{clip});
        QCOMPARE(arrivalloop(openmessage(), Role::client).pieces, QList<QByteArray>{openmessage()});
    }
};

// No application object is created; these tests need no event loop.
QTEST_APPLESS_MAIN(TestWire)
#include "tst_wire.moc"
