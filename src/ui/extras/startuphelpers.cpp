#include "startuphelpers.h"

#include <QCloseEvent>
#include <QObject>
#include <QWidget>

namespace {

const char* const closingproperty = "klinkorclosing";
// Marks a window that already has its guard: looking the guard up by class would match
// any child, the guard being a plain QObject to the meta-object system.
const char* const guardedproperty = "klinkorcloseguarded";

class CloseGuard : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && !watched->property(closingproperty).toBool()) {
            event->ignore();
            return true;
        }
        return false;
    }
};

} // namespace

void RemoveCloseMenuItem(QWidget* window) {
    if (window->property(guardedproperty).toBool())
        return;
    window->setProperty(guardedproperty, true);
    window->installEventFilter(new CloseGuard(window));
    Qt::WindowFlags flags = window->windowFlags();
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    flags &= ~Qt::WindowCloseButtonHint;
    if (flags == window->windowFlags())
        return;
    // New flags hide a shown window: show it again where it was.
    const bool shown = window->isVisible();
    window->setWindowFlags(flags);
    if (shown)
        window->show();
}

void closewindow(QWidget* window) {
    if (!window)
        return;
    window->setProperty(closingproperty, true);
    window->close();
    window->setProperty(closingproperty, false);
}
