#pragma once

#include <QString>

// Every message box, input box and file dialog of the program goes through here, so
// tests can answer them and read their exact texts.
class Dialogs {
  public:
    enum class Icon { none, information, warning, critical };

    virtual ~Dialogs() = default;
    virtual void message(const QString& text, const QString& title = QString(),
                         Icon icon = Icon::none) = 0;
    // Returns the typed text; an empty text when cancelled.
    virtual QString input(const QString& title, const QString& prompt) = 0;
    // The same for a password: what is typed is not shown.
    virtual QString password(const QString& title, const QString& prompt) {
        return input(title, prompt);
    }
    // Returns the chosen path, or an empty text when cancelled.
    virtual QString openfile(const QString& title, const QString& filter,
                             const QString& startfolder = QString()) = 0;
    // A question with the buttons Yes and No; true for Yes. Where nobody can answer, the
    // answer is No.
    virtual bool question(const QString& text, const QString& title = QString()) {
        (void)text;
        (void)title;
        return false;
    }
};

// Dialogs for a program that plays by itself: a message goes to standard error as one
// line, an input box takes its empty default, the file dialog the prepared answer, and a
// question is answered Yes (the program plays on where it can).
class ConsoleDialogs : public Dialogs {
  public:
    explicit ConsoleDialogs(QString fileanswer) : fileanswer_(std::move(fileanswer)) {}
    void message(const QString& text, const QString& title, Icon icon) override;
    QString input(const QString& title, const QString& prompt) override;
    QString openfile(const QString& title, const QString& filter,
                     const QString& startfolder) override;
    bool question(const QString& text, const QString& title) override;

  private:
    QString fileanswer_;
};
