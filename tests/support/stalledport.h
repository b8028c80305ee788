#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

// A port on 127.0.0.1 that never accepts a connection: its listen queue is full, so the system
// drops every further connection request and a client waits until its own time-out.
class StalledPort final
{
public:
    StalledPort();

    bool isValid() const { return m_valid; }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
    bool m_valid = false;
};
