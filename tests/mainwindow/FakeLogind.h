#pragma once
// A message bus of the test's own (a dbus-daemon child) and a fake logind on
// it: it records the locks asked for, hands out one end of a pipe as each lock
// (so it sees when the holder closes it) and announces a power-off on demand.
// Nothing here reaches the system bus.
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QStringList>

class TPrivateBus
{
public:
    // Starts the daemon; Address() is empty when it could not.
    TPrivateBus();
    ~TPrivateBus();
    QString Address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

class TFakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit TFakeLogind(const QString &address);
    ~TFakeLogind() override;
    // The name and the object are on the bus.
    bool Registered() const { return m_registered; }
    // "what|who|why|mode" per Inhibit call.
    QStringList Calls() const { return m_calls; }
    // Some holder still has the last lock handed out open.
    bool LockHeld() const;
    void AnnounceShutdown(bool start);

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode);

private:
    QString m_connectionName;
    bool m_registered = false;
    QStringList m_calls;
    int m_lockEnd = -1;
};
