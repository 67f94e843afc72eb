#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the user-interface thread, so the
// program ends through its own Exit path instead of dying in the middle of a statement.
// One watcher per process: the signal handler reaches it through a pipe.
class SignalWatcher : public QObject {
    Q_OBJECT
  public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;
    bool active() const { return notifier_ != nullptr; }

  signals:
    void received(int signalnumber);

  private:
    void readsignal();
    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};
