#include "TrayBackend.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
// Qt hands balloons to the desktop's notification service when a status
// notifier host is there, and to a balloon of its own (plain text) otherwise.
// A service that reads markup in a body would show a name like "<b>x</b>" in
// bold; asked once.
bool NotificationBodyIsMarkup()
{
    static const bool markup = [] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface() ||
            !bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
            return false;
        QDBusInterface notifications(QStringLiteral("org.freedesktop.Notifications"),
                                     QStringLiteral("/org/freedesktop/Notifications"),
                                     QStringLiteral("org.freedesktop.Notifications"), bus);
        notifications.setTimeout(2000);
        const QDBusReply<QStringList> caps = notifications.call(QStringLiteral("GetCapabilities"));
        return caps.isValid() && caps.value().contains(QStringLiteral("body-markup"));
    }();
    return markup;
}
} // namespace

QString PlainBalloonText(const QString &text, bool bodyIsMarkup)
{
    return bodyIsMarkup ? text.toHtmlEscaped() : text;
}

TQtTrayBackend::TQtTrayBackend() : m_icon(std::make_unique<QSystemTrayIcon>())
{
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
        if (!OnActivated) return;
        switch (r) {
        case QSystemTrayIcon::Trigger:
            OnActivated(Activation::Trigger);
            break;
        case QSystemTrayIcon::DoubleClick:
            OnActivated(Activation::DoubleClick);
            break;
        case QSystemTrayIcon::Context:
            OnActivated(Activation::Context);
            break;
        case QSystemTrayIcon::MiddleClick:
            OnActivated(Activation::Middle);
            break;
        default:
            break;
        }
    });
    QObject::connect(m_icon.get(), &QSystemTrayIcon::messageClicked, [this] {
        if (OnMessageClicked) OnMessageClicked();
    });
    // The icon goes with the session, not with a late destructor.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_icon.get(), &QSystemTrayIcon::hide);
}

TQtTrayBackend::~TQtTrayBackend() = default;

bool TQtTrayBackend::IsAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TQtTrayBackend::Add()
{
    if (!IsAvailable()) return false;
    m_icon->show();
    return true;
}

bool TQtTrayBackend::Remove()
{
    m_icon->hide();
    return true;
}

void TQtTrayBackend::SetToolTip(const QString &text)
{
    m_icon->setToolTip(text);
}

void TQtTrayBackend::SetIcon(const QIcon &icon)
{
    m_icon->setIcon(icon);
}

void TQtTrayBackend::ShowMessage(const QString &title, const QString &text, MessageIcon icon, int timeoutMs)
{
    // An empty balloon only clears the shown one; notification servers have
    // nothing to clear, so there is nothing to send.
    if (title.isEmpty() && text.isEmpty()) return;
    static constexpr QSystemTrayIcon::MessageIcon icons[] = {
        QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information, QSystemTrayIcon::Warning,
        QSystemTrayIcon::Critical};
    m_icon->showMessage(title, PlainBalloonText(text, NotificationBodyIsMarkup()), icons[int(icon)],
                        timeoutMs);
}

void TQtTrayBackend::SetContextMenu(QMenu *menu)
{
    m_icon->setContextMenu(menu);
}
