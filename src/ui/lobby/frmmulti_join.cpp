// The "Join game" tab of the lobby window: joining a game server by its address, and the
// game client that plays there.
#include "frmmulti.h"

#include "app/app.h"
#include "core/lobbystatements.h"
#include "core/lobbytext.h"
#include "core/wire.h"
#include "engine/joining.h"
#include "platform/desktop/cursor.h"
#include "ui/extras/controlname.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace {

// The longest host name there is.
constexpr int hostnamemax = 253;

// A column is as wide as its header + 500 twips and widens to any cell + 125.
constexpr int twipsperpixel = frmmulti::twipsperpixel;
constexpr int headerpadtwips = 500;
constexpr int cellpadtwips = 125;
constexpr int fixedcolumnwidth = 12;

// Long lists neither freeze the window nor spend their time on the progress text.
constexpr int progressevery = 9;
constexpr int pingcolumn = 3;

double secondsofday(const QDateTime& time) {
    return time.time().msecsSinceStartOfDay() / 1000.0;
}

// What a column of the server list is wide by itself (its header and cells) and how
// narrow it may get while its header still reads, kept in its header cell.
constexpr int naturalwidthrole = Qt::UserRole;
constexpr int leastwidthrole = Qt::UserRole + 1;

// Every column of the server list in view, the last one (a private server's "yes") too:
// columns that their cells widened give way first, down to the width of their header,
// then all columns alike. What no longer fits a cell is elided.
void fitcolumns(QTableWidget* grid) {
    const int room = grid->viewport()->width();
    if (room <= 0 || grid->columnCount() < 2 || grid->rowCount() < 1)
        return;
    std::vector<int> natural, least;
    int naturaltotal = grid->columnWidth(0), leasttotal = naturaltotal;
    for (int i = 1; i < grid->columnCount(); ++i) {
        const QTableWidgetItem* header = grid->item(0, i);
        const int width = header ? header->data(naturalwidthrole).toInt() : 0;
        if (width <= 0)
            return; // a fill is under way
        natural.push_back(width);
        least.push_back(std::min(width, header->data(leastwidthrole).toInt()));
        naturaltotal += natural.back();
        leasttotal += least.back();
    }
    const int spare = room - grid->columnWidth(0);
    for (std::size_t c = 0; c < natural.size(); ++c) {
        int width = natural[c];
        if (naturaltotal > room && leasttotal <= room)
            width = least[c] +
                    static_cast<int>(static_cast<long long>(natural[c] - least[c]) *
                                     (room - leasttotal) / std::max(1, naturaltotal - leasttotal));
        else if (naturaltotal > room)
            width = static_cast<int>(static_cast<long long>(least[c]) * spare /
                                     std::max(1, leasttotal - grid->columnWidth(0)));
        grid->setColumnWidth(static_cast<int>(c) + 1, std::max(1, width));
    }
}

// Fits the columns again whenever the list's width changes.
class FitOnResize : public QObject {
  public:
    explicit FitOnResize(QTableWidget* grid)
        : QObject(grid), grid_(grid), viewport_(grid->viewport()) {
        viewport_->installEventFilter(this);
    }

  protected:
    // The viewport still sends events while the list is being destroyed: the list is
    // asked nothing until its viewport has been resized.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == viewport_ && event->type() == QEvent::Resize)
            fitcolumns(grid_);
        return false;
    }

  private:
    QTableWidget* grid_;
    QObject* viewport_;
};

} // namespace

QWidget* frmmulti::buildjointab() {
    connect(&app_.gameclient(), &GameClient::ended, this, &frmmulti::clientended);
    // However the game was joined, the lobby shows it.
    connect(&app_.joining(), &Joining::accepted, this, [this] {
        SSTab1->setTabEnabled(tabhost, false);
        loadadvertisements();
    });
    connect(&app_.joining(), &Joining::connecting, this, [this] {
        Command1->setEnabled(false);
        Player& me = app_.game().players[0];
        me.key1 = txtbutton1->text();
        me.key2 = txtbutton2->text();
        me.key3 = txtbutton3->text();
        me.key4 = txtbutton4->text();
    });
    connect(&app_.joining(), &Joining::notconnected, this, [this] {
        SSTab1->setTabEnabled(tabhost, true);
        Command1->setEnabled(true);
    });

    auto* page = new QWidget;
    auto* address = new QGroupBox(QStringLiteral("Server"));
    txthostnaam = named(new QLineEdit, "txthostnaam");
    txthostnaam->setMaxLength(hostnamemax);
    txthostport = named(new QLineEdit(QStringLiteral("6060")), "txthostport");
    txthostport->setMaxLength(5);
    txtmetpaswoord = named(new QLineEdit(QStringLiteral("no")), "txtmetpaswoord");
    txtmetpaswoord->setVisible(false);
    Command1 = named(new QPushButton(QStringLiteral("Connect")), "Command1");
    lblstatusjoin = named(new QLabel(QStringLiteral("Not in a game")), "lblstatusjoin");
    lblstatusjoin->setTextFormat(Qt::PlainText);
    // Names a screen reader reads: the captions beside the inputs.
    txthostnaam->setAccessibleName(QStringLiteral("Server address"));
    txthostport->setAccessibleName(QStringLiteral("Port"));
    txtmetpaswoord->setAccessibleName(QStringLiteral("Password needed"));
    auto* form = new QGridLayout(address);
    form->addWidget(new QLabel(QStringLiteral("Server address")), 0, 0);
    form->addWidget(txthostnaam, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Port")), 0, 2);
    form->addWidget(txthostport, 0, 3);
    form->addWidget(Command1, 0, 4);
    form->addWidget(new QLabel(QStringLiteral("Fill in IP manually in case of LAN game")), 1, 0, 1,
                    5);
    form->addWidget(txtmetpaswoord, 2, 0);
    auto* list = new QGroupBox(QStringLiteral("List of servers"));
    chkPublic = named(new QCheckBox(QStringLiteral("Music servers")), "chkPublic");
    chkPublic->setChecked(true);
    chkprivate = named(new QCheckBox(QStringLiteral("Trivia servers")), "chkprivate");
    chkpingtime = named(new QCheckBox(QStringLiteral("Show ping time")), "chkpingtime");
    cmdVernieuwen = named(new QPushButton(QStringLiteral("Refresh list")), "cmdVernieuwen");
    auto* listlayout = new QHBoxLayout(list);
    listlayout->addWidget(chkPublic);
    listlayout->addWidget(chkprivate);
    listlayout->addWidget(chkpingtime);
    listlayout->addStretch();
    listlayout->addWidget(cmdVernieuwen);
    fgData = named(new QTableWidget, "fgData");
    fgData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgData->setSelectionBehavior(QAbstractItemView::SelectRows);
    fgData->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row 0 and column 0 are the grid's own fixed header row and column.
    fgData->horizontalHeader()->setVisible(false);
    fgData->verticalHeader()->setVisible(false);
    fgData->horizontalHeader()->setMinimumSectionSize(1);
    fgData->setTextElideMode(Qt::ElideRight);
    new FitOnResize(fgData);
    fgData->setAccessibleName(QStringLiteral("List of servers"));
    lblstatus = named(new QLabel, "lblstatus");
    lblstatus->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(list);
    layout->addWidget(fgData, 1);
    layout->addWidget(lblstatusjoin);
    layout->addWidget(lblstatus);
    layout->addWidget(address);

    connect(chkPublic, &QCheckBox::clicked, this, &frmmulti::chkPublic_Click);
    connect(chkprivate, &QCheckBox::clicked, this, &frmmulti::chkprivate_Click);
    connect(chkpingtime, &QCheckBox::clicked, this, &frmmulti::chkpingtime_Click);
    connect(cmdVernieuwen, &QPushButton::clicked, this, &frmmulti::cmdVernieuwen_Click);
    connect(fgData, &QTableWidget::cellClicked, this, [this](int row, int) {
        fgData->setCurrentCell(row, 1);
        fgData_Click();
    });

    connect(txthostnaam, &QLineEdit::textEdited, this, &frmmulti::txthostnaam_KeyPress);
    connect(Command1, &QPushButton::clicked, this, &frmmulti::Command1_Click);
    return page;
}

void frmmulti::txthostnaam_KeyPress() {
    txtmetpaswoord->setText(QStringLiteral("no"));
    manualaddress = QStringLiteral("yes");
}

JoinSettings frmmulti::joinform() const {
    JoinSettings settings;
    settings.address = txthostnaam->text();
    settings.port = txthostport->text();
    settings.manual = manualaddress == QLatin1String("yes");
    settings.listedprivate = txtmetpaswoord->text() == QLatin1String("yes");
    return settings;
}

void frmmulti::Command1_Click() {
    JoinSettings settings = joinform();
    Joining& joining = app_.joining();
    if (joining.join(settings, loggedin()) != Joining::Join::needspassword)
        return;
    settings.password = askjoinpassword(app_.dialogs());
    if (!settings.password.isEmpty())
        joining.join(settings, loggedin());
}

void frmmulti::setjoinstatus(const QString& text) {
    lblstatusjoin->setText(text);
    emit joinstatuschanged(text);
}

// Entering the tab lists the servers of the kind chosen last.
void frmmulti::joingametab() {
    if (app_.db().state() == DbConnection::stateclosed) {
        SSTab1->setCurrentIndex(tabexpanddb);
        for (int tab : {tabhost, tabjoin, tabcontrols})
            SSTab1->setTabEnabled(tab, false);
        return;
    }
    showbusycursor();
    if (chkPublic->isChecked())
        toonlijstmuziek();
    else
        toonlijsttrivia();
    showdefaultcursor();
}

// The two lists behave as a pair: checking one unchecks the other; unchecking the
// checked one leaves the grid as it is.
void frmmulti::chkPublic_Click() {
    toonlijstmuziek();
}
void frmmulti::chkprivate_Click() {
    toonlijsttrivia();
}
void frmmulti::chkpingtime_Click() {
    loadserverlist();
}
void frmmulti::cmdVernieuwen_Click() {
    loadserverlist();
}

void frmmulti::toonlijstmuziek() {
    if (!chkPublic->isChecked())
        return;
    chkprivate->setChecked(false);
    closeloginrecordset();
    listquery = musicliststatement();
    fillgrid(fgData, listquery, true, true);
}

void frmmulti::toonlijsttrivia() {
    if (!chkprivate->isChecked())
        return;
    chkPublic->setChecked(false);
    closeloginrecordset();
    listquery = triviliststatement();
    fillgrid(fgData, listquery, true, true);
}

void frmmulti::loadserverlist() {
    runquerytogrid();
}

void frmmulti::runquerytogrid() {
    fillgrid(fgData, listquery, true);
}

// The statements of a grid, one after the other on the worker, as reads (a lost connection
// is tried once more, on the next server of a cluster): the last one's rows, or the first
// error.
QFuture<DbResult> frmmulti::readgrid(const QStringList& statements) {
    return app_.dbworker().run([statements](DbConnection& db) {
        DbResult result;
        for (const QString& statement : statements) {
            result.recordset = db.read(statement);
            result.error = db.error();
            result.recordsaffected = result.recordset ? result.recordset->recordcount() : 0;
            if (result.error.number != 0)
                break;
        }
        return result;
    });
}

coro::Job frmmulti::fillgrid(QTableWidget* grid, QString query, bool serverlist, bool sayerror) {
    int& fillgeneration = fillgenerations_[grid];
    const int generation = ++fillgeneration;
    showbusycursor();
    if (serverlist)
        setjoinstatus(QStringLiteral("Executing query..."));
    grid->clear();
    grid->setRowCount(0);
    grid->setColumnCount(0);
    // Shown again here too: a fill that gave way to this one may have left it hidden.
    grid->setVisible(true);
    grid->repaint();

    QString text = query;
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    text = text.trimmed();
    if (text.isEmpty()) {
        showdefaultcursor();
        emit gridfilled(grid);
        co_return;
    }
    QStringList statements;
    for (const QString& statement : text.split(QLatin1Char(';')))
        if (!statement.trimmed().isEmpty())
            statements << statement;
    const double start = secondsofday(app_.clock().now());
    // The window runs on while the database answers.
    const std::optional<DbResult> read = co_await coro::ready(readgrid(statements));
    // Dropped by a worker that stops, or a newer fill began meanwhile and owns the grid.
    if (!read || generation != fillgenerations_[grid])
        co_return;
    const DbResult& result = *read;
    const std::shared_ptr<DbRecordset>& rs = result.recordset;
    const long long affected = result.recordsaffected;
    const bool failed = result.error.number != 0;
    if (failed && sayerror)
        app_.dialogs().message(result.error.text());
    double end = secondsofday(app_.clock().now());
    if (end < start)
        end += 24 * 60 * 60;

    GridFill fill;
    fill.generation = generation;
    fill.serverlist = serverlist;
    fill.failed = failed;
    fill.count = rs ? rs->recordcount() : 0;
    fill.affected = affected;
    fill.seconds = end - start;
    const int count = fill.count;
    const QFontMetrics metrics(font());
    QStringList& pingaddresses = fill.pingaddresses;
    bool& pinging = fill.pinging;
    if (count >= 1) {
        const int fields = rs->fieldcount();
        grid->setVisible(false);
        grid->setRowCount(count + 1);
        grid->setColumnCount(fields + 1);
        grid->setColumnWidth(0, fixedcolumnwidth);
        // The fixed header row: the column names as the result has them.
        for (int i = 1; i <= fields; ++i) {
            const QString name = rs->field(i - 1).name;
            auto* item = new QTableWidgetItem(name);
            item->setFlags(Qt::ItemIsEnabled);
            grid->setItem(0, i, item);
            grid->setColumnWidth(i,
                                 metrics.horizontalAdvance(name) + headerpadtwips / twipsperpixel);
        }
        pinging = serverlist && chkpingtime->isChecked() && fields >= pingcolumn;
        rs->movefirst();
        for (int j = 1; j <= count && !rs->eof(); ++j, rs->movenext()) {
            if (serverlist && j % progressevery == 0)
                setjoinstatus(QStringLiteral("updating server list... record") +
                              QString::number(j) + QStringLiteral(" of ") + QString::number(count));
            for (int i = 1; i <= fields; ++i) {
                const DbField field = rs->field(i - 1);
                if (i == pingcolumn && pinging) {
                    // Filled in below, when every server of the list has answered.
                    pingaddresses << rs->field(0).text();
                    putcell(grid, j, i, QString());
                } else if (serverlist && i == pingcolumn)
                    putcell(grid, j, i, QStringLiteral("?"));
                else if (field.isnull())
                    putcell(grid, j, i, QStringLiteral("<-NULL->"));
                else
                    putcell(grid, j, i, field.text());
            }
        }
        grid->setVisible(true);
    }
    co_await finishgrid(grid, std::move(fill));
    if (generation == fillgenerations_[grid])
        emit gridfilled(grid);
}

// The ping times when they were asked for, then the columns fitted and the status.
coro::Task<> frmmulti::finishgrid(QTableWidget* grid, GridFill fill) {
    const QStringList& pingaddresses = fill.pingaddresses;
    if (fill.pinging) {
        // Every server at once; the list can be used while the answers come in.
        const QStringList times =
            (co_await coro::ready(app_.pinger().pingall(pingaddresses))).value_or(QStringList());
        if (fill.generation != fillgenerations_[grid])
            co_return; // a newer fill began meanwhile and owns the grid
        // An address that is no IP address cannot be pinged: no time is shown for it.
        for (int j = 1; j <= static_cast<int>(times.size()) && j < grid->rowCount(); ++j)
            putcell(grid, j, pingcolumn,
                    echoaddress(pingaddresses.at(j - 1)) == 0
                        ? QStringLiteral("err")
                        : times.at(j - 1) + QStringLiteral(" ms"));
    }
    const QFontMetrics metrics(font());
    if (fill.serverlist && grid->rowCount() > 0) {
        for (int i = 1; i < grid->columnCount(); ++i) {
            QTableWidgetItem* header = grid->item(0, i);
            header->setData(naturalwidthrole, grid->columnWidth(i));
            header->setData(leastwidthrole, metrics.horizontalAdvance(header->text()) +
                                                headerpadtwips / twipsperpixel);
        }
        fitcolumns(grid);
    }
    if (fill.failed) {
        lblstatus->setText(QStringLiteral("An error occured during the update."));
        showdefaultcursor();
        co_return;
    }
    if (!fill.serverlist) {
        showdefaultcursor();
        co_return;
    }
    if (fill.count < 1 && fill.affected < 1) {
        setjoinstatus(QStringLiteral("No Klinkor servers found"));
        showdefaultcursor();
        co_return;
    }
    setjoinstatus(app_.clock().now().toString(QStringLiteral("HH:mm")) +
                  QStringLiteral(": List updated in ") + QString::number(fill.seconds, 'f', 3) +
                  QStringLiteral(" seconds"));
    showdefaultcursor();
}

// A cell is one line, whatever the database holds; its column widens to show it.
void frmmulti::putcell(QTableWidget* grid, int row, int column, const QString& text) {
    const QString cell = oneline(text);
    auto* item = new QTableWidgetItem(cell);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->setItem(row, column, item);
    const int width = QFontMetrics(font()).horizontalAdvance(cell) + cellpadtwips / twipsperpixel;
    if (width > grid->columnWidth(column))
        grid->setColumnWidth(column, width);
}

void frmmulti::fgData_Click() {
    const int row = fgData->currentRow();
    if (fgData->rowCount() < 2 || fgData->columnCount() < 12 || row < 1)
        return;
    manualaddress = QStringLiteral("no");
    const auto cell = [&](int column) {
        const QTableWidgetItem* item = fgData->item(row, column);
        return item ? item->text() : QString();
    };
    txthostnaam->setText(cell(1));
    txthostport->setText(cell(2));
    txtmetpaswoord->setText(cell(11));
    Command1->setEnabled(true);
}

// The game window has shown why the game ended and closed; the lobby is ready for the
// next game, hosted or joined.
void frmmulti::clientended(GameClient::End reason) {
    if (reason == GameClient::End::lost) {
        // Asked once the socket has finished with the error; the window shows the loss.
        QMetaObject::invokeMethod(this, &frmmulti::offerrejoin, Qt::QueuedConnection);
        return;
    }
    if (reason == GameClient::End::failed)
        lblstatusjoin->setText(QStringLiteral("Could not connect to ") + app_.gameclient().host() +
                               QStringLiteral(" on port ") +
                               QString::number(app_.gameclient().port()));
    app_.closegamewindow();
    SSTab1->setTabEnabled(tabhost, true);
    Command1->setEnabled(true);
}

void frmmulti::offerrejoin() {
    // Joined or hosting anew meanwhile: nothing to rejoin.
    if (app_.gameclient().active() || app_.game().isserver == 1)
        return;
    if (app_.dialogs().question(QStringLiteral("Connection lost. Rejoin?"))) {
        rejoin();
        return;
    }
    lblstatusjoin->setText(QStringLiteral("Not in a game"));
    app_.closegamewindow();
    SSTab1->setTabEnabled(tabhost, true);
    Command1->setEnabled(true);
}

void frmmulti::playerleftgame() {
    SSTab1->setTabEnabled(tabhost, true);
    lblstatusjoin->setText(QStringLiteral("Not in a game"));
    Command1->setEnabled(true);
}

void frmmulti::rejoin() {
    if (app_.gameclient().active() || app_.gameclient().host().isEmpty() ||
        app_.gameclient().port() == 0)
        return;
    SSTab1->setTabEnabled(tabhost, false);
    app_.game().isserver = 0;
    app_.joining().connectto(app_.gameclient().host(), app_.gameclient().port(), loggedin());
}
