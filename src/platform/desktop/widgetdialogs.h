/*
 * Declares the modal-widget Dialogs, which take a parent window set after construction and the
 * application title for untitled boxes.
 */
#pragma once

#include "platform/dialogs.h"

class QWidget;

// The real dialogs: modal boxes over the given parent window.
class WidgetDialogs : public Dialogs {
  public:
    explicit WidgetDialogs(QString apptitle) : apptitle_(std::move(apptitle)) {}
    // Only dialogs opened afterwards use the new parent; until it is set, parent_ is null and
    // boxes have no parent window.
    void setparent(QWidget* parent) { parent_ = parent; }
    void message(const QString& text, const QString& title, Icon icon) override;
    QString input(const QString& title, const QString& prompt) override;
    QString password(const QString& title, const QString& prompt) override;
    QString openfile(const QString& title, const QString& filter,
                     const QString& startfolder) override;
    bool question(const QString& text, const QString& title) override;

  private:
    QString apptitle_;
    QWidget* parent_ = nullptr;
};
