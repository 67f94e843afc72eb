#pragma once

#include "core/countries.h"

#include <QList>
#include <QPixmap>

// The flag pictures: one per position 0..241, then the picture for an unknown country
// (position 242). Countries without a flag of their own get a neutral picture.
QList<QPixmap> flagimagelist(const QString& flagfolder);
// What a player on a phone shows instead of a flag: a small phone, the size of a flag.
QPixmap phonemark();

QPixmap neutralflag();
