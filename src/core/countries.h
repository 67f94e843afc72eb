#pragma once

#include <QStringList>

constexpr int countrycount = 242;

// The 242 country texts in list order, trailing blanks included.
QStringList countrylist();

// Position of land in list, comparing trimmed and lowercased; list.size() when absent.
short countryposition(const QStringList& list, const QString& land);

// The ISO code of the flag of the country at a position, or an empty text.
QString countryflagcode(int position);
