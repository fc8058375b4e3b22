/*
 * Runs a dbus-daemon of its own from a generated config and serves a fake logind Manager on it
 * over a named connection. TPrivateBus writes a config that listens in a test folder and lets any
 * client own names and send anywhere, starts the daemon and reads the address it prints;
 * TFakeLogind connects to that address, owns the login1 name and exports its slots. Each Inhibit
 * hands out the write end of a new pipe and keeps the read end, and LockHeld polls that end to
 * learn whether a write end is still open.
 */
#include "FakeLogind.h"

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <poll.h>
#include <unistd.h>

TPrivateBus::TPrivateBus()
{
    const QString dir = bwtest::TestRoot() + "/bus";
    QDir().mkpath(dir);
    QFile config(dir + "/bus.conf");
    // Without a config file the daemon is never started and the address stays empty.
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n")
            .arg(dir)
            .toUtf8());
    config.close();
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {"--config-file=" + config.fileName(), "--print-address", "--nofork", "--nopidfile"});
    if (!m_daemon.waitForStarted(10000)) return;
    // --print-address writes the address as one line on stdout; the wait also ends if the daemon
    // exits, and readLine then gives an empty address.
    bwtest::WaitFor([this] { return m_daemon.canReadLine() || m_daemon.state() != QProcess::Running; },
                    10000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

TPrivateBus::~TPrivateBus()
{
    if (m_daemon.state() == QProcess::NotRunning) return;
    m_daemon.terminate();
    // SIGTERM first, and a kill only if the daemon has not exited within five seconds.
    if (!m_daemon.waitForFinished(5000)) m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

TFakeLogind::TFakeLogind(const QString &address) : m_connectionName(QStringLiteral("fake-logind"))
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    // && stops at the first failed step, leaving m_registered false.
    m_registered =
        bus.isConnected() && bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
        bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots);
}

TFakeLogind::~TFakeLogind()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_lockEnd >= 0) ::close(m_lockEnd);
}

QDBusUnixFileDescriptor TFakeLogind::Inhibit(const QString &what, const QString &who, const QString &why,
                                             const QString &mode)
{
    m_calls << QStringList{what, who, why, mode}.join('|');
    int fds[2];
    // A failed pipe still records the call and returns an invalid descriptor.
    if (::pipe(fds) != 0) return {};
    // Only the newest lock is watched; the previous read end is closed.
    if (m_lockEnd >= 0) ::close(m_lockEnd);
    m_lockEnd = fds[0];
    QDBusUnixFileDescriptor lock(fds[1]); // a copy; only the holder's stays open
    ::close(fds[1]);
    return lock;
}

bool TFakeLogind::LockHeld() const
{
    if (m_lockEnd < 0) return false;
    pollfd p{m_lockEnd, POLLIN, 0};
    // With a zero timeout poll returns 0 while neither data nor hang-up is pending; once every
    // write end is closed it reports POLLHUP and returns 1.
    return ::poll(&p, 1, 0) == 0;
}

void TFakeLogind::AnnounceShutdown(bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForShutdown"));
    signal << start;
    QDBusConnection(m_connectionName).send(signal);
}
