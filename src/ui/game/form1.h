#pragma once

#include "core/coro.h"
#include "engine/clientview.h"
#include "engine/hostround.h"
#include "ui/game/finalresults.h"

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class App;
class ClientRound;
class ClockTimer;
class Form7;
class GameState;
class HostGame;
class MediaPlayer;
class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTcpSocket;
class QUrl;
class BannerResponse;

// The colour of an answer 1..4 (0 or anything else: no answer) on a player's slot.
QColor answercolour(int answer);
// A colour written as 0xBBGGRR.
QColor bgrcolour(std::uint32_t value);
QColor chatcolour(ChatColour colour);

// The game window: every question is played here.
class Form1 : public QWidget, public ClientView {
    Q_OBJECT
  public:
    explicit Form1(App& app);
    ~Form1() override;

    void Form_Load();
    void Form_Activate();
    void opstarten();
    void Command8_Click(); // Start!
    void Command6_Click(); // Focus on game

    // Music questions.
    void liedspelen();
    void liedstoppen();
    void nieuwemuziekvraag();
    void id3v1();

    // Joystick polling.
    void Timer1_Timer();

    // Answers and scores.
    void keypressed(const QString& key);
    void antwoordentonen();
    void terugverbergen();

    // Menus and commands.
    void mnuPause_Click();
    void mnuExit_Click();
    void mnukickplayer_Click(int index); // 0..3: "Kick player 1".."Kick player 4"
    void mnureset_Click();
    void slider1_Change();
    void tmrslider_Timer();
    // Sets the song player's volume to the slider's value.
    void applyvolume();
    // Stops every clock, the input and the song: the window is closing.
    void stopgame();
    // Says once per run that there is no sound output.
    void tellnosound();
    // A "[system]" line in the chat pane.
    void systemline(const QString& text);
    // The address phones join at, as text and as a QR code; an empty one hides them.
    void showphones(const QString& address);
    // The idle picture instead of the playing area.
    void showidle();

    // A question's clock runs and its answers count.
    bool questionopen() const;
    // "Start!" has started the game and its end has not come yet.
    bool gamerunning() const { return round_->gamerunning(); }
    // The clock of a music question or of a trivia question runs, in either role.
    bool musicclockrunning() const;
    bool triviaclockrunning() const;

    // The results window, at hand once a game has ended.
    Form7* results() { return results_; }
    // The round of the question: scores, clock and pause; the window shows them.
    HostRound& round() { return *round_; }
    // The host's game, which this window shows on a host.
    HostGame& hostgame() { return *host_; }
    // A player's round, which this window shows on a player.
    ClientRound& clientround() { return *client_; }

    // ---- Game client and in-game chat (form1_client.cpp) ----
    void openwaitingwindow();
    void clientherbeginnen();
    void clientliedspelen();
    void tmrclientstart_Timer();
    void cmdchat_Click();                 // Send: a chat line, both roles
    void txtchat1_KeyPress(int keyascii); // only Enter (13) acts
    // ClientView: what the game client shows.
    void showhost(int country, qint64 clipbytes) override;
    void showplayerflag(int n, const QString& name, int country) override;
    void preparemusicquestion(const QString& number) override;
    void alleantwoorden(const PlayerEntry& entry, int spelernr) override;
    void showendresults(const std::array<std::optional<PlayerEntry>, 5>& entries) override;
    void showchatline(const QString& text) override;
    void showcolouredline(const QString& text, ChatColour colour) override;
    void clipstarted() override;
    void clipprogress(qint64 received) override;
    void clipended() override;
    void clipwritten() override;
    void clipready(const QString& file) override;
    void clientgetskicked() override;
    void serverstopped() override;
    void connectionfailed() override;
    void connectionlost() override;
    // Player k's slot is kept while it is away (greyed), or it is back.
    void showaway(int k, bool away) override;
    // How long one round of the chat line's wait for a transfer lasts.
    static constexpr int chatwaitms = 50;

    // ---- Host side of a networked game (form1_server.cpp) ----
    // What the host's game and its server show.
    void showclientcount(int count);
    void showplayer(int k, const QString& name, int country);
    void clearplayer(int k);
    void addchatline(const QString& line);

    // ---- Trivia questions (form1_trivia.cpp) ----
    void triviaspelen();
    // ClientView: trivia.
    void receivetrivia(const TriviaMessage& trivia) override;
    void showtriviaresults(const std::array<std::optional<PlayerEntry>, 5>& entries) override;

    // ---- Banner and web links (form1_banner.cpp) ----
    void Timer4_Timer();
    void wsbanner_Connect();
    void wsbanner_DataArrival();
    void wsbanner_Close();
    void imgbanner_Click();
    void Image5_Click();
    void Label2_Click();
    // A download that the server did not end in time is given up.
    void tmrbannerlimit_Timer();
    bool bannerconnected = false;
    std::int16_t bannernumber = 0;
    std::int16_t adindex = 0;
    std::int16_t shownad = 0;
    QString bannerlink;
    // A picture is on its way: the next tick waits for the server to end it.
    bool bannerdownloading() const { return bannerresponse_ != nullptr; }

    // ---- What a person does with the window (form1_operations.cpp) ----
    // "Start!" can be pressed now, and pressing it.
    bool canstart() const;
    void startgame();
    // A line typed now goes out at once (while a question is on its way it waits for
    // it); the chat line is locked while a line waits.
    bool chatsendable() const;
    bool chatlocked() const;
    // Types the line into the chat line and presses Enter.
    void sendchatline(const QString& line);
    // The lines the chat pane has shown since the last call, in order. The pane keeps its
    // last lines only: a caller that wants them all asks often.
    QStringList newchatlines();

  signals:
    // The game has ended, in either role: the App shows these in the results window.
    void finalresults(const FinalResults& results);
    // Exit left the game: on the host its server has stopped, on a player its connection
    // is closing. The lobby gets ready for the next game.
    void hostexited();
    void playerexited();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The window's controls, each named after its member (see named()), by which tests
    // find them.
    QLineEdit* txthoofd = nullptr;
    QLineEdit* txttriviavraag = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* txtchat1 = nullptr;
    QPushButton* cmdchat = nullptr;
    QPlainTextEdit* txtchat2 = nullptr;
    QPushButton* Command8 = nullptr;
    QMenuBar* menubar = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuPause = nullptr;
    QAction* mnuInfo = nullptr;
    QAction* mnuExit = nullptr;
    QMenu* mnuEdit = nullptr;
    QMenu* mnuIntelligence = nullptr;
    QAction *mnuRandom = nullptr, *mnuyear = nullptr, *mnuGenre = nullptr, *mnuyeargenre = nullptr;
    QMenu* mnuTimer = nullptr;
    QAction *mnu10sec = nullptr, *mnu20sec = nullptr, *mnu30sec = nullptr, *mnu60sec = nullptr;
    QAction* mnuWizard = nullptr;
    QMenu* mnuhostoptions = nullptr;
    QMenu* mnukick = nullptr;
    std::array<QAction*, 4> mnukickplayer{};
    QAction* mnukickplayertell = nullptr;
    QAction* mnureset = nullptr;
    QMenu* mnusounds = nullptr;
    QAction* mnusoundfx = nullptr;
    QSlider* slider1 = nullptr;
    ClockTimer* tmrslider = nullptr;
    QLineEdit* txtklok = nullptr;
    std::array<QLineEdit*, 5> keuze{}; // 1..4
    std::array<QLabel*, 5> naam{}, score{}, bonus{}, Imaget{};
    // "away" under the name while the slot is kept for a player whose connection broke.
    std::array<QLabel*, 5> awaylabel{};
    std::array<QFrame*, 5> border{};
    // The colours read as marks too: "✓" beside the right answer's box with the results,
    // and in each slot the number of the player's answer (the colour of its frame), with
    // "✓" or "✗" once the results show.
    std::array<QLabel*, 5> keuzemark{}; // 1..4
    std::array<QLabel*, 5> answermark{};
    QWidget* Frame1 = nullptr;
    QWidget* frmmuziek = nullptr;
    QWidget* frmtrivia = nullptr;
    QLineEdit* txttriviamask = nullptr;
    QLineEdit* txttriviaposter = nullptr;
    QLineEdit* txttriviafastest = nullptr;
    QLineEdit* txttriviafastesttime = nullptr;
    QLineEdit* Text3 = nullptr; // the trivia clock to two decimals
    QLabel* Image5 = nullptr;
    QPushButton* Command6 = nullptr;
    QLineEdit* txtaantalclients = nullptr;
    QGroupBox* frmserver = nullptr;
    QGroupBox* frmphones = nullptr; // where phones join: lblphones, imgphones
    QLabel* lblphones = nullptr;
    QLabel* imgphones = nullptr;
    QGroupBox* frmtag = nullptr; // the song's tag
    QLineEdit *txtTrack1 = nullptr, *txtArtist1 = nullptr, *txtAlbum1 = nullptr,
              *txtYear1 = nullptr, *txtComments1 = nullptr, *txtGenre1 = nullptr;
    MediaPlayer* WindowsMediaPlayer1 = nullptr;
    MediaPlayer* WindowsMediaPlayer2 = nullptr;
    // The joystick's polling and the start sound; the question's clocks are the rounds'.
    ClockTimer* Timer1 = nullptr;
    ClockTimer* tmrclientstart = nullptr;
    QProgressBar* pgmuziekclient = nullptr; // how much of the clip has arrived
    // The banner and its download.
    QTcpSocket* wsbanner = nullptr;
    QLabel* imgbanner = nullptr;
    QLabel* Label2 = nullptr; // the credit line
    ClockTimer* Timer4 = nullptr;
    ClockTimer* tmrbannerlimit = nullptr;

    void buildwindow();
    void buildmenus();
    // The host's game shows here.
    void connecthostgame();
    void showplayingarea(bool music);
    QWidget* buildslot(int i);
    void paintborder(int i, const QColor& colour);
    void setklokred(bool red);
    void resetanswerboxes();
    // The host's window at each step of its game.
    void restarting(QuestionKind kind);
    void showquestion(QuestionKind kind);
    void showgamestart(QuestionKind first);
    void showmusicresults();
    void showhostanswer();
    void showhosttriviaresults();
    // The end of the game on the host: the results window with the number of questions.
    void showfinalresults(int questions);
    void clearquestion(QuestionKind kind);
    // Paints the right answer's box (1..4; anything else: box 4) and marks it.
    void showrightanswer(int correctchoice);
    // Slot i's mark: the answer's number, and with the results whether it was right.
    void markanswer(int i, int answer, std::optional<bool> right = std::nullopt);
    // The end of a game in either role: input and clocks off, the idle picture, the
    // results window at hand.
    void showgameover();
    void playeffect(const QString& name);
    // The host runs the game without playing (GameState::hostonly, on the game server).
    bool hostonly() const;

    App& app_;
    GameState& game_;
    Form7* results_ = nullptr;
    bool started_ = false;
    HostRound* round_ = nullptr;
    HostGame* host_ = nullptr;
    ClientRound* client_ = nullptr;
    // Pause stopped the song, so that continuing plays it on.
    bool pausedsong_ = false;
    int slidercountdown_ = 0;

    // ---- Game client and in-game chat (form1_client.cpp) ----
    void buildclientparts();
    // A key or joystick button gave answer 1..4 on a game client.
    void clientanswerinput(int answer);
    // The player's round shows here.
    void connectclientround();
    // Slot p's frame and mark show answer 1..4 at once.
    void showownanswer(int p, int answer);
    // The connection is gone: back to the idle picture.
    void showdisconnected();
    void clientexit();
    void appendchat(const QString& text, const QColor& colour = QColor());
    void setchatopen(bool open);
    bool chatopen_ = true;
    bool chatwaiting_ = false;
    // The number the server gave the running music question, as its heading shows it.
    QString musicquestion_;

    // ---- Trivia questions (form1_trivia.cpp) ----
    // The record holder and time of the question, or "-" and "0 sec.".
    void showrecord();

    // ---- Banner and web links (form1_banner.cpp) ----
    void buildbannerparts();
    void openweblink(const QUrl& url);
    void stopbanner();
    void endbannerdownload();
    // The picture's request, a moment after the connection was begun.
    coro::Job requestbanner(QString path);
    // A line typed while a question is on its way waits until chat is open again.
    coro::Job sendwhenopen(QString typed);
    BannerResponse* bannerresponse_ = nullptr;
    QString pendinglink_; // the link of the picture on its way
};
