// The game window's banner against a web server of the test's own on loopback: the
// requests, the rotation of house banners and advertisements, responses good and bad,
// servers that are slow, huge or never close, and where clicks lead.
#include "app/appconfig.h"
#include "testsupport.h"
#include "ui/extras/banner.h"
#include "ui/game/form1.h"
#include "ui/lobby/frmmulti.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

namespace {

// Upper bound for every wait on a download or on the test's own server.
constexpr int waitms = 10000;

// Encodes a plain picture of one colour as JPEG bytes. Tests tell pictures apart by comparing the
// bytes written to disk.
QByteArray jpeg(QColor colour) {
    QImage image(468, 60, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// A web server on 127.0.0.1 that answers each request as its mode says.
class WebServer : public QObject {
  public:
    // ok sends Content-Length and closes. split sends the response in timed pieces. typefirst is
    // HTTP/1.0 with a lowercase type before the length. notfound is a 404. notjpeg is text/html.
    // truncated promises 100 bytes more than it sends. huge adds 2 MB after the picture.
    // neverclose keeps the connection open. slow sends five pieces 150 ms apart. corrupt sends a
    // third of the picture.
    enum class Mode {
        ok,
        split,
        typefirst,
        notfound,
        notjpeg,
        truncated,
        huge,
        neverclose,
        slow,
        corrupt
    };
    Mode mode = Mode::ok;
    // Each entry runs up to and including the blank line that ends the request head.
    QList<QByteArray> requests; // whole request heads, in order
    // Every accepted socket, in order; an entry becomes null once its socket is deleted.
    QList<QPointer<QTcpSocket>> open;
    // Keyed by the request path, as pictureof reads it from the request line.
    QMap<QString, QByteArray> pictures; // path -> picture; others get a default one
    QByteArray fallback = jpeg(Qt::gray);

    WebServer() {
        listener.listen(QHostAddress::LocalHost);
        // Each socket is parented to the server and gets its own heap buffer for the head, freed
        // when the socket is destroyed. Bytes build up until a blank line ends the head. Then the
        // buffer is cleared, so anything sent after the head is dropped, and the request is
        // answered.
        connect(&listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = listener.nextPendingConnection()) {
                s->setParent(this);
                open << s;
                auto* head = new QByteArray;
                connect(s, &QObject::destroyed, this, [head] { delete head; });
                connect(s, &QTcpSocket::readyRead, this, [this, s, head] {
                    *head += s->readAll();
                    const qsizetype end = head->indexOf("\r\n\r\n");
                    if (end < 0 || head->isEmpty())
                        return;
                    // The +4 keeps the "\r\n\r\n" in the stored request, which the tests compare
                    // byte for byte.
                    const QByteArray request = head->left(end + 4);
                    head->clear();
                    requests << request;
                    answer(s, request);
                });
            }
        });
    }
    QString address() const {
        return QStringLiteral("127.0.0.1:") + QString::number(listener.serverPort());
    }
    QByteArray pictureof(const QByteArray& request) const {
        // The second space-separated word of the request line: "GET /images/banner1.jpg HTTP/1.1"
        // gives "/images/banner1.jpg". With no such word the path is empty and the fallback is
        // served.
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        return pictures.value(path, fallback);
    }
    QStringList paths() const {
        QStringList list;
        for (const QByteArray& r : requests)
            list << QString::fromLatin1(r.split(' ').value(1));
        return list;
    }

  private:
    void answer(QTcpSocket* s, const QByteArray& request) {
        const QByteArray picture = pictureof(request);
        const QByteArray length = QByteArray::number(picture.size());
        // Delayed writes go through a QPointer with the socket as timer context. A socket closed
        // or deleted before its turn gets nothing written.
        QPointer<QTcpSocket> socket(s);
        // Writes bytes ms after now and, when close is set, disconnects after writing them.
        auto later = [socket](int ms, QByteArray bytes, bool close) {
            QTimer::singleShot(ms, socket, [socket, bytes, close] {
                if (!socket)
                    return;
                socket->write(bytes);
                if (close)
                    socket->disconnectFromHost();
            });
        };
        switch (mode) {
        case Mode::ok:
            s->write("HTTP/1.1 200 OK\r\nServer: test\r\nContent-Length: " + length +
                     "\r\nContent-Type: image/jpeg\r\n\r\n" + picture);
            s->disconnectFromHost();
            break;
        case Mode::typefirst:
            s->write("HTTP/1.0 200 OK\r\ncontent-type: image/jpeg\r\nContent-Length: " + length +
                     "\r\nLast-Modified: Sat, 12 Dec 2026 10:00:00 GMT\r\n\r\n" + picture);
            s->disconnectFromHost();
            break;
        case Mode::split: {
            // The head in pieces that cut through "\r\n\r\n", then the body in three.
            const QByteArray all = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + picture;
            const qsizetype headend = all.indexOf("\r\n\r\n");
            // The piece boundaries, in order: after "HTTP", after the first \r of the blank line,
            // after its second \r, after the blank line plus six body bytes, at the middle of the
            // body, and at the end. The head is split inside "\r\n\r\n" itself.
            const QList<qsizetype> cuts = {
                4,         headend + 1, headend + 3, headend + 10, headend + 4 + picture.size() / 2,
                all.size()};
            qsizetype from = 0;
            for (int i = 0; i < cuts.size(); ++i) {
                // Pieces go out 20, 40 … 120 ms after the request; only the last one closes the
                // connection.
                later(20 * (i + 1), all.mid(from, cuts[i] - from), i + 1 == cuts.size());
                from = cuts[i];
            }
            break;
        }
        case Mode::notfound:
            // The Content-Length of 9 is the length of "not found".
            s->write("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n"
                     "\r\nnot found");
            s->disconnectFromHost();
            break;
        case Mode::notjpeg:
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + picture);
            s->disconnectFromHost();
            break;
        case Mode::truncated:
            // Announces 100 bytes more than it sends, then closes, so the body ends short.
            s->write(
                "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(picture.size() + 100) +
                "\r\nContent-Type: image/jpeg\r\n\r\n" + picture);
            s->disconnectFromHost();
            break;
        case Mode::huge: {
            // No Content-Length here. The picture is followed by 8 blocks of 256 KB, 10 ms apart,
            // and the connection closes after the last block: 2 MB beyond the picture.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + picture);
            const QByteArray block(256 * 1024, 'x');
            for (int i = 0; i < 8; ++i)
                later(10 * (i + 1), block, i == 7);
            break;
        }
        case Mode::neverclose:
            // No length and no close, so the reader never sees the end of the body.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + picture);
            break;
        case Mode::slow: {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n");
            // piece rounds up so five pieces cover the whole picture. With 1000 bytes, piece is
            // 201: four pieces of 201, then 196, the last sent at 750 ms with the close.
            const qsizetype piece = picture.size() / 5 + 1;
            for (int i = 0; i < 5; ++i)
                later(150 * (i + 1), picture.mid(i * piece, piece), i == 4);
            break;
        }
        case Mode::corrupt: {
            QByteArray broken = picture;
            // Only the first third of the picture, with a 200 head and image/jpeg, then a close.
            broken.truncate(broken.size() / 3);
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + broken);
            s->disconnectFromHost();
            break;
        }
        }
    }

    QTcpServer listener;
};

} // namespace

class TestBanner : public QObject {
    Q_OBJECT

    // A game window fetching its banners from the server; with start, the lobby is open
    // too, so advertisements can be given.
    static std::unique_ptr<TestApp> gamewith(const WebServer& web, bool start = false) {
        auto t = std::make_unique<TestApp>(OsVersion{}, QString(), web.address());
        if (start && !startlobby(*t->app))
            return nullptr;
        t->app->opengamewindow().show();
        return t;
    }
    static void setads(App& app, const QStringList& locations, const QStringList& urls) {
        frmmulti* lobby = app.lobby();
        // adcount is set from the list. The two lists have 22 entries used from index 1, so at
        // most 21 ads are filled. urls.value gives an empty link where fewer links than locations
        // were given.
        lobby->adcount = static_cast<int>(locations.size());
        lobby->adlocations = QStringList(22);
        lobby->adurls = QStringList(22);
        for (int k = 1; k <= locations.size() && k <= 21; ++k) {
            lobby->adlocations[k] = locations[k - 1];
            lobby->adurls[k] = urls.value(k - 1);
        }
    }
    // Moves the clock on and waits until the download that the tick started has ended.
    static bool tick(TestApp& t, std::uint32_t ms) {
        // Advancing the manual clock fires the window's due timers. If no download is running, the
        // wait ends at once and returns true.
        t.clock->advance(ms);
        Form1* w = t.app->gamewindow();
        return QTest::qWaitFor([w] { return !w->bannerdownloading(); }, waitms);
    }

  private slots:
    void request() {
        // The exact request head, from path and host, with no port in the Host line.
        QCOMPARE(bannerrequest("/images/banner3.jpg", "www.klinkor.net"),
                 QByteArray("GET /images/banner3.jpg HTTP/1.1\r\n"
                            "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                            "Host: www.klinkor.net\r\n"
                            "Connection: Close\r\n\r\n"));
    }

    // Without a port, the port is 80. "::1" is taken whole as an IPv6 host. Port 0, a port that is
    // not a number, an empty host and a path are all refused.
    void webhost_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("ok");
        QTest::newRow("host") << "www.klinkor.net"
                              << "www.klinkor.net" << 80 << true;
        QTest::newRow("host and port") << "127.0.0.1:8080"
                                       << "127.0.0.1" << 8080 << true;
        QTest::newRow("IPv6") << "::1"
                              << "::1" << 80 << true;
        QTest::newRow("port 0") << "127.0.0.1:0"
                                << "" << 0 << false;
        QTest::newRow("no number") << "127.0.0.1:http"
                                   << "" << 0 << false;
        QTest::newRow("no host") << ":8080"
                                 << "" << 0 << false;
        QTest::newRow("path") << "www.klinkor.net/x"
                              << "" << 0 << false;
    }
    void webhost() {
        QFETCH(QString, value);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, ok);
        AppConfig config;
        // parse returns an error text, empty on success. Only a valid host turns webdownloads on.
        const QString error = AppConfig::parse({"--webhost", value}, QProcessEnvironment(), config);
        QCOMPARE(error.isEmpty(), ok);
        if (ok) {
            QCOMPARE(config.webhost, host);
            QCOMPARE(config.webport, port);
            QVERIFY(config.webdownloads);
        }
        // The environment names one as well; without either nothing is fetched.
        QProcessEnvironment env;
        // KLINKOR_WEB_HOST is checked with the same values and outcomes as --webhost.
        env.insert("KLINKOR_WEB_HOST", value);
        AppConfig fromenv;
        QCOMPARE(AppConfig::parse({}, env, fromenv).isEmpty(), ok);
        QCOMPARE(fromenv.webdownloads, ok);
        AppConfig none;
        // Neither option nor environment: no error, and nothing is downloaded.
        QCOMPARE(AppConfig::parse({}, {}, none), QString());
        QVERIFY(!none.webdownloads);
    }

    // With no web host named the house banners come from the program itself, 1 to 5 and
    // round again, and nothing is requested from anywhere. A click with no browser on the
    // machine shows the address.
    void builtinbanners() {
        // The variable is removed only while the copy is built, so a setting on the machine
        // running the tests cannot turn downloads on. It is put back right after.
        const QByteArray named = qgetenv("KLINKOR_WEB_HOST");
        qunsetenv("KLINKOR_WEB_HOST");
        TestApp t;
        if (!named.isEmpty())
            qputenv("KLINKOR_WEB_HOST", named);
        QVERIFY(!t.app->config().webdownloads);
        Form1& w = t.app->opengamewindow();
        w.show();
        QImage last = control<QLabel>(w, "imgbanner")->pixmap().toImage();
        // At 19 s the picture has not changed; the first change comes at 20 s, then every 60 s. On
        // round 6 the shown banner is 1 again.
        t.clock->advance(19000);
        QCOMPARE(control<QLabel>(w, "imgbanner")->pixmap().toImage(), last);
        for (int n = 1; n <= 6; ++n) {
            t.clock->advance(n == 1 ? 1000 : 60000);
            const int shown = n > 5 ? 1 : n;
            QCOMPARE(w.bannernumber, std::int16_t(shown));
            // The house file scaled to the label as the window scales it. Both images are
            // converted to one format before they are compared.
            const QImage house =
                QImage(QStringLiteral(KLINKOR_SOURCE_DIR "/web/images/banner%1.jpg").arg(shown))
                    .scaled(control<QLabel>(w, "imgbanner")->size(), Qt::KeepAspectRatio,
                            Qt::SmoothTransformation);
            const QImage now = control<QLabel>(w, "imgbanner")->pixmap().toImage();
            QCOMPARE(now.convertToFormat(QImage::Format_RGB32),
                     house.convertToFormat(QImage::Format_RGB32));
            QVERIFY(now != last);
            last = now;
        }
        // No connection attempt, no refused host, and no banner.jpg written: the built-in banners
        // come from within the program.
        QCOMPARE(t.web->connections, 0);
        QCOMPARE(t.web->refused, QStringList());
        QVERIFY(!w.bannerdownloading());
        QVERIFY(!QFile::exists(t.path("banner.jpg")));

        // With a browser, the click opens the address and shows no box. Without one, both clicks
        // show the address, and the shell still records all three attempts.
        t.dialogs->clear();
        w.imgbanner_Click();
        QCOMPARE(t.dialogs->texts(), QStringList());
        t.shell->browser = false;
        w.imgbanner_Click();
        w.Label2_Click();
        const QString box = "No web browser could be started. The address is: "
                            "http://www.klinkor.test/";
        QCOMPARE(t.dialogs->texts(), QStringList({box, box}));
        QCOMPARE(t.shell->opened.size(), std::size_t(3));
    }

    void locations_data() {
        // safeadlocation keeps plain names and folder paths of letters, digits, dots, dashes and
        // underscores. Rows with "..", "?", a blank, a line break, "%", nothing at all or 201
        // characters are refused.
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "shop" << true;
        QTest::newRow("folder") << "ads/shop-2_b.v2" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("up") << "../secret" << false;
        QTest::newRow("up inside") << "ads/../../x" << false;
        QTest::newRow("query") << "x?y=1" << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("line break") << "a\r\nHost: evil" << false;
        QTest::newRow("percent") << "%2e%2e/x" << false;
        QTest::newRow("long") << QString(201, 'a') << false;
    }
    void locations() {
        QFETCH(QString, location);
        QFETCH(bool, safe);
        QCOMPARE(safeadlocation(location), safe);
    }

    void clicktargets_data() {
        // Only http and https links are opened as given. Every other link, or none, opens the home
        // address passed as the second argument.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened");
        const QString home = "http://www.klinkor.net/";
        QTest::newRow("http") << "http://shop.example/buy"
                              << "http://shop.example/buy";
        QTest::newRow("https") << "https://shop.example/"
                               << "https://shop.example/";
        QTest::newRow("empty") << "" << home;
        QTest::newRow("file") << "file:///etc/passwd" << home;
        QTest::newRow("script") << "javascript:alert(1)" << home;
        QTest::newRow("mail") << "mailto:x@example.com" << home;
        QTest::newRow("no scheme") << "shop.example" << home;
    }
    void clicktargets() {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        QCOMPARE(bannerclicktarget(link, QUrl("http://www.klinkor.net/")).toString(), opened);
    }

    // A response read in pieces of every size gives the same body.
    void pieces_data() {
        // Pieces range from single bytes to one piece larger than the whole response. feed must
        // accept each piece, and finish must give back the body alone.
        QTest::addColumn<int>("piece");
        for (int n : {1, 2, 3, 7, 64, 100000})
            QTest::newRow(QByteArray::number(n).constData()) << n;
    }
    void pieces() {
        QFETCH(int, piece);
        const QByteArray body = jpeg(Qt::red);
        const QByteArray all = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
        BannerResponse r;
        for (qsizetype i = 0; i < all.size(); i += piece)
            QVERIFY(r.feed(all.mid(i, piece)));
        QCOMPARE(r.finish(), body);
    }

    // Without advertisements the house banners come 1 to 5 and round again: the first
    // 20 s after the window opened, then every minute.
    void housebanners() {
        WebServer web;
        // Five hues, 60 to 300, so every house banner has different bytes.
        for (int n = 1; n <= 5; ++n)
            web.pictures[QStringLiteral("/images/banner%1.jpg").arg(n)] =
                jpeg(QColor::fromHsv(n * 60, 255, 200));
        auto t = gamewith(web);
        // Still before the first tick at 20 s, so nothing has been requested.
        t->clock->advance(19000);
        QVERIFY(web.requests.isEmpty());
        QVERIFY(tick(*t, 1000));
        QCOMPARE(web.requests.value(0),
                 QByteArray("GET /images/banner1.jpg HTTP/1.1\r\n"
                            "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                            "Host: 127.0.0.1\r\nConnection: Close\r\n\r\n"));
        // The download is written to banner.jpg in the program folder with the server's exact
        // bytes.
        QCOMPARE(readfile(t->path("banner.jpg")), web.pictures["/images/banner1.jpg"]);
        // 59 s after the first download there is still one request; the next one comes at 60 s.
        t->clock->advance(59000);
        QCOMPARE(web.requests.size(), 1);
        for (int n = 2; n <= 6; ++n) {
            QVERIFY(tick(*t, n == 2 ? 1000 : 60000));
            const int shown = n > 5 ? 1 : n;
            QCOMPARE(readfile(t->path("banner.jpg")),
                     web.pictures[QStringLiteral("/images/banner%1.jpg").arg(shown)]);
        }
        QCOMPARE(web.paths(), QStringList({"/images/banner1.jpg", "/images/banner2.jpg",
                                           "/images/banner3.jpg", "/images/banner4.jpg",
                                           "/images/banner5.jpg", "/images/banner1.jpg"}));
        // A house banner has no link of its own.
        t->app->gamewindow()->imgbanner_Click();
        QCOMPARE(t->shell->opened, std::vector<QUrl>{QUrl(
                                       "http://127.0.0.1:" + web.address().section(':', 1) + "/")});
    }

    // Advertisements rotate and a click opens the one on screen; only web addresses.
    void advertisements() {
        WebServer web;
        // The lobby must be open for the ads set below to be read.
        auto t = gamewith(web, true);
        QVERIFY(t);
        setads(*t->app, {"ads/one", "ads/two", "ads/three"},
               {"http://one.example/", "https://two.example/x", "javascript:alert(1)"});
        Form1* w = t->app->gamewindow();
        // The expected target of every click that has no ad link of its own.
        const QUrl home("http://" + web.address() + "/");
        // Nothing shown yet: the project page.
        w->imgbanner_Click();
        QVERIFY(tick(*t, 20000));
        w->imgbanner_Click();
        QVERIFY(tick(*t, 60000));
        w->imgbanner_Click();
        QVERIFY(tick(*t, 60000));
        w->imgbanner_Click();
        QVERIFY(tick(*t, 60000));
        w->imgbanner_Click();
        // Each ad is requested as /images/<location>.jpg. The fourth tick comes round to ads/one
        // again.
        QCOMPARE(web.paths(), QStringList({"/images/ads/one.jpg", "/images/ads/two.jpg",
                                           "/images/ads/three.jpg", "/images/ads/one.jpg"}));
        // The third ad's javascript link falls back to home. Image5 and Label2 open home whatever
        // ad is shown, making seven opens in all.
        QCOMPARE(t->shell->opened, (std::vector<QUrl>{home, QUrl("http://one.example/"),
                                                      QUrl("https://two.example/x"), home,
                                                      QUrl("http://one.example/")}));
        w->Image5_Click();
        w->Label2_Click();
        QCOMPARE(t->shell->opened.back(), home);
        QCOMPARE(t->shell->opened.size(), std::size_t(7));
    }

    // Locations that could point elsewhere are skipped; the rotation goes on.
    void unsafeadvertisements() {
        WebServer web;
        auto t = gamewith(web, true);
        QVERIFY(t);
        // Four ticks over three locations give only one request. Judging by the count, a refused
        // location uses up its tick and the rotation then goes on.
        setads(*t->app, {"../secret", "good", "x?y=1"}, {});
        QVERIFY(tick(*t, 20000));
        QVERIFY(tick(*t, 60000));
        QVERIFY(tick(*t, 60000));
        QVERIFY(tick(*t, 60000));
        QCOMPARE(web.paths(), QStringList{"/images/good.jpg"});
    }

    // More than 21 advertisements: the rotation stays inside the list.
    void manyadvertisements() {
        WebServer web;
        auto t = gamewith(web, true);
        QVERIFY(t);
        QStringList locations;
        for (int k = 1; k <= 21; ++k)
            locations << QStringLiteral("ad%1").arg(k);
        setads(*t->app, locations, {});
        // adcount claims 30 ads, but only 21 locations are filled.
        t->app->lobby()->adcount = 30;
        QVERIFY(tick(*t, 20000));
        for (int i = 0; i < 22; ++i)
            QVERIFY(tick(*t, 60000));
        const QStringList paths = web.paths();
        QCOMPARE(paths.size(), 23);
        QCOMPARE(paths[20], QStringLiteral("/images/ad21.jpg"));
        QCOMPARE(paths[21], QStringLiteral("/images/ad1.jpg"));
        QCOMPARE(paths[22], QStringLiteral("/images/ad2.jpg"));
    }

    // Which responses show a picture: the whole picture of a 200 image/jpeg response,
    // however it arrives; nothing else.
    void responses_data() {
        // The mode is stored as an int in the data column and cast back to the enum in responses.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("shown");
        using M = WebServer::Mode;
        QTest::newRow("ok") << int(M::ok) << true;
        QTest::newRow("split head") << int(M::split) << true;
        QTest::newRow("type not last") << int(M::typefirst) << true;
        QTest::newRow("slow") << int(M::slow) << true;
        QTest::newRow("404") << int(M::notfound) << false;
        QTest::newRow("not jpeg") << int(M::notjpeg) << false;
        QTest::newRow("cut short") << int(M::truncated) << false;
        QTest::newRow("huge") << int(M::huge) << false;
        QTest::newRow("broken picture") << int(M::corrupt) << false;
    }
    void responses() {
        QFETCH(int, mode);
        QFETCH(bool, shown);
        WebServer web;
        auto t = gamewith(web, true);
        QVERIFY(t);
        setads(*t->app, {"first", "second"}, {"http://first.example/", "http://second.example/"});
        web.pictures["/images/first.jpg"] = jpeg(Qt::blue);
        web.pictures["/images/second.jpg"] = jpeg(Qt::green);
        Form1* w = t->app->gamewindow();
        // The first ad always downloads with ok, so there is a shown picture and link to compare
        // against.
        QVERIFY(tick(*t, 20000));
        const QImage first = control<QLabel>(*w, "imgbanner")->pixmap().toImage();
        QCOMPARE(readfile(t->path("banner.jpg")), web.pictures["/images/first.jpg"]);

        // Only the second download gets the mode under test.
        web.mode = WebServer::Mode(mode);
        QVERIFY(tick(*t, 60000));
        QCOMPARE(web.requests.size(), 2);
        if (shown) {
            QCOMPARE(readfile(t->path("banner.jpg")), web.pictures["/images/second.jpg"]);
            QVERIFY(control<QLabel>(*w, "imgbanner")->pixmap().toImage() != first);
            QCOMPARE(w->bannerlink, QStringLiteral("http://second.example/"));
        } else {
            // The previous picture and its link stay, on screen and on disk.
            QCOMPARE(readfile(t->path("banner.jpg")), web.pictures["/images/first.jpg"]);
            QCOMPARE(control<QLabel>(*w, "imgbanner")->pixmap().toImage(), first);
            QCOMPARE(w->bannerlink, QStringLiteral("http://first.example/"));
        }
        // Hidden files are listed too: no other file whose name starts with banner.jpg may be left
        // in the folder.
        QCOMPARE(QDir(t->folder.path()).entryList({"banner.jpg*"}, QDir::Files | QDir::Hidden),
                 QStringList{"banner.jpg"});
    }

    // A server that never closes: the next tick does not cut it off, the limit of 30 s
    // does, and the game window goes on fetching.
    void neverclose() {
        WebServer web;
        web.mode = WebServer::Mode::neverclose;
        auto t = gamewith(web);
        Form1* w = t->app->gamewindow();
        // The picture the window had before any download, to compare against after the failure.
        const QImage builtin = control<QLabel>(*w, "imgbanner")->pixmap().toImage();
        t->clock->advance(20000);
        QTRY_COMPARE_WITH_TIMEOUT(web.requests.size(), 1, waitms);
        QVERIFY(w->bannerdownloading());
        // 29 s after the request the download is still running; the stop comes at 30 s.
        t->clock->advance(29000);
        QVERIFY(w->bannerdownloading());
        t->clock->advance(1000);
        QVERIFY(!w->bannerdownloading());
        QCOMPARE(control<QLabel>(*w, "imgbanner")->pixmap().toImage(), builtin);
        QVERIFY(!QFile::exists(t->path("banner.jpg")));
        web.mode = WebServer::Mode::ok;
        // 80 s after opening is the next regular tick. Its request is banner2, so the failed
        // download still moved the rotation on.
        QVERIFY(tick(*t, 30000));
        QCOMPARE(web.paths(), QStringList({"/images/banner1.jpg", "/images/banner2.jpg"}));
        QVERIFY(QFile::exists(t->path("banner.jpg")));
    }

    // With no web server the window keeps its built-in picture and its clocks run; a web
    // host off this machine is never contacted by a test.
    void unreachable_data() {
        QTest::addColumn<bool>("loopback");
        QTest::newRow("nobody listening") << true;
        QTest::newRow("far away") << false;
    }
    void unreachable() {
        QFETCH(bool, loopback);
        // A host off the machine, which the test's LoopbackWeb refuses and records.
        QString host = "www.klinkor.test";
        if (loopback) {
            // The server is gone when the block ends, so its port has no listener.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            host = "127.0.0.1:" + QString::number(closed.serverPort());
        }
        TestApp t(OsVersion{}, QString(), host);
        Form1& w = t.app->opengamewindow();
        w.show();
        const QImage builtin = control<QLabel>(w, "imgbanner")->pixmap().toImage();
        t.clock->advance(20000);
        QVERIFY(QTest::qWaitFor([&w] { return !w.bannerdownloading(); }, waitms));
        t.clock->advance(60000);
        QVERIFY(QTest::qWaitFor([&w] { return !w.bannerdownloading(); }, waitms));
        QCOMPARE(control<QLabel>(w, "imgbanner")->pixmap().toImage(), builtin);
        // Two ticks, both failed, and the rotation has still reached banner 2.
        QCOMPARE(w.bannernumber, std::int16_t(2));
        // Only the far host is recorded as refused, once per attempt; a loopback port is tried and
        // simply fails.
        QCOMPARE(t.web->refused.size(), loopback ? 0 : 2);
        QVERIFY(control<ClockTimer>(w, "Timer4")->enabled());
    }

    // The web server script of the project serves the house banners as the game wants
    // them: a picture it can show.
    void webserverscript() {
        // The probe finds a free port and frees it at the end of the block, for the script to
        // take.
        int port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        QProcess server;
        // MergedChannels lets readAll see both output streams. The script is ready once it has
        // printed "Serving".
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral(KLINKOR_SOURCE_DIR "/scripts/webserver"),
                     {QString::number(port)});
        QVERIFY(server.waitForStarted(waitms));
        QVERIFY(QTest::qWaitFor([&] { return server.readAll().contains("Serving"); }, waitms));
        TestApp t(OsVersion{}, QString(), "127.0.0.1:" + QString::number(port));
        Form1& w = t.app->opengamewindow();
        w.show();
        const QImage builtin = control<QLabel>(w, "imgbanner")->pixmap().toImage();
        for (int n = 1; n <= 2; ++n) {
            t.clock->advance(n == 1 ? 20000 : 60000);
            QVERIFY(QTest::qWaitFor([&w] { return !w.bannerdownloading(); }, waitms));
            // Each download must equal the project's own banner file, 1 and then 2.
            QCOMPARE(
                readfile(t.path("banner.jpg")),
                readfile(QStringLiteral(KLINKOR_SOURCE_DIR "/web/images/banner%1.jpg").arg(n)));
        }
        QVERIFY(control<QLabel>(w, "imgbanner")->pixmap().toImage() != builtin);
        server.terminate();
        QVERIFY(server.waitForFinished(waitms));
    }

    // Closing the game window ends a download on its way.
    void closewhiledownloading() {
        WebServer web;
        // The server never closes, so the download is still running when the window closes.
        web.mode = WebServer::Mode::neverclose;
        auto t = gamewith(web);
        t->clock->advance(20000);
        QTRY_COMPARE_WITH_TIMEOUT(web.requests.size(), 1, waitms);
        // The server side of the connection is held through a QPointer, since the server may
        // delete it. The test passes when it is gone or no longer connected.
        QPointer<QTcpSocket> serverside = web.open.value(0);
        QVERIFY(serverside);
        t->app->closegamewindow();
        QTRY_VERIFY_WITH_TIMEOUT(
            !serverside || serverside->state() != QAbstractSocket::ConnectedState, waitms);
    }
};

QTEST_MAIN(TestBanner)
#include "tst_banner.moc"
