/*
 * Asks systemd-logind on the system bus to power the machine off. It refuses first when
 * PowerOffForbidden() holds, which defers to bwrules::LoopbackOnly(). Each failure returns false
 * with a reason in error.
 */
#include "PowerControl.h"

#include "BwRules.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

bool PowerOffForbidden()
{
    return bwrules::LoopbackOnly();
}

bool TLogindPowerControl::PowerOff(QString &error)
{
    // This is checked before any bus contact, so a confined run never reaches logind.
    if (PowerOffForbidden()) {
        error = QStringLiteral("power-off disabled by BRAMBLEWORTH_LOOPBACK_ONLY");
        return false;
    }
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!manager.isValid()) {
        error = manager.lastError().message();
        return false;
    }
    // false: do not ask interactively; polkit decides.
    const QDBusMessage reply = manager.call(QStringLiteral("PowerOff"), false);
    // A denied request comes back as an error reply, not as a failed call.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = reply.errorMessage();
        return false;
    }
    return true;
}
