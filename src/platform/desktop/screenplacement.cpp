/*
 * Keeps top-level windows inside their screen's free area. keepinsidescreen attaches a
 * ScreenKeeper, owned by the window, that filters the window's Show and Resize events. On the
 * first show it centres the window over another widget or over its screen. On every show, or
 * resize while visible, it calls placeinsidescreen, which shrinks the window to fit (never below
 * its minimum size) and shifts its frame back inside the edges.
 */
#include "screenplacement.h"

#include <QEvent>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

// The margins of the window manager's frame around the window's own area.
QMargins framemargins(const QWidget* window) {
    // Example: a frame of (0,0)-(809,629) around an inner area of (4,24)-(804,624) gives margins
    // of 4 left, 24 top, 5 right and 5 bottom.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

class ScreenKeeper : public QObject {
  public:
    ScreenKeeper(QWidget* window, std::function<const QWidget*()> near)
        : QObject(window), window_(window), near_(std::move(near)) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || busy_)
            return false;
        const QEvent::Type type = event->type();
        // A window the player moves stays where it was put.
        if (type != QEvent::Show && type != QEvent::Resize)
            return false;
        if (!window_->isVisible() && type != QEvent::Show)
            return false;
        // busy_ blocks re-entry, because the move and resize below can send events back through
        // this filter.
        busy_ = true;
        if (type == QEvent::Show && !shown_) {
            shown_ = true;
            centre();
        }
        placeinsidescreen(window_);
        busy_ = false;
        // Returning false lets the window still handle the event itself.
        return false;
    }

  private:
    void centre() {
        const QWidget* over = near_ ? near_() : nullptr;
        QScreen* screen = over && over->isVisible() ? over->screen() : window_->screen();
        if (!screen)
            return;
        const QPoint middle = over && over->isVisible() ? over->frameGeometry().center()
                                                        : screen->availableGeometry().center();
        QRect frame = window_->frameGeometry();
        frame.moveCenter(middle);
        window_->move(frame.topLeft());
    }

    QWidget* window_;
    std::function<const QWidget*()> near_;
    bool shown_ = false;
    bool busy_ = false;
};

} // namespace

void keepinsidescreen(QWidget* window, std::function<const QWidget*()> near) {
    new ScreenKeeper(window, std::move(near));
}

void placeinsidescreen(QWidget* window) {
    QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins margins = framemargins(window);
    const QSize room(area.width() - margins.left() - margins.right(),
                     area.height() - margins.top() - margins.bottom());
    // The size is bounded by the room first and then raised to the minimum, so the minimum wins
    // and the window may still overflow.
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    QRect frame(window->frameGeometry().topLeft(), size.grownBy(margins));
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    // Left and top are pinned after right and bottom, so an oversized frame keeps its top-left
    // corner on screen.
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    if (frame.topLeft() != window->frameGeometry().topLeft())
        window->move(frame.topLeft());
}
