// Under loopback-only mode the browser's switches reach WebEngine as program
// arguments, the host-resolver rule whole: a name that would resolve to this
// machine from the hosts file resolves to nothing, and the page never reaches
// the server, while a loopback address still loads.
#include "BrowserProfile.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

struct ProbeResult
{
    QString renderer;
    QStringList switches;
    QString outcome;
};

// Runs the probe off-screen, or on a display of its own when screen is given
// (there Mesa's OpenGL is what a desktop without a GPU has).
ProbeResult Probe(const QString &address, const QString &flags = "--disable-gpu --no-first-run",
                  const QString &screen = {})
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAMBLEWORTH_LOOPBACK_ONLY", "1");
    env.insert("QT_QPA_PLATFORM", screen.isEmpty() ? "offscreen" : "xcb");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (screen.isEmpty())
        probe.start(QStringLiteral(BW_RESOLVER_PROBE), {address});
    else
        probe.start("xvfb-run", {"-n", bwtest::ReserveDisplayNumber(), "-s", "-screen 0 " + screen,
                                 QStringLiteral(BW_RESOLVER_PROBE), address});
    EXPECT_TRUE(probe.waitForFinished(180000));
    ProbeResult r;
    for (const QString &line :
         QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("arg: "))
            r.switches << line.mid(5);
        else if (line.startsWith("renderer: "))
            r.renderer = line.mid(10);
        else
            r.outcome = line;
    }
    return r;
}

// A name other than localhost that the hosts file gives a loopback address:
// without the rule it would load from this machine, and looking it up sends
// nothing anywhere.
QString HostsFileLoopbackName()
{
    QFile hosts("/etc/hosts");
    if (!hosts.open(QIODevice::ReadOnly)) return {};
    for (const QString &line : QString::fromUtf8(hosts.readAll()).split('\n')) {
        const QStringList fields =
            line.section('#', 0, 0).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        if (fields.size() < 2 || !fields.at(0).startsWith("127.")) continue;
        for (const QString &name : fields.mid(1))
            if (!name.contains("localhost")) return name;
    }
    return {};
}

TEST(BrowserResolver, TheRuleReachesWebEngineWholeAndOnlyLoopbackAddressesLoad)
{
    bwtest::LocalHttpServer server;
    bwtest::HttpRoute page;
    page.body = "<html><head><title>here</title></head><body>here</body></html>";
    page.headers = {{"Content-Type", "text/html"}};
    server.SetRoute("/page.html", page);

    const ProbeResult local = Probe(server.Url("/page.html"));
    EXPECT_EQ(local.outcome, "loaded");
    EXPECT_EQ(server.RequestCount("/page.html"), 1);
    // The environment's flags moved over, the rule stayed one argument.
    EXPECT_EQ(local.switches,
              (QStringList{"--disable-gpu", "--no-first-run", "--disable-background-networking",
                           QString::fromLatin1(HostResolverRulesSwitch),
                           QString::fromLatin1(WebRtcLoopbackOnlySwitch),
                           "--disable-features=WebRtcHideLocalIpsWithMdns"}));

    const QString name = HostsFileLoopbackName();
    if (name.isEmpty()) GTEST_SKIP() << "no loopback name besides localhost in /etc/hosts";
    const ProbeResult named = Probe(QString("http://%1:%2/page.html").arg(name).arg(server.Port()));
    EXPECT_EQ(named.outcome, "failed") << name.toStdString();
    EXPECT_EQ(server.RequestCount("/page.html"), 1);
}

TEST(BrowserRendering, SoftwareOpenGLMakesTheEngineComposeWithoutTheGpu)
{
    const struct
    {
        const char *renderer;
        bool software;
    } cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                 {"softpipe", true},
                 {"Mesa X11 swrast", true},
                 {"Microsoft Basic Render Driver Software Rasterizer", true},
                 {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                 {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
                 {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsSoftwareRenderer(QString::fromLatin1(c.renderer)), c.software) << c.renderer;

    // On a display whose OpenGL is Mesa's software renderer, the switch joins
    // the program's arguments after the application object exists, where
    // WebEngine reads them, and pages still load.
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    bwtest::LocalHttpServer server;
    bwtest::HttpRoute page;
    page.body = "<html><body>here</body></html>";
    page.headers = {{"Content-Type", "text/html"}};
    server.SetRoute("/page.html", page);
    const ProbeResult r = Probe(server.Url("/page.html"), "--no-first-run", "1280x800x24");
    ASSERT_FALSE(r.renderer.isEmpty()) << "no OpenGL on the virtual display";
    EXPECT_EQ(r.switches.contains("--disable-gpu"), IsSoftwareRenderer(r.renderer))
        << r.renderer.toStdString();
    EXPECT_EQ(r.outcome, "loaded");
}

TEST(BrowserResolver, TheProgramKeepsOnlyItsOwnArguments)
{
    const QStringList args{"brambleworth", "/tmp/a.torrent", WebEngineArgsMarker, "--disable-gpu"};
    EXPECT_EQ(ProgramArguments(args), (QStringList{"brambleworth", "/tmp/a.torrent"}));
    EXPECT_EQ(ProgramArguments({"brambleworth", "x"}), (QStringList{"brambleworth", "x"}));
    EXPECT_EQ(BrowserSwitches(false),
              (QStringList{"--disable-background-networking", QString::fromLatin1(WebRtcPublicOnlySwitch),
                           "--disable-features=WebRtcHideLocalIpsWithMdns"}));
}

} // namespace
