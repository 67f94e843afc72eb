/*
 * Builds the results page as a list of text lines and prints it on the device that Printer opens,
 * with a logo drawn in code. resultslines decides the words, spacing and font of each line, and
 * printresults lays them out top to bottom in a fixed-pitch font and puts the logo over the blank
 * lines at the head of the page. Errors come back as a text, empty on success.
 */
#include "printing.h"

#include "platform/desktop/printer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>

namespace {

const QString blanks10 = QString(10, QLatin1Char(' '));

// Positions on the page are in twips, 1/1440 inch.
constexpr double twipsperinch = 1440.0;

} // namespace

QString playerprintline(const QString& name, const QString& score) {
    // A name shorter than 15 characters is padded with blanks to 15, so "Ann" with score "7" gives
    // 10 blanks, "Ann", 12 blanks, then "SCORE: 7"; a name longer than 15 is kept whole and gets
    // one blank before "SCORE: ".
    const QString padded =
        name.size() < 15 ? name + QString(15 - name.size(), QLatin1Char(' ')) : name;
    const QString gap = name.size() > 15 ? QStringLiteral(" ") : QString();
    return blanks10 + padded + gap + QStringLiteral("SCORE: ") + score;
}

std::vector<PrintLine> resultslines(const ResultsReport& report) {
    const QLocale locale = QLocale::system();
    std::vector<PrintLine> lines;
    lines.push_back({QString(30, QLatin1Char(' ')), 10, true});
    for (int i = 0; i < 4; ++i)
        lines.push_back({QString(), 10, false});
    lines.push_back(
        {blanks10 + locale.toString(report.when.date(), QLocale::ShortFormat), 10, false});
    lines.push_back(
        {blanks10 + locale.toString(report.when.time(), QLocale::ShortFormat), 10, false});
    lines.push_back({QString(), 10, false});
    lines.push_back({blanks10 + QStringLiteral("m3u file: ") + report.pad, 10, false});
    lines.push_back(
        {blanks10 + QStringLiteral("time to answer: ") + report.tijd + QStringLiteral("seconds"),
         10, false});
    lines.push_back(
        {blanks10 + QStringLiteral("number of questions: ") + report.vragen, 10, false});
    lines.push_back({QString(), 10, false});
    for (const ResultsReport::Entry& player : report.players)
        lines.push_back({playerprintline(player.name, player.score), 10, false});
    lines.push_back({QString(), 10, false});
    // The footer is the only line at 8 points; every other line is 10.
    lines.push_back({QString(17, QLatin1Char(' ')) + report.webaddress, 8, true});
    return lines;
}

QImage klinkorlogo() {
    QImage logo(440, 200, QImage::Format_RGB32);
    logo.fill(Qt::white);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 200);
    sky.setColorAt(0, QColor(0x1a, 0x4f, 0xa0));
    sky.setColorAt(1, QColor(0x0b, 0x2a, 0x5c));
    p.setBrush(sky);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 432, 192), 28, 28);
    // Two beamed notes: the music quiz.
    p.setBrush(QColor(0xff, 0xc8, 0x2e));
    p.drawEllipse(QRectF(40, 120, 44, 32));
    p.drawEllipse(QRectF(110, 108, 44, 32));
    p.drawRect(QRectF(76, 44, 8, 94));
    p.drawRect(QRectF(146, 32, 8, 94));
    QPainterPath beam;
    beam.moveTo(76, 44);
    beam.lineTo(154, 32);
    beam.lineTo(154, 52);
    beam.lineTo(76, 64);
    beam.closeSubpath();
    p.drawPath(beam);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(64);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(170, 40, 260, 120), Qt::AlignCenter, QStringLiteral("Klinkor"));
    return logo;
}

QString printresults(Printer& printer, const ResultsReport& report) {
    QString error;
    // On failure open returns null and fills error, which is passed back unchanged.
    std::unique_ptr<QPrinter> device = printer.open(error);
    if (!device)
        return error;
    QPainter painter;
    if (!painter.begin(device.get()))
        return QStringLiteral("cannot start a page on ") + printer.name();
    // Device pixels per twip: on a 600 dpi printer this is 600/1440, so the logo's 300-twip offset
    // lands at 125 pixels and its 1100 by 500 twip box becomes about 458 by 208 pixels.
    const double perTwip = device->resolution() / twipsperinch;
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);

    double y = 0;
    const std::vector<PrintLine> lines = resultslines(report);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const PrintLine& line = lines[i];
        font.setPointSize(line.size);
        font.setBold(line.bold);
        painter.setFont(font);
        // Metrics are taken against the printer device, so ascent and line spacing are in its
        // pixels, the same unit as y.
        const QFontMetricsF metrics(font, device.get());
        // Empty lines draw nothing but still move y down by one line spacing; text is drawn on its
        // baseline, at y plus the ascent.
        if (!line.text.isEmpty())
            painter.drawText(QPointF(0, y + metrics.ascent()), line.text);
        y += metrics.lineSpacing();
        // The logo goes over the empty lines at the top, after they are printed.
        if (i == 4)
            painter.drawImage(QRectF(300 * perTwip, 300 * perTwip, 1100 * perTwip, 500 * perTwip),
                              klinkorlogo());
    }
    if (!painter.end())
        return QStringLiteral("the page could not be finished on ") + printer.name();
    return QString();
}
