// WebRTC on a machine with an uplink: the program, started as it starts
// itself, opens a page that gathers candidates with an outside STUN and TURN
// server and a bare peer connection; under loopback-only mode not one packet
// leaves through the uplink, and no candidate names the uplink's address.
// The uplink is a veth pair with an address and a default route in a network
// namespace of the test's own, so nothing can reach a real network either.
#include "BrowserStart.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const char *const PageHtml = R"(<html><head><title>gathering</title></head><body><script>
var found = [];
function finish() { document.title = 'done ' + found.join(' | '); }
try {
  var bare = new RTCPeerConnection();
  bare.createDataChannel('bare');
  bare.createOffer().then(function (o) { return bare.setLocalDescription(o); });
  var pc = new RTCPeerConnection({iceServers: [
    {urls: ['stun:192.0.2.7:3478', 'stun:stun.example.org:3478']},
    {urls: ['turn:192.0.2.7:3478?transport=udp', 'turn:192.0.2.7:3478?transport=tcp'],
     username: 'u', credential: 'c'}]});
  pc.onicecandidate = function (e) { if (e.candidate) found.push(e.candidate.candidate); else finish(); };
  pc.createDataChannel('data');
  pc.createOffer().then(function (o) { return pc.setLocalDescription(o); });
  setTimeout(finish, 30000);
} catch (e) { document.title = 'done error ' + e; }
</script></body></html>)";

// The uplink inside the namespace; its packet count before and after the
// probe ran are printed as "tx <before> <after>".
const char *const Script = R"SH(set -e
ip link set lo up
sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip link add bwup0 type veth peer name bwup1
ip addr add 10.203.0.2/24 dev bwup0
ip link set bwup1 up
ip link set bwup0 up
ip route add default via 10.203.0.1
count() { awk -F'[: ]+' '$2 == "bwup0" { print $12 }' /proc/net/dev; }
sleep 1
before=$(count)
"$PROBE" "$PAGE" || echo "probe failed $?"
echo "tx $before $(count)"
)SH";

bool CanMakeNetworkNamespace()
{
    QProcess p;
    p.start("unshare",
            {"--net", "--", "ip", "link", "add", "bwprobe0", "type", "veth", "peer", "name", "bwprobe1"});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST(BrowserWebRtc, APageGatheringCandidatesSendsNothingOffLoopbackAndLearnsNoLocalAddress)
{
    if (!CanMakeNetworkNamespace())
        GTEST_SKIP() << "no network namespace with a veth pair may be made here (needs root)";
    // The page is served inside the namespace by the probe: the test's own
    // server is not reachable there.
    const QString pageFile = bwtest::TestRoot() + "/webrtc.html";
    QFile f(pageFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(PageHtml);
    f.close();

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAMBLEWORTH_LOOPBACK_ONLY", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-first-run");
    env.insert("PROBE", QStringLiteral(BW_WEBRTC_PROBE));
    env.insert("PAGE", pageFile);
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start("unshare", {"--net", "--", "sh", "-c", Script});
    ASSERT_TRUE(run.waitForFinished(240000));
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    SCOPED_TRACE(out.toStdString());

    const QRegularExpressionMatch tx = QRegularExpression("tx (\\d+) (\\d+)").match(out);
    ASSERT_TRUE(tx.hasMatch());
    EXPECT_EQ(tx.captured(2).toLongLong() - tx.captured(1).toLongLong(), 0);
    const QRegularExpressionMatch title = QRegularExpression("title: (done.*)").match(out);
    ASSERT_TRUE(title.hasMatch()) << "the page never finished gathering";
    EXPECT_FALSE(title.captured(1).contains("error"));
    EXPECT_FALSE(title.captured(1).contains("10.203.0.2"));
    EXPECT_FALSE(title.captured(1).contains(".local")); // no name announced for an address
}

TEST(BrowserWebRtc, EachModeHasItsPolicyAndTheUsersFeatureListIsExtended)
{
    EXPECT_TRUE(BrowserSwitches(true).contains(WebRtcLoopbackOnlySwitch));
    EXPECT_TRUE(BrowserSwitches(false).contains(WebRtcPublicOnlySwitch));
    for (bool loopbackOnly : {false, true})
        EXPECT_TRUE(BrowserSwitches(loopbackOnly).contains("--disable-features=WebRtcHideLocalIpsWithMdns"));
    struct Case
    {
        QStringList switches, expected;
    };
    const Case cases[] = {
        {{"--no-first-run"}, {"--no-first-run", "--disable-features=WebRtcHideLocalIpsWithMdns"}},
        {{"--disable-features=A,B", "--x"}, {"--disable-features=A,B,WebRtcHideLocalIpsWithMdns", "--x"}},
        {{"--disable-features=WebRtcHideLocalIpsWithMdns"},
         {"--disable-features=WebRtcHideLocalIpsWithMdns"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WithDisabledFeatures(c.switches, {"WebRtcHideLocalIpsWithMdns"}), c.expected)
            << c.switches.join(' ').toStdString();
}

} // namespace
