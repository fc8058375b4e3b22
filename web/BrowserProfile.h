#pragma once
// The one browser profile every tab and pop-up window shares, with the network
// rule: under loopback-only mode no request leaves for a host that is not
// loopback, and Chromium runs without background networking.
#include "BrowserOptions.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QWebEngineUrlRequestInterceptor>
#include <atomic>
#include <functional>
#include <vector>

class QWebEngineProfile;

// Under loopback-only mode every host but localhost and 127.0.0.1 resolves to
// nothing, so not even a DNS query leaves the machine. The rule sees address
// literals too, so the loopback address is named; a pattern ("127.*") would
// also let names like "127.example.org" through to a real look-up.
inline constexpr const char *HostResolverRulesSwitch =
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1";
// What separates the program's own arguments from WebEngine's.
inline constexpr const char *WebEngineArgsMarker = "--webEngineArgs";

// The Chromium switches the network rule needs: background networking off
// always, and the host-resolver rule under loopback-only mode.
QStringList BrowserSwitches(bool loopbackOnly);

// Falls back to the environment WebEngine reads when the program arguments
// were not prepared (tests): background networking off. Called by
// TBrowserProfile; does nothing once TBrowserArguments ran.
void PrepareBrowserEnvironment();

// The program's arguments for the application object, with WebEngine's
// switches behind WebEngineArgsMarker, each one whole (a rule with blanks
// stays one argument). Takes over the environment's WebEngine flags. Must
// exist before the application object and outlive it.
class TBrowserArguments
{
public:
    TBrowserArguments(int argc, char **argv);
    TBrowserArguments(const TBrowserArguments &) = delete;
    TBrowserArguments &operator=(const TBrowserArguments &) = delete;

    int &Argc() { return m_argc; }
    char **Argv() { return m_argv.data(); }

private:
    std::vector<QByteArray> m_args;
    std::vector<char *> m_argv;
    int m_argc = 0;
};

// The program's own arguments: everything before WebEngineArgsMarker.
QStringList ProgramArguments(const QStringList &arguments);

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

// What keeps the browser engine from starting, as one sentence for the user;
// empty when nothing does. The engine cannot be asked: where it fails to start
// it ends the whole process, so the known causes are looked for beforehand.
// euid: the effective user; switches: the Chromium switches it would get
// (QTWEBENGINE_CHROMIUM_FLAGS and what follows WebEngineArgsMarker);
// sandboxOffByEnvironment: QTWEBENGINE_DISABLE_SANDBOX is set;
// processCandidates: where WebEngine looks for its helper program, in its
// order (only the environment's path when that is set).
QString WhyBrowserEngineCannotStart(unsigned euid, const QStringList &switches, bool sandboxOffByEnvironment,
                                    const QStringList &processCandidates);
// What keeps the browser from drawing pages on this display; empty when
// nothing does. On X11 and Wayland a window holding a page view is drawn
// through OpenGL, and Qt crashes where no OpenGL context can be made.
// platformName: Qt's window-system platform; openGL: a context can be made.
QString WhyBrowserCannotDraw(const QString &platformName, bool openGL);
// The reasons above for this process, found once; after that, a reason the
// running engine showed (MarkBrowserEngineUnavailable).
QString BrowserEngineUnavailable();
// Keeps the first reason found once the engine ran (its page process could
// not start): the browser stays off for the rest of the run.
void MarkBrowserEngineUnavailable(const QString &why);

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
