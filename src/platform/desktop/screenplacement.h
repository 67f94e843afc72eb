#pragma once

#include <functional>

class QWidget;

// Keeps a top-level window fully inside the free area of its screen (the screen less its
// panels), frame included once the window manager has drawn one. When it first shows, it
// is centred over the window `near` gives (when that one is on screen) or else on its
// screen; whenever it grows past an edge afterwards it is moved back in, and a window
// larger than the area is made as small as its minimum size allows.
void keepinsidescreen(QWidget* window, std::function<const QWidget*()> near = {});

// Moves (and if need be shrinks) the window so that it lies inside its screen's free area.
void placeinsidescreen(QWidget* window);
