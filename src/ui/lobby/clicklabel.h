/*
 * A label drawn blue and underlined, with a pointing-hand cursor, that emits clicked.
 */
#pragma once

#include <QLabel>
#include <QMouseEvent>

// A label that acts as a link: it reports a click.
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("color: #1a4fa0; text-decoration: underline;"));
    }

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a left-button release inside the label counts, so dragging off it cancels the
        // click; the base handler runs either way.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit clicked();
        QLabel::mouseReleaseEvent(event);
    }
};
