#pragma once

#include <QObject>
#include <QString>

// Gives a window's control the name of its member (of an array member, the name and the
// index), by which tests and tools find it in the window's object tree: the member itself
// is the window's own.
template <class T> T* named(T* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

template <class T> T* named(T* control, const char* name, int index) {
    control->setObjectName(QLatin1String(name) + QString::number(index));
    return control;
}
