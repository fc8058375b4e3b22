// Requests from other processes, the intake of torrents, showing and hiding
// the window, and the close request (the exit itself is the session area's).
#include "MainForm.h"

#include "CommandLine.h"
#include "DialogHost.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "Prompts.h"
#include "SingleInstance.h"
#include "engine/TorrentJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QWindow>

std::optional<quint32> TBrambleworthForm::InstanceRequest(quint32 kind, const QByteArray &payload)
{
    switch (kind) {
    case SingleInstance::KindArgs:
        return WMCopyData(kind, payload) ? 1u : 0u;
    case SingleInstance::KindShow:
        ShowRequested();
        return std::nullopt;
    case SingleInstance::KindTerminate:
        m_session->AbortSessionOnExit = true;
        m_session->popExitClick();
        return 1u;
    case SingleInstance::KindMacro:
        // Macros are served only while the session runs.
        if (!m_session->DdeAttached) return 0u;
        DdeServerConvExecuteMacro(QString::fromUtf8(payload).split('\n', Qt::SkipEmptyParts));
        return 1u;
    case SingleInstance::KindState:
        return Global().GetTerminating() ? 1u : 0u;
    default:
        return WMCopyData(kind, payload) ? 1u : 0u;
    }
}

bool TBrambleworthForm::WMCopyData(quint32 dataKind, const QByteArray &block)
{
    const auto args =
        dataKind == SingleInstance::KindArgs ? SingleInstance::DecodeArgsBlock(block) : std::nullopt;
    if (!args) {
        ErrorLog().Log("Invalid data structure passed in WM_COPYDATA");
        return false;
    }
    m_intake->QueueArguments(*args);
    return true;
}

void TBrambleworthForm::DdeServerConvExecuteMacro(const QStringList &lines)
{
    for (const QString &path : DdeOpenPaths(lines))
        m_intake->QueueAddTorrent(path);
}

void TBrambleworthForm::StartShown(bool hideSwitch)
{
    if (hideSwitch && !m_tray->Available()) {
        // Without a notification area a hidden window could not be brought
        // back: it starts minimised instead, mapped so from the first (a
        // minimise right after the first map is lost on X11).
        m_tray->Icon().SetHideTask(true);
        showMinimized();
    } else {
        popOpenHideClick();
        if (hideSwitch) popOpenHideClick();
    }
    FirstShowingDone();
}

void TBrambleworthForm::FirstShowingDone()
{
    if (Global().GetTerminating()) return; // the exit has hidden the window for good
    if (m_showPending) {
        m_showPending = false;
        ShowExplicitly();
    }
}

bool TBrambleworthForm::IsShownNow() const
{
    return isVisible() && !isMinimized();
}

void TBrambleworthForm::popOpenHideClick()
{
    const bool shown = IsShownNow();
    m_tray->Icon().SetHideTask(shown);
    if (shown) {
        // The modal dialogs end (the scheduler and the wizard among them) and
        // the modeless windows go with the window, as at the exit.
        EndDialogsForExit();
        SendToTray();
    } else {
        ShowExplicitly();
        ShowDialogsWithMainWindow();
    }
}

void TBrambleworthForm::ShowRequested()
{
    // During the start the window is shown by the start itself; a request now
    // is remembered and honoured once the start has shown (or hidden) it.
    if (m_session->FirstShowPending) {
        m_showPending = true;
        return;
    }
    if (!IsShownNow()) ShowExplicitly();
    raise();
    activateWindow();
}

void TBrambleworthForm::ShowExplicitly()
{
    if (const std::optional<TTrayPlacement> placement = std::exchange(m_trayPlacement, std::nullopt)) {
        if (placement->maximized) {
            // Qt still takes it as maximised, but the window manager dropped
            // the state with the window: it is asked again once the window
            // is up (a state written before the map is not taken).
            setWindowState(windowState() & ~Qt::WindowMaximized);
            setGeometry(placement->normal);
            m_maximizeWhenActive = true;
            show();
        } else {
            setGeometry(placement->normal);
            show();
        }
    } else if (isMinimized())
        showNormal();
    else if (m_context.Options().SaveWindowLayout && m_context.Options().WindowMaximized &&
             m_session->FirstShowPending)
        showMaximized();
    else
        show();
    raise();
    activateWindow();
}

void TBrambleworthForm::SendToTray()
{
    if (m_tray->Available()) {
        // A hidden window is withdrawn: the window manager drops its
        // maximised state, and X places it again by its frame's corner where
        // Qt gives the client's. Its place is kept here and given back whole.
        if (!isMinimized()) m_trayPlacement = TTrayPlacement{normalGeometry(), isMaximized()};
        hide();
    } else
        showMinimized();
}

void TBrambleworthForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // The modeless windows hidden with the window come back with it.
    ShowDialogsWithMainWindow();
    // The start chain of the session hangs off the first showing.
    m_session->FormShow();
}

// On a screen smaller than the design size the window fills the work area.
// A window manager frames the client from outside, so a client as large as
// the work area left the title bar above the screen: the frame is what fits.
void TBrambleworthForm::FitFrameToWorkArea()
{
    const QWindow *window = windowHandle();
    const QScreen *screen = this->screen();
    if (!window || !screen || isMaximized() || isFullScreen()) return;
    const QMargins frame = window->frameMargins();
    if (frame.isNull()) return; // not framed (yet)
    m_fitFrameToWorkArea = false;
    // Only the place the rule gave, on a desktop with a window manager: a
    // size chosen since stays.
    const QRect area = screen->availableGeometry();
    if (geometry() != area || !QGuiApplication::platformName().startsWith(QLatin1String("xcb"))) return;
    const QRect client = area.marginsRemoved(frame);
    setMinimumSize(client.size());
    setGeometry(client);
}

bool TBrambleworthForm::event(QEvent *e)
{
    // The frame is known once the window manager has taken the window: by its
    // first activation at the latest.
    if (m_fitFrameToWorkArea && isVisible() &&
        (e->type() == QEvent::Move || e->type() == QEvent::Show || e->type() == QEvent::WindowActivate))
        QMetaObject::invokeMethod(
            this, [this] { if (m_fitFrameToWorkArea) FitFrameToWorkArea(); }, Qt::QueuedConnection);
    if (e->type() == QEvent::WindowActivate && std::exchange(m_maximizeWhenActive, false))
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() | Qt::WindowMaximized); }, Qt::QueuedConnection);
    // The first browser view makes Qt build this window's native window anew.
    // A question open meanwhile would keep an owner that no longer exists and
    // end up beneath the new window: once the new one is up, the question
    // follows it and comes back on top.
    if (e->type() == QEvent::WinIdChange)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!windowHandle()) return;
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (w == this || !w->isVisible() || !w->windowHandle() || w->parentWidget() != this) continue;
                    w->windowHandle()->setTransientParent(windowHandle());
                    if (w->isModal()) w->raise();
                }
            },
            Qt::QueuedConnection);
    return QMainWindow::event(e);
}

void TBrambleworthForm::hideEvent(QHideEvent *e)
{
    QMainWindow::hideEvent(e);
    // The desktop's own hides (a minimise) leave the dialogs as they are.
    if (e->spontaneous() || isVisible()) return;
    FormHide();
}

void TBrambleworthForm::FormHide()
{
    HideDialogsWithMainWindow();
}

void TBrambleworthForm::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    // Restored from a minimise that stood in for the notification area.
    if (e->type() == QEvent::WindowStateChange && !isMinimized() && isVisible() &&
        (static_cast<QWindowStateChangeEvent *>(e)->oldState() & Qt::WindowMinimized))
        ShowDialogsWithMainWindow();
    if (e->type() == QEvent::WindowStateChange && isMinimized() && m_tray->Available() &&
        Action(QStringLiteral("actSendToTrayOnMinimize"))->isChecked())
        QMetaObject::invokeMethod(
            this, [this] { hide(); }, Qt::QueuedConnection);
}

void TBrambleworthForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        hotSearchClick();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void TBrambleworthForm::dragEnterEvent(QDragEnterEvent *e)
{
    e->acceptProposedAction();
}

void TBrambleworthForm::dragMoveEvent(QDragMoveEvent *e)
{
    e->acceptProposedAction();
}

void TBrambleworthForm::closeEvent(QCloseEvent *e)
{
    if (!m_session->CloseQueryAttached()) {
        m_schedule->ConfirmPowerOff();
        e->accept();
        return;
    }
    e->ignore();
    // With no notification area to go to, "to tray" would strand the window: close as without it.
    if (Action(QStringLiteral("actSendToTrayOnClose"))->isChecked() && m_tray->Available()) {
        if (IsShownNow()) popOpenHideClick();
        return;
    }
    if (Action(QStringLiteral("actConfirmOnClose"))->isChecked() &&
        !m_context.Services().prompts->AskYesNo(
            m_context.Title(),
            QStringLiteral("Are you sure you want to quit?\nDoing so will stop any "
                           "active torrents..."),
            this))
        return;
    popExitClick();
}

void TBrambleworthForm::dropEvent(QDropEvent *e)
{
    // Nothing is added while no session runs (before its start, after the exit began).
    if (!m_context.SessionTimer().isActive()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    DropFiles(e->mimeData()->urls());
}

void TBrambleworthForm::DropFiles(const QList<QUrl> &urls)
{
    if (!m_context.SessionTimer().isActive()) return;
    for (qsizetype i = urls.size() - 1; i >= 0; --i) {
        if (!urls.at(i).isLocalFile()) continue;
        QString name = urls.at(i).toLocalFile();
        if (!name.contains(QLatin1String(".torrent"))) continue;
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
            name = name.mid(1, name.size() - 2);
        m_intake->QueueAddTorrent(name);
    }
}
