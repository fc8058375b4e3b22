/*
 * Sets up the shared WebEngine profile and its network rules. The constructor first adds Chromium
 * flags to the environment, then makes the loopback interceptor and the profile and attaches one
 * to the other. Apply later pushes the user agent, the cache mode and the process-wide proxy.
 * Loopback-only mode comes from an environment variable and is checked per request by the
 * interceptor and by Apply for the proxy.
 */
#include "BrowserProfile.h"

#include "BrowserRules.h"
#include "ErrorLogUnit.h"
#include "HttpClient.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

bool BrowserLoopbackOnly()
{
    // Any non-empty value except "0" turns the mode on: "1" or "yes" does, while an unset variable
    // or "0" does not.
    const QByteArray v = qgetenv("BRAMBLEWORTH_LOOPBACK_ONLY");
    return !v.isEmpty() && v != "0";
}

void PrepareBrowserEnvironment()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto add = [&flags](const QByteArray &flag) {
        // Skips a flag whose name (the text before '=') already appears in the flags, so a value
        // already in the environment is kept. For "--host-resolver-rules=..." the name looked for
        // is "--host-resolver-rules".
        if (flags.contains(flag.left(flag.indexOf('=') < 0 ? flag.size() : flag.indexOf('=')))) return;
        if (!flags.isEmpty()) flags += ' ';
        flags += flag;
    };
    add("--disable-background-networking");
    if (BrowserLoopbackOnly())
        add("--host-resolver-rules=\"MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.*\"");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

TLoopbackRequestInterceptor::TLoopbackRequestInterceptor(bool loopbackOnly, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), m_loopbackOnly(loopbackOnly)
{
}

void TLoopbackRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (!m_loopbackOnly) return;
    const QUrl url = info.requestUrl();
    // Addresses without a host (data:, blob:, about:) never reach the network.
    if (url.host().isEmpty() || THttpClient::IsLoopbackHost(url.host())) return;
    info.block(true);
    QMutexLocker lock(&m_lock);
    // The mutex guards the list, so Blocked() always copies it whole and never while an append is
    // under way.
    m_blocked.append(url.toString(QUrl::FullyEncoded));
}

QStringList TLoopbackRequestInterceptor::Blocked() const
{
    QMutexLocker lock(&m_lock);
    return m_blocked;
}

void TPageRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // Read once per request; SetOptions may store new bits at any time, and later requests see
    // them.
    const quint32 options = m_options.load();
    switch (info.resourceType()) {
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
        if (HasDownloadOption(options, boDontDownloadFrame)) info.block(true);
        break;
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
        // Media is blocked unless videos are allowed, whereas frames are blocked only when the
        // don't-download bit is set.
        if (!HasDownloadOption(options, boDownloadVideos)) info.block(true);
        break;
    default:
        break;
    }
}

TBrowserProfile::TBrowserProfile(QObject *parent) : QObject(parent)
{
    PrepareBrowserEnvironment();
    const bool loopbackOnly = BrowserLoopbackOnly();
    m_interceptor = new TLoopbackRequestInterceptor(loopbackOnly, this);
    m_profile = new QWebEngineProfile(QStringLiteral("Brambleworth"), this);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    m_profile->setHttpUserAgent(QString::fromLatin1(BrowserUserAgent));
    m_profile->setSpellCheckEnabled(false);
}

TBrowserProfile::~TBrowserProfile()
{
    // Detaches the interceptor before the profile and the interceptor, both children of this
    // object, are destroyed with it.
    m_profile->setUrlRequestInterceptor(nullptr);
}

void TBrowserProfile::Apply(const TBrowserOptionHolders &options)
{
    m_applied = options;
    const QString agent = options.Proxy.UserAgent.trimmed();
    m_profile->setHttpUserAgent(agent.isEmpty() ? QString::fromLatin1(BrowserUserAgent) : agent);
    m_profile->setHttpCacheType(HasDownloadOption(options.DownloadOptions, boDownloadAndIgnoreCache)
                                    ? QWebEngineProfile::NoCache
                                    : QWebEngineProfile::DiskHttpCache);

    // Starts as no proxy, so an empty address, or a non-loopback one under loopback-only mode,
    // leaves the whole application without a proxy.
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    const QString address = options.Proxy.Address.trimmed();
    if (!address.isEmpty()) {
        if (BrowserLoopbackOnly() && !THttpClient::IsLoopbackHost(address)) {
            ErrorLog().Log("[Browser] proxy %s not used (BRAMBLEWORTH_LOOPBACK_ONLY)", address);
        } else {
            // The port is clamped before narrowing to 16 bits: 70000 becomes 65535 and -1 becomes
            // 0.
            proxy = QNetworkProxy(QNetworkProxy::HttpProxy, address,
                                  quint16(qBound(0, options.Proxy.Port, 65535)));
        }
    }
    QNetworkProxy::setApplicationProxy(proxy);
}
