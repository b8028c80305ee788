#include "stalledport.h"

StalledPort::StalledPort()
{
    m_server.setListenBacklogSize(0);
    if (!m_server.listen(QHostAddress::LocalHost))
        return;
    // Nothing is ever taken from the queue, even while a test runs the event loop.
    m_server.pauseAccepting();
    // The first filler fills the queue; the others make sure it stays full.
    for (int i = 0; i < 3; ++i) {
        m_fillers.push_back(std::make_unique<QTcpSocket>());
        m_fillers.back()->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    }
    m_valid = m_fillers.front()->waitForConnected(5000);
}
