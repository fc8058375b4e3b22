#pragma once
// The one browser profile every tab and pop-up window shares, with the network
// rule: under loopback-only mode no request leaves for a host that is not
// loopback, and Chromium runs without background networking.
#include "BrowserOptions.h"
#include "BrowserStart.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QWebEngineUrlRequestInterceptor>
#include <atomic>
#include <functional>
#include <vector>

class QWebEngineProfile;

// Blocks, before any connection or look-up, every request to a host that is
// not loopback while loopback-only mode is on. Runs for every request of the
// profile; the blocked addresses are kept for the error log and for tests.
class TLoopbackRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit TLoopbackRequestInterceptor(bool loopbackOnly, QObject *parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    QStringList Blocked() const;

private:
    const bool m_loopbackOnly;
    mutable QMutex m_lock;
    QStringList m_blocked;
};

// The per-tab download options that WebEngine can only honour request by
// request: frames and media.
class TPageRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void SetOptions(quint32 downloadOptions) { m_options.store(downloadOptions); }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    std::atomic<quint32> m_options{0};
};

// The WebEngine profile is made on first use: making it starts the browser
// engine, which takes a noticeable while, so a window can show before it.
class TBrowserProfile : public QObject
{
    Q_OBJECT

public:
    explicit TBrowserProfile(QObject *parent = nullptr);
    ~TBrowserProfile() override;

    // Made here on the first call, with the options applied so far; null when
    // the browser engine cannot start (BrowserEngineUnavailable), which the
    // first call writes to the error log.
    QWebEngineProfile *Profile();
    bool Made() const { return m_profile != nullptr; }
    // Runs ready with the profile as soon as it is made (at once when it is).
    void WhenMade(std::function<void(QWebEngineProfile *)> ready);
    TLoopbackRequestInterceptor *Interceptor() const { return m_interceptor; }

    // The profile-wide options: user agent, cache and proxy. The proxy is
    // process-wide and WebEngine takes it when it starts; an empty address
    // means no proxy. Under loopback-only mode a proxy off loopback is ignored.
    void Apply(const TBrowserOptionHolders &options);
    const TBrowserOptionHolders &Applied() const { return m_applied; }

private:
    void ApplyToProfile();

    TLoopbackRequestInterceptor *m_interceptor;
    QWebEngineProfile *m_profile = nullptr;
    bool m_refusalLogged = false;
    std::vector<std::function<void(QWebEngineProfile *)>> m_whenMade;
    TBrowserOptionHolders m_applied;
};
