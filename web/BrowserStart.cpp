#include "BrowserStart.h"

#include "BrowserEngine.h"

#include "BrowserRules.h"
#include "ErrorLogUnit.h"
#include "HttpClient.h"
#include "ProcessSetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLibraryInfo>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <algorithm>
#include <dlfcn.h>
#include <unistd.h>

namespace {
// A reason the running engine showed; read and written on the window thread.
QString &LaterReason()
{
    static QString why;
    return why;
}

bool OpenGLWorks()
{
    // The shared context is made with the application when the program asks
    // for it; otherwise a context of our own tells.
    if (const QOpenGLContext *shared = QOpenGLContext::globalShareContext()) return shared->isValid();
    QOpenGLContext probe;
    return probe.create();
}

} // namespace

QString OpenGLRenderer()
{
    QOpenGLContext probe;
    if (!probe.create()) return {};
    QOffscreenSurface surface;
    surface.setFormat(probe.format());
    surface.create();
    if (!surface.isValid() || !probe.makeCurrent(&surface)) return {};
    const auto *text = reinterpret_cast<const char *>(probe.functions()->glGetString(GL_RENDERER));
    const QString renderer = QString::fromLatin1(text ? text : "");
    probe.doneCurrent();
    return renderer;
}

namespace {

TBrowserArguments *&CurrentArguments()
{
    static TBrowserArguments *current = nullptr;
    return current;
}

constexpr const char *NoGpuSwitch = "--disable-gpu";
} // namespace

QStringList BrowserSwitches(bool loopbackOnly)
{
    QStringList switches{QString::fromLatin1(NoBackgroundNetworkingSwitch)};
    if (loopbackOnly) switches << QString::fromLatin1(HostResolverRulesSwitch);
    switches << QString::fromLatin1(loopbackOnly ? WebRtcLoopbackOnlySwitch : WebRtcPublicOnlySwitch);
    return WithDisabledFeatures(switches, {QString::fromLatin1(WebRtcNoMdnsFeature)});
}

QStringList WithDisabledFeatures(QStringList switches, const QStringList &features)
{
    static const QString prefix = QStringLiteral("--disable-features=");
    qsizetype at = -1;
    for (qsizetype i = 0; i < switches.size(); ++i)
        if (switches.at(i).startsWith(prefix)) at = i;
    if (at < 0) {
        switches << prefix + features.join(QLatin1Char(','));
        return switches;
    }
    QStringList listed = switches.at(at).mid(prefix.size()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &f : features)
        if (!listed.contains(f)) listed << f;
    switches[at] = prefix + listed.join(QLatin1Char(','));
    return switches;
}

TBrowserArguments::TBrowserArguments(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i)
        m_args.emplace_back(argv[i]);
    // WebEngine reads the environment's flags instead of the arguments when
    // both are given, and splits that text at blanks; so they move over here.
    m_args.emplace_back(WebEngineArgsMarker);
    const QByteArray envFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const QByteArray &flag : envFlags.split(' '))
        if (!flag.isEmpty()) m_args.push_back(flag);
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The start's own set-up may have put some of them there already. The
    // WebRTC policy comes last, so it holds over one of the environment's.
    QStringList webEngine;
    const auto marker = m_args.begin() + argc; // the one added above
    for (auto a = marker + 1; a != m_args.end(); ++a)
        webEngine << QString::fromUtf8(*a);
    for (const QString &s : BrowserSwitches(THttpClient::LoopbackOnly())) {
        if (s.startsWith(QLatin1String("--disable-features=")))
            webEngine =
                WithDisabledFeatures(webEngine, s.section(QLatin1Char('='), 1).split(QLatin1Char(',')));
        else if (!webEngine.contains(s))
            webEngine << s;
    }
    m_args.erase(marker + 1, m_args.end());
    for (const QString &s : std::as_const(webEngine))
        m_args.push_back(s.toUtf8());
    for (QByteArray &a : m_args)
        m_argv.push_back(a.data());
    m_argc = int(m_args.size());
    // The end marker and the slot AddLateSwitch fills.
    m_argv.push_back(nullptr);
    m_argv.push_back(nullptr);
    CurrentArguments() = this;
}

TBrowserArguments::~TBrowserArguments()
{
    if (CurrentArguments() == this) CurrentArguments() = nullptr;
}

bool TBrowserArguments::AddLateSwitch(const QByteArray &sw)
{
    TBrowserArguments *self = CurrentArguments();
    // The application may have taken its own options out of the array, so
    // the free slot is wherever its count now ends.
    if (!self || self->m_argc + 1 >= int(self->m_argv.size())) return false;
    self->m_args.push_back(sw);
    self->m_argv[size_t(self->m_argc)] = self->m_args.back().data();
    self->m_argv[size_t(self->m_argc) + 1] = nullptr;
    ++self->m_argc;
    return true;
}

bool IsSoftwareRenderer(const QString &renderer)
{
    for (const char *name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    return false;
}

void PickBrowserRendering()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
    const QStringList arguments = QCoreApplication::arguments();
    const QByteArray envFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (arguments.contains(QLatin1String(NoGpuSwitch)) || envFlags.split(' ').contains(NoGpuSwitch)) return;
    const QString renderer = OpenGLRenderer();
    if (!IsSoftwareRenderer(renderer)) return;
    // The engine reads the environment's flags in place of the arguments
    // where that variable exists (the tests set it).
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", envFlags + ' ' + NoGpuSwitch);
    else
        TBrowserArguments::AddLateSwitch(NoGpuSwitch);
}

QString WhyBrowserEngineCannotStart(unsigned euid, const QStringList &switches, bool sandboxOffByEnvironment,
                                    const QStringList &processCandidates)
{
    // Chromium refuses to run its sandbox as root and ends the process. The
    // switch that lets it run is left to the user: without the sandbox a page
    // that breaks into the renderer holds root.
    if (euid == 0 && !sandboxOffByEnvironment && !switches.contains(QStringLiteral("--no-sandbox")))
        return QStringLiteral("The browser is off because its engine does not run as root without its "
                              "sandbox switch (QTWEBENGINE_DISABLE_SANDBOX=1).");
    for (const QString &candidate : processCandidates) {
        const QFileInfo helper(candidate);
        if (!helper.exists()) continue;
        if (helper.isFile() && helper.isExecutable()) return {};
        return QStringLiteral("The browser is off because its engine's helper program %1 cannot be run.")
            .arg(candidate);
    }
    return QStringLiteral("The browser is off because its engine's helper program %1 is missing.")
        .arg(processCandidates.value(0, QStringLiteral("QtWebEngineProcess")));
}

QString WhyBrowserCannotDraw(const QString &platformName, bool openGL)
{
    if (openGL) return {};
    // Off-screen and other platforms without a screen never compose through
    // OpenGL; the engine then draws in software.
    for (const char *composed : {"xcb", "wayland", "eglfs"})
        if (platformName.startsWith(QLatin1String(composed)))
            return QStringLiteral("The browser is off because the display offers no OpenGL, which its engine "
                                  "needs to draw pages.");
    return {};
}

void MarkBrowserEngineUnavailable(const QString &why)
{
    if (LaterReason().isEmpty()) LaterReason() = why;
}

QString BrowserEngineUnavailable()
{
    static const QString why = [] {
        QStringList switches;
        const QStringList arguments = QCoreApplication::arguments();
        const qsizetype marker = arguments.indexOf(QString::fromLatin1(WebEngineArgsMarker));
        if (marker >= 0) switches = arguments.mid(marker + 1);
        for (const QByteArray &flag : qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' '))
            if (!flag.isEmpty()) switches << QString::fromLocal8Bit(flag);
        QStringList candidates;
        const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
        if (!fromEnvironment.isEmpty()) {
            candidates << fromEnvironment;
        } else {
            const QString name = QStringLiteral("/QtWebEngineProcess");
            candidates << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + name;
            if (QCoreApplication::instance()) candidates << QCoreApplication::applicationDirPath() + name;
        }
        const QString cannotStart =
            WhyBrowserEngineCannotStart(unsigned(::geteuid()), switches,
                                        qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), candidates);
        if (!cannotStart.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return cannotStart;
        return WhyBrowserCannotDraw(QGuiApplication::platformName(), OpenGLWorks());
    }();
    return why.isEmpty() ? LaterReason() : why;
}

QStringList ProgramArguments(const QStringList &arguments)
{
    const qsizetype marker = arguments.indexOf(QString::fromLatin1(WebEngineArgsMarker));
    return marker < 0 ? arguments : arguments.mid(0, marker);
}

void ApplyBrowserProxy(const TBrowserOptionHolders &options)
{
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    const QString address = options.Proxy.Address.trimmed();
    if (!address.isEmpty()) {
        if (THttpClient::LoopbackOnly() && !THttpClient::IsLoopbackHost(address)) {
            ErrorLog().Log("[Browser] proxy %s not used (BRAMBLEWORTH_LOOPBACK_ONLY)", address);
        } else {
            proxy = QNetworkProxy(QNetworkProxy::HttpProxy, address,
                                  quint16(qBound(0, options.Proxy.Port, 65535)));
        }
    }
    QNetworkProxy::setApplicationProxy(proxy);
}

// Defined where the engine's code is linked into the executable itself (the
// tests); the program proper loads it from its library instead.
extern "C" __attribute__((weak)) const TBrowserEngineEntry *BrambleworthBrowserEngine();

namespace {
const TBrowserEngineEntry *LoadEngineEntry(QString &error)
{
    if (BrambleworthBrowserEngine) return BrambleworthBrowserEngine();
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/libbwbrowser.so");
    // Global, so the engine's Qt libraries resolve like the program's own.
    void *library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    auto *entry =
        reinterpret_cast<const TBrowserEngineEntry *(*)()>(::dlsym(library, "BrambleworthBrowserEngine"));
    if (!entry) {
        error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    return entry();
}
} // namespace

IBrowserEngine *MakeBrowserEngine(TBrowserArea &area)
{
    // Loaded once; the library stays for the rest of the run.
    static QString error;
    static const TBrowserEngineEntry *const entry = [] {
        PickBrowserRendering();
        const TBrowserEngineEntry *e = LoadEngineEntry(error);
        if (e) e->registerSchemes();
        return e;
    }();
    if (!entry) {
        const QString why = QStringLiteral("The browser is off because its library could not be loaded.");
        MarkBrowserEngineUnavailable(why);
        ErrorLog().Log("[Browser] %s (%s)", why, error);
        return nullptr;
    }
    return entry->make(area);
}
