// The game window's banner: a picture fetched from the project web server every minute,
// and the web links of the banner, the start picture and the credit line.
#include "app/app.h"
#include "platform/clock.h"
#include "ui/extras/banner.h"
#include "ui/extras/controlname.h"
#include "ui/extras/printing.h"
#include "ui/game/form1.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSaveFile>
#include <QTcpSocket>

namespace {

// Reports a left click on a label that is no link of its own.
class ClickFilter : public QObject {
  public:
    ClickFilter(QObject* parent, std::function<void()> onclick)
        : QObject(parent), onclick_(std::move(onclick)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            onclick_();
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> onclick_;
};

constexpr int bannerwidth = 468;
constexpr int bannerheight = 60;
// A banner larger than this is no banner: it is never decoded.
constexpr int maxbannerside = 2000;

QPixmap bannerpixmap(const QImage& image) {
    return QPixmap::fromImage(
        image.scaled(bannerwidth, bannerheight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

void Form1::buildbannerparts() {
    Clock& clock = app_.clock();
    Timer4 = named(new ClockTimer(clock, 20000, this), "Timer4");
    connect(Timer4, &ClockTimer::tick, this, &Form1::Timer4_Timer);
    tmrbannerlimit = named(new ClockTimer(clock, 30000, this), "tmrbannerlimit");
    connect(tmrbannerlimit, &ClockTimer::tick, this, &Form1::tmrbannerlimit_Timer);

    wsbanner = named(new QTcpSocket(this), "wsbanner");
    connect(wsbanner, &QTcpSocket::connected, this, &Form1::wsbanner_Connect);
    connect(wsbanner, &QTcpSocket::readyRead, this, &Form1::wsbanner_DataArrival);
    connect(wsbanner, &QTcpSocket::disconnected, this, &Form1::wsbanner_Close);
    connect(wsbanner, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // The server's close is the end of the picture; anything else ends it without one.
        if (e == QAbstractSocket::RemoteHostClosedError)
            return;
        bannerconnected = false;
        endbannerdownload();
    });

    imgbanner = named(new QLabel, "imgbanner");
    imgbanner->setFixedSize(bannerwidth, bannerheight);
    imgbanner->setAlignment(Qt::AlignCenter);
    imgbanner->setCursor(Qt::PointingHandCursor);
    imgbanner->setPixmap(bannerpixmap(klinkorlogo()));
    imgbanner->installEventFilter(new ClickFilter(imgbanner, [this] { imgbanner_Click(); }));
    Label2 = named(new QLabel(QStringLiteral("Klinkor - ") + app_.config().webpage()), "Label2");
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->installEventFilter(new ClickFilter(Label2, [this] { Label2_Click(); }));
    Image5->setCursor(Qt::PointingHandCursor);
    Image5->installEventFilter(new ClickFilter(Image5, [this] { Image5_Click(); }));
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        auto* row = new QHBoxLayout;
        row->addWidget(imgbanner);
        row->addStretch();
        row->addWidget(Label2, 0, Qt::AlignBottom);
        box->addLayout(row);
    }
    Timer4->setenabled(true);
}

void Form1::stopbanner() {
    Timer4->setenabled(false);
    endbannerdownload();
    wsbanner->abort();
    bannerconnected = false;
}

void Form1::endbannerdownload() {
    tmrbannerlimit->setenabled(false);
    delete bannerresponse_;
    bannerresponse_ = nullptr;
}

void Form1::Timer4_Timer() {
    Timer4->setinterval(60000);
    // Only the server's close ends a picture on its way (or the limit of its time).
    if (bannerdownloading())
        return;
    // No web host named: the house banners the program carries, and no request at all.
    if (!app_.config().webdownloads) {
        bannernumber = static_cast<std::int16_t>(nexthousebanner(bannernumber));
        const QImage image(QLatin1Char(':') + housebannerpath(bannernumber));
        if (!image.isNull())
            imgbanner->setPixmap(bannerpixmap(image));
        bannerlink.clear();
        return;
    }
    QString path;
    QString link;
    const App::Advertisements& adverts = app_.advertisements();
    // Only entries 1..21 exist: more advertisements rotate through those.
    const int ads = std::min(
        {adverts.count, 21, int(adverts.locations.size()) - 1, int(adverts.urls.size()) - 1});
    if (ads < 1) {
        bannernumber = static_cast<std::int16_t>(nexthousebanner(bannernumber));
        path = housebannerpath(bannernumber);
    } else {
        shownad = adindex;
        if (adindex > ads - 1 || adindex < 0)
            adindex = shownad = 0;
        const QString location = adverts.locations.at(adindex + 1);
        link = adverts.urls.at(adindex + 1);
        ++adindex;
        // A location that could point anywhere else on the server is skipped.
        if (!safeadlocation(location))
            return;
        path = QStringLiteral("/images/") + location + QStringLiteral(".jpg");
    }

    wsbanner->abort();
    bannerconnected = false;
    if (!app_.web().connecttohost(*wsbanner, app_.config().webhost,
                                  static_cast<quint16>(app_.config().webport)))
        return;
    bannerresponse_ = new BannerResponse;
    pendinglink_ = link;
    tmrbannerlimit->setenabled(true);
    requestbanner(path);
}

coro::Job Form1::requestbanner(QString path) {
    co_await app_.clock().after(200);
    if (!bannerresponse_)
        co_return;
    if (wsbanner->state() == QAbstractSocket::UnconnectedState) {
        endbannerdownload();
        co_return;
    }
    // Written now, or sent as soon as the connection stands.
    wsbanner->write(bannerrequest(path, app_.config().webhost));
}

void Form1::wsbanner_Connect() {
    bannerconnected = true;
}

void Form1::wsbanner_DataArrival() {
    const QByteArray bytes = wsbanner->readAll();
    if (!bannerresponse_)
        return;
    if (!bannerresponse_->feed(bytes)) {
        // Too big or no picture: nothing more is read.
        endbannerdownload();
        wsbanner->abort();
        bannerconnected = false;
    }
}

void Form1::tmrbannerlimit_Timer() {
    endbannerdownload();
    wsbanner->abort();
    bannerconnected = false;
}

void Form1::wsbanner_Close() {
    bannerconnected = false;
    if (!bannerresponse_)
        return;
    if (wsbanner->bytesAvailable() > 0)
        wsbanner_DataArrival();
    if (!bannerresponse_)
        return;
    const QByteArray picture = bannerresponse_->finish();
    endbannerdownload();
    wsbanner->abort();
    if (picture.isEmpty())
        return;
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAllocationLimit(32);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxbannerside || size.height() > maxbannerside)
        return;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return;
    QSaveFile file(app_.programfile(QStringLiteral("banner.jpg")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(picture);
        file.commit();
    }
    imgbanner->setPixmap(bannerpixmap(image));
    bannerlink = pendinglink_;
}

void Form1::openweblink(const QUrl& url) {
    // With no browser to take it, the player can still type the address.
    if (!app_.shell().openurl(url))
        app_.dialogs().message(QStringLiteral("No web browser could be started. The address is: ") +
                               url.toString());
}

void Form1::imgbanner_Click() {
    openweblink(bannerclicktarget(bannerlink, QUrl(app_.config().webpage())));
}

void Form1::Image5_Click() {
    openweblink(QUrl(app_.config().webpage()));
}

void Form1::Label2_Click() {
    openweblink(QUrl(app_.config().webpage()));
}
