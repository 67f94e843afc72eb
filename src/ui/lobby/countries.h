#pragma once

#include "core/countries.h"

#include <QList>
#include <QPixmap>

// The flag pictures: one per position 0..241, then the picture for an unknown country
// (position 242). Countries without a flag of their own get a neutral picture.
QList<QPixmap> flagimagelist(const QString& flagfolder);

QPixmap neutralflag();
