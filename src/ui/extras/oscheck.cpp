/*
 * Reads the running system's kernel version, sorts a version record into a class from 0 to 9 and
 * shows a first-run advice for the classes that have one. currentosversion fills the record,
 * OScheck maps it to a class, and osadvice passes that class to osadvicetext and shows a non-empty
 * text through Dialogs.
 */
#include "oscheck.h"

#include "platform/dialogs.h"

#include <QStringList>
#include <QSysInfo>

OsVersion currentosversion() {
    OsVersion v;
    if (QSysInfo::kernelType() == QLatin1String("winnt")) {
        v.platform = OsVersion::Platform::winnt;
        // A missing part reads as an empty string and so as 0: kernel version "6.1.7601" gives
        // major 6 and minor 1, and "10.0" gives 10 and 0.
        const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
        v.major = parts.value(0).toInt();
        v.minor = parts.value(1).toInt();
    }
    return v;
}

short OScheck(const OsVersion& v) {
    using P = OsVersion::Platform;
    if (v.platform == P::win9x && v.major == 4) {
        switch (v.minor) {
        case 0:
            return 1;
        case 10:
            return 2;
        case 90:
            return 3;
        default:
            return 0;
        }
    }
    if (v.platform == P::winnt) {
        switch (v.major) {
        case 3:
            return 4;
        case 4:
            return 5;
        case 5:
            switch (v.minor) {
            case 0:
                return 6;
            case 1:
                return 7;
            case 2:
                return 8;
            default:
                return 0;
            }
        case 6:
            return 9;
        default:
            return 0;
        }
    }
    return 0;
}

QString osadvicetext(short osclass, const QString& vistahelpaddress) {
    QString first;
    // Classes 1 to 8 return an empty text here, which osadvice takes as nothing to show.
    if (osclass == 9)
        first = QStringLiteral("IMPORTANT for Windows Vista users: ");
    else if (osclass == 0)
        first = QStringLiteral("UNKNOWN OS: for Windows Vista users: ");
    else
        return QString();
    return first + QStringLiteral("\r\n\r\n") +
           QStringLiteral("If you get an error saying a file or one of it's dependencies is "
                          "missing, please go to ") +
           vistahelpaddress;
}

void osadvice(Dialogs& dialogs, const OsVersion& version, const QString& vistahelpaddress) {
    // The advice is about Windows: another system is unknown to the check, not to the user.
    if (version.platform == OsVersion::Platform::other)
        return;
    const QString text = osadvicetext(OScheck(version), vistahelpaddress);
    if (!text.isEmpty())
        dialogs.message(text);
}
