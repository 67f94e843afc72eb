/*
 * Opens the community database and checks a player's name and password against it, then records
 * when the login took place. login calls opencommunitydatabase first, so a connection that is
 * already open is reused. recordlogin takes the time from the given clock.
 */
#include "account.h"

#include "core/countries.h"
#include "platform/clock.h"
#include "platform/dbconnection.h"
#include "platform/dialogs.h"

#include <QLocale>

void opencommunitydatabase(DbConnection& db, const QString& host, int port) {
    // Any state other than closed leaves the connection as it is.
    if (db.state() != DbConnection::stateclosed)
        return;
    db.open(host, QString::fromLatin1(community::dbuser),
            QString::fromLatin1(community::dbpassword), QString::fromLatin1(community::dbname),
            port, 0);
}

LoginResult login(DbConnection& db, Dialogs& dialogs, const QString& host, int port,
                  const QString& user, const QString& password) {
    LoginResult result;
    opencommunitydatabase(db, host, port);
    if (db.state() == DbConnection::stateclosed) {
        result.outcome = LoginResult::Outcome::unreachable;
        return result;
    }
    const DbAccount account{user, passwordhash(password)};
    std::unique_ptr<DbRecordset> rs = db.execute(loginstatement(account));
    // A failed statement on a connection that dropped counts as unreachable, not as a wrong name
    // or password.
    if (!rs && db.state() == DbConnection::stateclosed) {
        result.outcome = LoginResult::Outcome::unreachable;
        return result;
    }
    // The error is shown, but the outcome still depends on the recordset: without exactly one row
    // it stays refused.
    if (db.error().number != 0)
        dialogs.message(db.error().text());
    if (!rs || rs->recordcount() != 1)
        return result;

    rs->movefirst();
    result.outcome = LoginResult::Outcome::loggedin;
    result.user.account = account;
    result.user.country = rs->field(QStringLiteral("user_from")).text();
    result.user.countrynumber = countryposition(countrylist(), result.user.country);
    rs->close();
    return result;
}

void recordlogin(DbConnection& db, Clock& clock, const DbAccount& account) {
    const QDateTime now = clock.now();
    // A default QLocale, so the date and time follow the system's short formats.
    const QLocale locale;
    db.execute(loginrecordstatement(account, locale.toString(now.date(), QLocale::ShortFormat),
                                    locale.toString(now.time(), QLocale::ShortFormat)));
}
