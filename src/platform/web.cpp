/*
 * Starts a TCP connection unless host is empty or port is zero.
 */
#include "web.h"

#include <QTcpSocket>

bool NetworkWeb::connecttohost(QTcpSocket& socket, const QString& host, quint16 port) {
    if (host.isEmpty() || port == 0)
        return false;
    socket.connectToHost(host, port);
    return true;
}
