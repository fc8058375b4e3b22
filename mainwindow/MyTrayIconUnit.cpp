/*
 * Keeps the tray icon's state here (hint, fixed icon, icon list with an index, balloon text,
 * visibility) and pushes the picture actually shown, m_current, to the backend through Refresh
 * after each change. m_icon is the fixed picture that SetDefaultIcon falls back to, or the
 * application's window icon when m_icon is null. The animation timer steps through the list, every
 * second unless changed, and runs only while animating, visible and holding icons. The click timer
 * holds back a single click for the double-click interval so that a double click can cancel it.
 */
#include "MyTrayIconUnit.h"

#include "WorkQueueUnit.h"

#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>

TMyTrayIcon::TMyTrayIcon(std::unique_ptr<ITrayBackend> backend, QObject *owner)
    : QObject(owner), m_backend(std::move(backend))
{
    m_animateTimer.setInterval(1000);
    connect(&m_animateTimer, &QTimer::timeout, this, &TMyTrayIcon::DoOnAnimate);
    m_clickTimer.setSingleShot(true);
    // A Trigger starts this timer, and a DoubleClick arriving before it fires sets m_dblClicked so
    // ClickTimerTimer skips OnClick.
    m_clickTimer.setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    connect(&m_clickTimer, &QTimer::timeout, this, &TMyTrayIcon::ClickTimerTimer);
    // The lambdas capture this, so the destructor clears both callbacks before the backend is
    // destroyed with the members.
    m_backend->OnActivated = [this](ITrayBackend::Activation r) { Activated(r); };
    m_backend->OnMessageClicked = [this] {
        if (OnBalloonClick) OnBalloonClick();
    };
    SetHint(QGuiApplication::applicationDisplayName());
    SetDefaultIcon();
}

TMyTrayIcon::~TMyTrayIcon()
{
    m_backend->OnActivated = nullptr;
    m_backend->OnMessageClicked = nullptr;
    if (m_visible) m_backend->Remove();
}

void TMyTrayIcon::SetHint(const QString &hint)
{
    m_hint = hint;
    // Only the backend's copy is cut to MaxHint: a 200-character hint shows its first 127
    // characters, while Hint() still returns all 200.
    m_backend->SetToolTip(hint.left(MaxHint));
}

void TMyTrayIcon::SetIcon(const QIcon &icon)
{
    m_icon = icon;
    m_current = icon;
    Refresh();
}

void TMyTrayIcon::SetIcons(const QList<QIcon> &icons)
{
    m_icons = icons;
    // A non-empty list with an out-of-range index leaves m_current as it was; an empty list falls
    // back to the fixed or window icon.
    if (!m_icons.isEmpty() && m_iconIndex >= 0 && m_iconIndex < m_icons.size())
        m_current = m_icons.at(m_iconIndex);
    else if (m_icons.isEmpty())
        SetDefaultIcon();
    Refresh();
    UpdateAnimationTimer();
}

void TMyTrayIcon::SetIconIndex(int index)
{
    if (index == m_iconIndex) return;
    m_iconIndex = index;
    // An out-of-range index is still stored. The next animation step then wraps it, so with 3
    // icons an index of 5 becomes 0.
    if (index >= 0 && index < m_icons.size()) m_current = m_icons.at(index);
    Refresh();
}

void TMyTrayIcon::SetAnimate(bool value)
{
    if (value == m_animate) return;
    m_animate = value;
    UpdateAnimationTimer();
    // Turning animation off keeps the frame shown at that moment as the fixed icon, so a later
    // SetDefaultIcon does not jump back.
    if (!value && !m_current.isNull()) m_icon = m_current;
}

void TMyTrayIcon::SetVisible(bool value)
{
    if (value == m_visible) return;
    m_visible = value;
    // Unless an animation frame is showing, the default picture is set before the icon is added or
    // removed.
    if (!m_animate || m_current.isNull()) SetDefaultIcon();
    if (value) {
        if (!m_backend->Add()) {
            // Resetting m_visible means that a later SetVisible(true) is not swallowed by the
            // equal-value check above.
            m_visible = false;
            throw Exception("Cannot create shell notification icon");
        }
    } else if (!m_backend->Remove()) {
        throw Exception("Cannot remove shell notification icon");
    }
    UpdateAnimationTimer();
}

void TMyTrayIcon::SetPopupMenu(QMenu *menu)
{
    m_popupMenu = menu;
    m_backend->SetContextMenu(menu);
}

void TMyTrayIcon::ShowBalloonHint()
{
    // Title and text are cut to 63 and 255 characters. TBalloonFlags is handed over by its integer
    // value as the backend's MessageIcon.
    m_backend->ShowMessage(m_balloonTitle.left(MaxBalloonTitle), m_balloonHint.left(MaxBalloonHint),
                           ITrayBackend::MessageIcon(int(m_balloonFlags)), m_balloonTimeout);
}

void TMyTrayIcon::ShowBalloonHint(const QString &hint, const QString &title, int timeoutMs,
                                  TBalloonFlags flags)
{
    m_balloonTimeout = timeoutMs;
    m_balloonFlags = flags;
    m_balloonTitle = title;
    m_balloonHint = hint;
    ShowBalloonHint();
}

void TMyTrayIcon::HideBalloonHint()
{
    // Hiding shows an empty balloon with the stored flags and timeout, and it drops the stored
    // texts for good.
    m_balloonTitle.clear();
    m_balloonHint.clear();
    ShowBalloonHint();
}

void TMyTrayIcon::Activated(ITrayBackend::Activation reason)
{
    switch (reason) {
    case ITrayBackend::Activation::Trigger:
        m_clickTimer.start();
        break;
    case ITrayBackend::Activation::DoubleClick:
        m_dblClicked = true;
        if (OnDblClick) OnDblClick();
        break;
    case ITrayBackend::Activation::Context:
    case ITrayBackend::Activation::Middle:
        break; // the context menu is the backend's own
    }
}

void TMyTrayIcon::ClickTimerTimer()
{
    // The flag is read and reset together, so the next click pair starts clean whatever happened
    // before.
    const bool dbl = m_dblClicked;
    m_dblClicked = false;
    if (!dbl && OnClick) OnClick();
}

void TMyTrayIcon::DoOnAnimate()
{
    if (OnAnimate) OnAnimate();
    if (!m_icons.isEmpty()) {
        // The index advances and wraps: with 3 icons, index 0 goes to 1 and index 2 goes to 0.
        const int next = m_icons.size() - 1 > m_iconIndex ? m_iconIndex + 1 : 0;
        m_iconIndex = next;
        m_current = m_icons.at(next);
    }
    Refresh();
}

void TMyTrayIcon::Refresh()
{
    m_backend->SetIcon(m_current);
}

void TMyTrayIcon::SetDefaultIcon()
{
    m_current = m_icon.isNull() ? QGuiApplication::windowIcon() : m_icon;
    Refresh();
}

void TMyTrayIcon::UpdateAnimationTimer()
{
    if (m_animate && m_visible && !m_icons.isEmpty())
        m_animateTimer.start();
    else
        m_animateTimer.stop();
}

// Only the first "D" of the download caption and the first "U" of the upload caption are replaced.
// For example, "D: 12 KB/s" becomes "Down Speed: 12 KB/s". The three parts are joined by CR LF.
QString TrayHintText(const QString &title, const QString &downCaption, const QString &upCaption)
{
    QString down = downCaption;
    QString up = upCaption;
    if (const int i = down.indexOf(QLatin1Char('D')); i >= 0)
        down.replace(i, 1, QStringLiteral("Down Speed"));
    if (const int i = up.indexOf(QLatin1Char('U')); i >= 0) up.replace(i, 1, QStringLiteral("Up Speed"));
    return title + QStringLiteral("\r\n") + down + QStringLiteral("\r\n") + up;
}
