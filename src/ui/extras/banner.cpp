/*
 * Builds the request for a banner picture and checks ad locations and click targets, while
 * BannerResponse collects one response as its bytes arrive. feed keeps bytes in the head until the
 * blank line, hands what follows to the body and has readhead check the status line and headers
 * once; finish then gives the body only when nothing failed and the length matches.
 */
#include "banner.h"

#include <QList>

QByteArray bannerrequest(const QString& path, const QString& host) {
    return QByteArrayLiteral("GET ") + path.toLatin1() + QByteArrayLiteral(" HTTP/1.1\r\n") +
           QByteArrayLiteral("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                             "*/*\r\n") +
           QByteArrayLiteral("Host: ") + host.toLatin1() + QByteArrayLiteral("\r\n") +
           QByteArrayLiteral("Connection: Close\r\n\r\n");
}

QString housebannerpath(int number) {
    return QStringLiteral("/images/banner") + QString::number(number) + QStringLiteral(".jpg");
}

int nexthousebanner(int number) {
    // Above 4 or below 0 starts over at 1: 3 gives 4, 5 gives 1, -1 gives 1.
    return number > 4 || number < 0 ? 1 : number + 1;
}

bool safeadlocation(const QString& location) {
    if (location.isEmpty() || location.size() > 200 || location.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : location) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '/' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QUrl bannerclicktarget(const QString& link, const QUrl& projectpage) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return url;
    return projectpage;
}

bool BannerResponse::feed(const QByteArray& bytes) {
    if (failed_)
        return false;
    if (!headread_) {
        head_ += bytes;
        const qsizetype end = head_.indexOf("\r\n\r\n");
        if (end < 0) {
            // No blank line within maxhead, 16 KiB, fails the response.
            if (head_.size() > maxhead)
                failed_ = true;
            return !failed_;
        }
        // Bytes after the blank line in the same chunk already belong to the body.
        body_ = head_.mid(end + 4);
        head_.truncate(end);
        headread_ = true;
        if (!readhead())
            failed_ = true;
    } else {
        body_ += bytes;
    }
    // Bytes past Content-Length are dropped: a length of 100 and 130 body bytes keep 100.
    if (length_ >= 0 && body_.size() > length_)
        body_.truncate(length_);
    if (body_.size() > maxbody)
        failed_ = true;
    return !failed_;
}

bool BannerResponse::readhead() {
    const QList<QByteArray> lines = head_.split('\n');
    // Lines are split on '\n' and trimmed, which strips the '\r'; "HTTP/1.1 200 OK" gives three
    // parts, and the second must be "200".
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.") || status[1] != "200")
        return false;
    bool jpeg = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed().toLower();
        if (name == "content-type" && value.contains("image/jpeg"))
            jpeg = true;
        else if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            // A length above maxbody fails before the body is read.
            if (!ok || n < 0 || n > maxbody)
                return false;
            length_ = n;
        } else if (name == "transfer-encoding" && value != "identity") {
            return false; // chunked bodies are not read
        }
    }
    // Without an image/jpeg type there is no picture, even on status 200.
    return jpeg;
}

QByteArray BannerResponse::finish() const {
    if (failed_ || !headread_ || body_.isEmpty())
        return QByteArray();
    // A body shorter than Content-Length means the connection closed too early.
    if (length_ >= 0 && body_.size() != length_)
        return QByteArray();
    return body_;
}
