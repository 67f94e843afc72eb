/*
 * Builds a high-resolution QPrinter for one document: either the system's default printer, or an
 * A4 PDF written to a fixed file. On failure, each open returns null and puts the reason in error.
 */
#include "printer.h"

#include <QPrinter>
#include <QPrinterInfo>

std::unique_ptr<QPrinter> SystemPrinter::open(QString& error) {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        error = QStringLiteral("no printer is installed");
        return nullptr;
    }
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

QString SystemPrinter::name() const {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // Uses a generic phrase when no printer exists, so failure messages still read well.
    return info.isNull() ? QStringLiteral("the default printer") : info.printerName();
}

std::unique_ptr<QPrinter> PdfPrinter::open(QString& error) {
    if (file_.isEmpty()) {
        error = QStringLiteral("no file to print to");
        return nullptr;
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file_);
    printer->setPageSize(QPageSize(QPageSize::A4));
    return printer;
}
