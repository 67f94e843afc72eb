#pragma once

#include <QString>

class Dialogs;

// The version record the operating system reports.
struct OsVersion {
    enum class Platform { win9x, winnt, other };
    Platform platform = Platform::other;
    int major = 0;
    int minor = 0;
};

// The running system's version record; every platform that is not Windows reports "other".
OsVersion currentosversion();

// Classifies a version record: 1 Windows 95 .. 9 Vista and later 6.x, 0 unknown.
short OScheck(const OsVersion& version);

// The advice shown on a first run for the given class, or an empty text for none.
QString osadvicetext(short osclass, const QString& vistahelpaddress);

// Runs the check on the given record and shows the advice, if any; a system that is not
// Windows gets none.
void osadvice(Dialogs& dialogs, const OsVersion& version, const QString& vistahelpaddress);
