#pragma once

#include <QString>
#include <memory>

class QPrinter;

// Where printed pages go: the system's default printer in the program, a PDF file when
// asked for one (and in tests, so the page can be read back).
class Printer {
  public:
    virtual ~Printer() = default;
    // A printer ready for one document, or null with the reason in error.
    virtual std::unique_ptr<QPrinter> open(QString& error) = 0;
    // How the printer is named in a failure: "the default printer", a file name.
    virtual QString name() const = 0;
};

class SystemPrinter : public Printer {
  public:
    std::unique_ptr<QPrinter> open(QString& error) override;
    QString name() const override;
};

// Writes every document as one PDF file, replacing the previous one.
class PdfPrinter : public Printer {
  public:
    explicit PdfPrinter(QString file) : file_(std::move(file)) {}
    std::unique_ptr<QPrinter> open(QString& error) override;
    QString name() const override { return file_; }

  private:
    QString file_;
};
