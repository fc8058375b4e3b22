// Under loopback-only mode the browser's switches reach WebEngine as program
// arguments, the host-resolver rule whole: a name that would resolve to this
// machine from the hosts file resolves to nothing, and the page never reaches
// the server, while a loopback address still loads.
#include "BrowserProfile.h"
#include "LocalHttpServer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct ProbeResult
{
    QStringList switches;
    QString outcome;
};

ProbeResult Probe(const QString &address)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAMBLEWORTH_LOOPBACK_ONLY", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-first-run");
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(BW_RESOLVER_PROBE), {address});
    EXPECT_TRUE(probe.waitForFinished(180000));
    ProbeResult r;
    for (const QString &line :
         QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("arg: "))
            r.switches << line.mid(5);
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
