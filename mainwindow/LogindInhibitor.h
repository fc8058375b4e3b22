#pragma once
// A systemd-logind delay lock against power-off: while the program holds it,
// logind waits (up to its own limit) before powering off, and tells the program
// first with PrepareForShutdown(true), so the torrents' resume data and the
// settings reach the disk. Nothing here can power off or log off anything: the
// only calls are Inhibit and the signal's subscription.
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Where logind is asked. A run uses the system bus; tests point it at a bus
// of their own with a fake logind on it.
struct TLogindBus
{
    QString address; // empty: the system bus
    QString service = QStringLiteral("org.freedesktop.login1");
    QString path = QStringLiteral("/org/freedesktop/login1");

    // The system bus, or the bus named by BRAMBLEWORTH_TEST_LOGIND_BUS.
    static TLogindBus FromEnvironment();
};

class TLogindInhibitor : public QObject
{
    Q_OBJECT

public:
    static const char Interface[];

    explicit TLogindInhibitor(TLogindBus bus = TLogindBus::FromEnvironment(), QObject *parent = nullptr);
    ~TLogindInhibitor() override;

    // Asks for the lock without waiting for the answer. Without logind (no
    // system bus, a refusal) one line goes to the error log and the program
    // carries on unprotected.
    void Take();
    // Gives the lock back (its descriptor is closed); a lock still being asked
    // for is given back as soon as it arrives.
    void Release();
    bool Held() const { return m_lock.isValid(); }

signals:
    // logind is about to power off (true) or has given up doing so (false).
    void prepareForShutdown(bool start);

private slots:
    void PrepareForShutdown(bool start);

private:
    void TakeDone(QDBusPendingCallWatcher *watcher);

    TLogindBus m_bus;
    QString m_connectionName;
    QDBusUnixFileDescriptor m_lock;
    QDBusPendingCallWatcher *m_pending = nullptr;
    bool m_released = false;
    bool m_subscribed = false;
};
