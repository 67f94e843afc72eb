#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The request for one picture from the web server: path as "/images/banner1.jpg".
QByteArray bannerrequest(const QString& path, const QString& host);
QString housebannerpath(int number);
// The next house banner after number: 1, 2, 3, 4, 5, 1, ...
int nexthousebanner(int number);
// An advertisement's location may name a picture on our server, nothing else: letters,
// digits and "._/-", no "..", at most 200 characters.
bool safeadlocation(const QString& location);
// What a click on the banner opens: the link when it is an http or https address,
// otherwise the project page.
QUrl bannerclicktarget(const QString& link, const QUrl& projectpage);

// Reads one HTTP response as it arrives and keeps the picture it carries. Only a
// complete "200" response with an image/jpeg content type counts; its body is taken after
// the empty line and, when the head gives a length, exactly that many bytes.
class BannerResponse {
  public:
    static constexpr qsizetype maxbody = 1024 * 1024;
    static constexpr qsizetype maxhead = 16 * 1024;

    // False once the response can no longer give a picture (too big, not a picture).
    bool feed(const QByteArray& bytes);
    // The server closed the connection: the picture, or empty when there is none.
    QByteArray finish() const;
    bool failed() const { return failed_; }
    bool headread() const { return headread_; }

  private:
    bool readhead();

    QByteArray head_;
    QByteArray body_;
    bool headread_ = false;
    bool failed_ = false;
    qint64 length_ = -1;
};
