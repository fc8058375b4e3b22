#pragma once
// What the program decides about its browser engine before the engine's own
// library is loaded: the Chromium switches of the network rule, whether the
// engine can start and draw here, the process-wide proxy, and the loading of
// the engine's part of the browser, which happens only when the browser
// starts (the library costs tens of megabytes in every process that maps it).
#include "BrowserOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class IBrowserEngine;
class TBrowserArea;

// Under loopback-only mode every host but localhost and 127.0.0.1 resolves to
// nothing, so not even a DNS query leaves the machine. The rule sees address
// literals too, so the loopback address is named; a pattern ("127.*") would
// also let names like "127.example.org" through to a real look-up.
inline constexpr const char *HostResolverRulesSwitch =
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1";
// WebRTC: under loopback-only mode no UDP leaves the machine (and TCP only
// through a proxy, which that mode keeps on loopback); otherwise only the
// interface of the default route is used, which shows pages no local address.
// Multicast name announcements of local addresses are off in both.
inline constexpr const char *WebRtcLoopbackOnlySwitch =
    "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";
inline constexpr const char *WebRtcPublicOnlySwitch =
    "--force-webrtc-ip-handling-policy=default_public_interface_only";
inline constexpr const char *WebRtcNoMdnsFeature = "WebRtcHideLocalIpsWithMdns";
// What separates the program's own arguments from WebEngine's.
inline constexpr const char *WebEngineArgsMarker = "--webEngineArgs";

// The Chromium switches the network rule needs: background networking off
// always, the host-resolver rule under loopback-only mode, and the WebRTC
// policy of the mode.
QStringList BrowserSwitches(bool loopbackOnly);
// switches with the features named added to their "--disable-features=" one
// (or a new one at the end): Chromium reads only the last of a switch given
// twice, so a feature list of the user's is extended, never replaced.
QStringList WithDisabledFeatures(QStringList switches, const QStringList &features);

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

    ~TBrowserArguments();

    int &Argc() { return m_argc; }
    char **Argv() { return m_argv.data(); }

    // Adds a WebEngine switch once the application object exists, before the
    // engine starts (it reads the application's arguments then). The
    // application keeps the array it was given, so the switch goes into a
    // slot kept free for it; false when there is no such slot or no instance.
    static bool AddLateSwitch(const QByteArray &sw);

private:
    std::vector<QByteArray> m_args;
    std::vector<char *> m_argv;
    int m_argc = 0;
};

// Whether an OpenGL renderer draws in software (Mesa's llvmpipe, softpipe,
// swrast): there the engine's GPU thread only fails now and then and says so
// on the terminal, so pages are composed in software instead.
bool IsSoftwareRenderer(const QString &renderer);
// The OpenGL renderer's name on this display; empty where no context can be made.
QString OpenGLRenderer();
// Picks the engine's rendering for this display before it starts: on a
// software-only OpenGL, the engine's GPU path is switched off.
void PickBrowserRendering();

// The program's own arguments: everything before WebEngineArgsMarker.
QStringList ProgramArguments(const QStringList &arguments);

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

// The process-wide proxy the browser engine takes when it starts: an empty
// address means none; under loopback-only mode a proxy off loopback is
// ignored (and logged).
void ApplyBrowserProxy(const TBrowserOptionHolders &options);

// The browser engine for area, from the engine's library (linked in, or
// loaded from beside the program on first use). Null, with the reason kept
// for BrowserEngineUnavailable and written to the error log, when the library
// cannot be loaded.
IBrowserEngine *MakeBrowserEngine(TBrowserArea &area);
