#pragma once

#include <QString>

class QTcpSocket;

// Connections to the project web server. The program connects anywhere; tests keep
// every connection on this machine.
class Web {
  public:
    virtual ~Web() = default;
    // Starts connecting socket; false when no connection is started.
    virtual bool connecttohost(QTcpSocket& socket, const QString& host, quint16 port) = 0;
};

class NetworkWeb : public Web {
  public:
    bool connecttohost(QTcpSocket& socket, const QString& host, quint16 port) override;
};
