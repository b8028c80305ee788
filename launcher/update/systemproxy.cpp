/*
 * Looks up the system's proxy away from the requesting thread and bounds how long a request waits
 * for it. SystemProxy::use sets one factory for the whole program; queryProxy then takes an answer
 * that prepare started earlier, or starts a lookup itself, and waits on its future until the limit
 * passes. The map of prepared answers is what prepare and queryProxy share, and m_mutex guards it;
 * a lookup thread touches nothing of the factory.
 */
#include "update/systemproxy.h"

#include "logcategories.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QUrl>

#include <memory>
#include <thread>

namespace {

QString keyOf(const QNetworkProxyQuery &query)
{
    // QUrl gives -1 for an address that names no port, so prepare and the later request must write
    // the port alike to meet under one key.
    const QUrl url = query.url();
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':')
           + QString::number(url.port());
}

SystemProxyFactory &programFactory()
{
    // Qt owns the factory once it is set; it lives as long as the program.
    static SystemProxyFactory *const factory = [] {
        auto *created =
            new SystemProxyFactory(&SystemProxyFactory::systemAnswer, SystemProxy::resolutionLimit);
        QNetworkProxyFactory::setApplicationProxyFactory(created);
        return created;
    }();
    return *factory;
}

} // namespace

QList<QNetworkProxy> SystemProxyFactory::systemAnswer(const QNetworkProxyQuery &query)
{
    return QNetworkProxyFactory::systemProxyForQuery(query);
}

SystemProxyFactory::SystemProxyFactory(Resolver resolver, std::chrono::milliseconds limit)
    : m_resolver(std::move(resolver))
    , m_limit(limit)
{
}

QList<QNetworkProxy> SystemProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    Answer answer;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        // take removes the entry, so a prepared answer serves one request and the next one asks
        // the system anew; an unknown key gives an Answer that is not valid.
        answer = m_prepared.take(keyOf(query));
    }
    if (!answer.valid())
        answer = lookUp(query);
    if (answer.wait_for(m_limit) == std::future_status::ready)
        return answer.get();
    qCWarning(updateLog, "The system named no proxy for %s within %lld ms: connecting directly",
              qUtf8Printable(query.url().host()), static_cast<long long>(m_limit.count()));
    return {QNetworkProxy(QNetworkProxy::NoProxy)};
}

void SystemProxyFactory::prepare(const QUrl &url)
{
    const QNetworkProxyQuery query(url);
    const Answer answer = lookUp(query);
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_prepared.insert(keyOf(query), answer);
}

SystemProxyFactory::Answer SystemProxyFactory::lookUp(const QNetworkProxyQuery &query) const
{
    // Shared with the thread, so that the promise outlives this call; the resolver and the query
    // are copied for the same reason.
    auto promise = std::make_shared<std::promise<QList<QNetworkProxy>>>();
    Answer answer = promise->get_future().share();
    // Detached: a lookup that outlasts the limit must hold up neither a request nor the end of
    // the program.
    std::thread([resolver = m_resolver, query, promise] { promise->set_value(resolver(query)); })
        .detach();
    return answer;
}

namespace SystemProxy {

void use(QNetworkAccessManager &manager)
{
    (void)programFactory();
    QObject::connect(&manager, &QNetworkAccessManager::proxyAuthenticationRequired, &manager,
                     [](const QNetworkProxy &proxy, QAuthenticator *authenticator) {
                         qCWarning(updateLog,
                                   "Proxy %s:%d asks for credentials (realm \"%s\") that the "
                                   "user's logon did not give; the request fails",
                                   qUtf8Printable(proxy.hostName()), int(proxy.port()),
                                   qUtf8Printable(authenticator->realm()));
                     });
}

void prepare(const QUrl &url)
{
    programFactory().prepare(url);
}

} // namespace SystemProxy
