/*
 * Takes a logind shutdown delay lock without blocking and forwards logind's PrepareForShutdown
 * signal as prepareForShutdown. Take subscribes to the signal once and sends Inhibit
 * asynchronously. TakeDone keeps the returned descriptor unless Release ran meanwhile. m_pending,
 * m_released and m_lock carry that state between the calls, and dropping the descriptor gives the
 * lock back.
 */
#include "LogindInhibitor.h"

#include "ErrorLogUnit.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

const char TLogindInhibitor::Interface[] = "org.freedesktop.login1.Manager";

TLogindBus TLogindBus::FromEnvironment()
{
    TLogindBus bus;
    bus.address = qEnvironmentVariable("BRAMBLEWORTH_TEST_LOGIND_BUS");
    return bus;
}

namespace {
QDBusConnection Connect(const TLogindBus &bus, const QString &name)
{
    // An empty address uses the shared system bus; otherwise a private connection is opened under
    // this instance's name, which the destructor closes.
    return bus.address.isEmpty() ? QDBusConnection::systemBus()
                                 : QDBusConnection::connectToBus(bus.address, name);
}
} // namespace

TLogindInhibitor::TLogindInhibitor(TLogindBus bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)),
      m_connectionName(QStringLiteral("bw-logind-%1").arg(quintptr(this), 0, 16))
{
}

TLogindInhibitor::~TLogindInhibitor()
{
    Release();
    if (!m_bus.address.isEmpty()) QDBusConnection::disconnectFromBus(m_connectionName);
}

void TLogindInhibitor::Take()
{
    // A request in flight or a held lock makes repeated calls send only one Inhibit.
    if (m_pending || Held()) return;
    // Clears an earlier Release so that the coming answer is kept.
    m_released = false;
    QDBusConnection bus = Connect(m_bus, m_connectionName);
    if (!bus.isConnected()) {
        ErrorLog().Log("[LogindInhibitor] no shutdown lock, logind is not reachable: %s",
                       bus.lastError().message());
        return;
    }
    // The subscription is made once; if it fails, the next Take tries again.
    if (!m_subscribed)
        m_subscribed =
            bus.connect(m_bus.service, m_bus.path, QString::fromLatin1(Interface),
                        QStringLiteral("PrepareForShutdown"), this, SLOT(PrepareForShutdown(bool)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_bus.service, m_bus.path, QString::fromLatin1(Interface), QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown") << QStringLiteral("Brambleworth")
         << QStringLiteral("Saving the torrents' resume data and the settings") << QStringLiteral("delay");
    // Never wait on the window thread: logind answers when it answers.
    m_pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, &TLogindInhibitor::TakeDone);
}

void TLogindInhibitor::TakeDone(QDBusPendingCallWatcher *watcher)
{
    m_pending = nullptr;
    watcher->deleteLater();
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError()) {
        ErrorLog().Log("[LogindInhibitor] no shutdown lock: %s", reply.error().message());
        return;
    }
    // If Release ran while the answer was pending, the reply is discarded, so its descriptor
    // closes and the lock goes back at once.
    if (!m_released) m_lock = reply.value();
}

void TLogindInhibitor::Release()
{
    m_released = true;
    // The descriptor is the lock: closing the last copy gives it back.
    m_lock = QDBusUnixFileDescriptor();
}

void TLogindInhibitor::PrepareForShutdown(bool start)
{
    emit prepareForShutdown(start);
}
