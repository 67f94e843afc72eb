// The "Join game" tab of the lobby window: joining a game server by its address, and the
// game client that plays there.
#include "frmmulti.h"

#include "app/app.h"
#include "game/form1.h"
#include "net/wire.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The longest host name there is.
constexpr int hostnamemax = 253;

} // namespace

QWidget* frmmulti::buildjointab() {
    client_ = std::make_unique<GameClient>(app_.game(), app_.clock(),
                                           ClientSettings{app_.config().programfolder, {}, 0});
    // Whatever the server sends goes to the game window that is open at that moment.
    client_->setview([this]() -> ClientView* { return app_.gamewindow(); });
    connect(client_.get(), &GameClient::ended, this, &frmmulti::clientended);

    auto* page = new QWidget;
    auto* address = new QGroupBox(QStringLiteral("Server"));
    txthostnaam = new QLineEdit;
    txthostnaam->setMaxLength(hostnamemax);
    txthostport = new QLineEdit(QStringLiteral("6060"));
    txthostport->setMaxLength(5);
    txtmetpaswoord = new QLineEdit(QStringLiteral("no"));
    txtmetpaswoord->setVisible(false);
    Command1 = new QPushButton(QStringLiteral("Connect"));
    lblstatusjoin = new QLabel(QStringLiteral("Not in a game"));
    lblstatusjoin->setTextFormat(Qt::PlainText);
    auto* form = new QGridLayout(address);
    form->addWidget(new QLabel(QStringLiteral("Server address")), 0, 0);
    form->addWidget(txthostnaam, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Port")), 0, 2);
    form->addWidget(txthostport, 0, 3);
    form->addWidget(Command1, 0, 4);
    form->addWidget(new QLabel(QStringLiteral("Fill in IP manually in case of LAN game")), 1, 0, 1,
                    5);
    form->addWidget(txtmetpaswoord, 2, 0);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(address);
    layout->addWidget(lblstatusjoin);
    layout->addStretch();

    connect(txthostnaam, &QLineEdit::textEdited, this, &frmmulti::txthostnaam_KeyPress);
    connect(Command1, &QPushButton::clicked, this, &frmmulti::Command1_Click);
    return page;
}

void frmmulti::txthostnaam_KeyPress() {
    txtmetpaswoord->setText(QStringLiteral("no"));
    manualaddress = QStringLiteral("yes");
}

void frmmulti::Command1_Click() {
    // A join under way or a game being played: a second press does nothing.
    if (client_->active())
        return;
    // Refused before anything changes, so the lobby stays as it was.
    if (txthostnaam->text().trimmed().isEmpty()) {
        app_.dialogs().message(QStringLiteral("Fill in the address of the server"),
                               QStringLiteral("Required fields"));
        return;
    }
    if (!parsewhole(txthostport->text().trimmed(), 1, 65535)) {
        app_.dialogs().message(QStringLiteral("The port must be a number from 1 to 65535"),
                               QStringLiteral("Required fields"));
        return;
    }
    SSTab1->setTabEnabled(tabhost, false);
    app_.game().isserver = 0;
    loadadvertisements();
    clientconnect(txthostnaam->text().trimmed());
}

void frmmulti::clientconnect(const QString& host) {
    const std::optional<int> port = parsewhole(txthostport->text().trimmed(), 1, 65535);
    if (host.isEmpty() || !port)
        return;
    GameState& game = app_.game();
    // Nobody of an earlier game is left in the new one.
    for (std::size_t i = 1; i < game.players.size(); ++i)
        game.players[i] = Player{};
    Player& me = game.players[0];
    me.answer = me.answerclock = me.totalscore = me.questionpoints = 0;
    game.clientcount = game.answeredcount = game.remoteanswered = 0;
    game.clientanswered = game.localanswered = 0;
    game.serveranswertime.clear();
    game.answertimetext.clear();

    client_->setsettings({app_.config().programfolder, loggedinuser, usercountrynumber});
    Command1->setEnabled(false);
    const bool started = client_->clientconnect(host, static_cast<quint16>(*port));
    // Every joined game starts in a fresh game window.
    app_.closegamewindow();
    Form1& window = app_.opengamewindow();
    window.openwaitingwindow();
    me.key1 = txtbutton1->text();
    me.key2 = txtbutton2->text();
    me.key3 = txtbutton3->text();
    me.key4 = txtbutton4->text();
    if (!started) {
        app_.dialogs().message(QStringLiteral("Can't connect to server"));
        client_->close();
        app_.closegamewindow();
        SSTab1->setTabEnabled(tabhost, true);
        Command1->setEnabled(true);
    }
}

// The game window has shown why the game ended and closed; the lobby is ready for the
// next game, hosted or joined.
void frmmulti::clientended(GameClient::End reason) {
    if (reason == GameClient::End::failed)
        lblstatusjoin->setText(QStringLiteral("Could not connect to ") + client_->host() +
                               QStringLiteral(" on port ") + QString::number(client_->port()));
    app_.closegamewindow();
    SSTab1->setTabEnabled(tabhost, true);
    Command1->setEnabled(true);
}
