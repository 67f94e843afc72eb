/*
 * Shows each dialog as a modal Qt box over parent_, which may be null, and blocks until the user
 * answers. Message and question boxes take the application title when no title is given.
 */
#include "widgetdialogs.h"

#include "ui/extras/startuphelpers.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

void WidgetDialogs::message(const QString& text, const QString& title, Icon icon) {
    QMessageBox box(parent_);
    box.setWindowTitle(title.isEmpty() ? apptitle_ : title);
    // Texts carry CR LF line breaks; the box wants plain LF.
    box.setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    switch (icon) {
    case Icon::information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::none:
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    RemoveCloseMenuItem(&box);
    box.exec();
}

QString WidgetDialogs::input(const QString& title, const QString& prompt) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent_, title, prompt, QLineEdit::Normal, QString(), &ok);
    // Cancel gives an empty string even if text was typed, so callers cannot tell a cancel from an
    // empty entry.
    return ok ? text : QString();
}

QString WidgetDialogs::password(const QString& title, const QString& prompt) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent_, title, prompt, QLineEdit::Password, QString(), &ok);
    return ok ? text : QString();
}

bool WidgetDialogs::question(const QString& text, const QString& title) {
    QMessageBox box(parent_);
    box.setWindowTitle(title.isEmpty() ? apptitle_ : title);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Yes is the default button, so Enter answers Yes.
    box.setDefaultButton(QMessageBox::Yes);
    RemoveCloseMenuItem(&box);
    return box.exec() == QMessageBox::Yes;
}

QString WidgetDialogs::openfile(const QString& title, const QString& filter,
                                const QString& startfolder) {
    // An empty string comes back when the dialog is cancelled.
    return QFileDialog::getOpenFileName(parent_, title, startfolder, filter);
}
