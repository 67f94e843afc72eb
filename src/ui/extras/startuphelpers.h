#pragma once

class QWidget;

// Takes the close button off a window's title bar and ignores every close request
// that does not come from the window's own buttons (see closewindow).
void RemoveCloseMenuItem(QWidget* window);

// Closes a window through its own button: the only way past RemoveCloseMenuItem.
void closewindow(QWidget* window);
