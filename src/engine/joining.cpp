#include "joining.h"

#include "core/gamestate.h"
#include "core/lobbystatements.h"
#include "core/wire.h"
#include "engine/gameclient.h"
#include "platform/dbconnection.h"
#include "platform/dialogs.h"

namespace {

// The longest password the directory keeps (serverpassword CHAR(20)).
constexpr int serverpasswordmax = 20;

} // namespace

QString askjoinpassword(Dialogs& dialogs) {
    return dialogs.password(QStringLiteral("Private game"), QStringLiteral("Fill in password:"));
}

Joining::Joining(GameState& game, GameClient& client, DbConnection& db, Dialogs& dialogs,
                 QObject* parent)
    : QObject(parent), game_(game), client_(client), db_(db), dialogs_(dialogs) {}

bool Joining::checkaddress(const JoinSettings& settings) {
    if (settings.address.trimmed().isEmpty()) {
        dialogs_.message(QStringLiteral("Fill in the address of the server"),
                         QStringLiteral("Required fields"));
        return false;
    }
    if (!parsewhole(settings.port.trimmed(), 1, 65535)) {
        dialogs_.message(QStringLiteral("The port must be a number from 1 to 65535"),
                         QStringLiteral("Required fields"));
        return false;
    }
    return true;
}

// Blanks the list may hold after a value do not make another game.
Joining::Listing Joining::lookup(const QString& address, const QString& port) {
    Listing listing;
    std::unique_ptr<DbRecordset> rs = db_.execute(activeserversstatement());
    if (!rs)
        return listing;
    for (rs->movefirst(); !rs->eof(); rs->movenext()) {
        if (rs->field(0).text().trimmed().compare(address, Qt::CaseInsensitive) != 0 ||
            rs->field(1).text().trimmed() != port)
            continue;
        listing.listed = true;
        if (rs->field(2).text().trimmed() == QLatin1String("yes"))
            listing.privategame = true;
    }
    return listing;
}

// Only the game's running row counts, and only its exact password: the table's collation
// would take other cases, accents and trailing blanks for the same.
bool Joining::checkpassword(const QString& address, const QString& port, const QString& password) {
    if (password.isEmpty() || password.size() > serverpasswordmax)
        return false;
    std::unique_ptr<DbRecordset> rs = db_.execute(privateserverstatement(address, port, password));
    if (db_.error().number != 0)
        dialogs_.message(db_.error().text());
    if (!rs)
        return false;
    for (rs->movefirst(); !rs->eof(); rs->movenext())
        if (rs->field(0).text() == password)
            return true;
    return false;
}

Joining::Join Joining::join(const JoinSettings& settings, const LoggedIn& user) {
    // Refused before anything changes, so the lobby stays as it was.
    if (client_.active())
        return Join::busy;
    if (!checkaddress(settings))
        return Join::refused;
    const QString address = settings.address.trimmed();
    const QString port = settings.port.trimmed();

    const Listing listing = lookup(address, port);
    bool isprivate = settings.listedprivate;
    if (!isprivate) {
        // A listed game, perhaps a private one, is joined from the list.
        if (settings.manual && listing.listed) {
            dialogs_.message(QStringLiteral("This server exists, select it from the list"));
            return Join::refused;
        }
        // A public row picked, then its port changed to that of a private game.
        isprivate = listing.privategame;
    }
    if (isprivate) {
        if (settings.password.isEmpty())
            return Join::needspassword;
        if (!checkpassword(address, port, settings.password)) {
            dialogs_.message(QStringLiteral("incorrect password"));
            return Join::refused;
        }
    }
    game_.isserver = 0;
    emit accepted();
    return connectto(address, static_cast<quint16>(*parsewhole(port, 1, 65535)), user)
               ? Join::connecting
               : Join::failed;
}

bool Joining::connectto(const QString& host, quint16 port, const LoggedIn& user) {
    GameState& game = game_;
    // Nobody of an earlier game is left in the new one.
    for (std::size_t i = 1; i < game.players.size(); ++i)
        game.players[i] = Player{};
    Player& me = game.players[0];
    me.answer = me.answerclock = me.totalscore = me.questionpoints = 0;
    game.clientcount = game.answeredcount = game.remoteanswered = 0;
    game.clientanswered = game.localanswered = 0;
    game.serveranswertime.clear();
    game.answertimetext.clear();

    ClientSettings settings = client_.settings();
    settings.loginname = user.account.name;
    settings.countrynumber = user.countrynumber;
    client_.setsettings(settings);
    // The game window opens first, so that the host's welcome finds this copy ready to
    // answer it at once: the host times the way here by that answer.
    emit connecting();
    const bool started = client_.clientconnect(host, port);
    if (!started) {
        dialogs_.message(QStringLiteral("Can't connect to server"));
        client_.close();
        emit notconnected();
    }
    return started;
}
