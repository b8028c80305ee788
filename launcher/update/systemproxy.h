#pragma once

#include <QHash>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>

class QNetworkAccessManager;
class QUrl;

// The system's proxy for each request, looked up on a worker thread: on Windows the answer may
// need the network's proxy script, found and fetched first, which can take many seconds, and
// the window must not stand still meanwhile. A request waits for the answer at most the limit
// and then goes direct, which the log says; the lookup itself ends on its own thread. A lookup
// made ahead (prepare) serves the next request for its scheme, host and port.
class SystemProxyFactory final : public QNetworkProxyFactory
{
public:
    using Resolver = std::function<QList<QNetworkProxy>(const QNetworkProxyQuery &)>;

    // The system's own answer, as Qt finds it (on Linux from http_proxy and its kin).
    static QList<QNetworkProxy> systemAnswer(const QNetworkProxyQuery &query);

    SystemProxyFactory(Resolver resolver, std::chrono::milliseconds limit);
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;
    // Starts the lookup for url's requests now, so that the first of them finds it done.
    void prepare(const QUrl &url);

private:
    using Answer = std::shared_future<QList<QNetworkProxy>>;
    Answer lookUp(const QNetworkProxyQuery &query) const;

    Resolver m_resolver;
    std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    QHash<QString, Answer> m_prepared;
};

namespace SystemProxy {

// How long a request waits for the system's answer.
constexpr std::chrono::milliseconds resolutionLimit{5000};

// Sends every request of the program through SystemProxyFactory (set once, for the whole
// program) and answers manager's proxies that ask for credentials: where a proxy offers
// Negotiate or NTLM, Qt on Windows signs in with the user's own logon before it asks here; we
// hold no password to give, so what is still asked for fails, and the log names the proxy.
void use(QNetworkAccessManager &manager);

// The program's factory's prepare, for the update server at start, while the user is still at
// the login window.
void prepare(const QUrl &url);

} // namespace SystemProxy
