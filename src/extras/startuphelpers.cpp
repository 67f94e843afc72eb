/*
 * Keeps a window open against the user: the close button is removed and a child filter rejects
 * every close event, except one sent by closewindow, which marks the window with a property only
 * for its own close call.
 */
#include "startuphelpers.h"

#include <QCloseEvent>
#include <QObject>
#include <QWidget>

namespace {

const char* const closingproperty = "klinkorclosing";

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
    // A second call finds the guard already installed and returns, so each window gets one filter.
    if (window->findChild<CloseGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    Qt::WindowFlags flags = window->windowFlags();
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    flags &= ~Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    window->installEventFilter(new CloseGuard(window));
}

void closewindow(QWidget* window) {
    if (!window)
        return;
    window->setProperty(closingproperty, true);
    window->close();
    window->setProperty(closingproperty, false);
}
