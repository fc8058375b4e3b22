#include "TrayBackend.h"

#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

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
    m_icon->showMessage(title, text, icons[int(icon)], timeoutMs);
}

void TQtTrayBackend::SetContextMenu(QMenu *menu)
{
    m_icon->setContextMenu(menu);
}
