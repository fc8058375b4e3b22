#pragma once
// The notification-area icon: hint, balloons, animation through a list of
// icons, and a click timer that tells a single click from a double click.
#include "TrayBackend.h"

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

enum class TBalloonFlags
{
    bfNone,
    bfInfo,
    bfWarning,
    bfError
};

class TMyTrayIcon : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxHint = 127;
    static constexpr int MaxBalloonHint = 255;
    static constexpr int MaxBalloonTitle = 63;

    explicit TMyTrayIcon(std::unique_ptr<ITrayBackend> backend, QObject *owner = nullptr);
    ~TMyTrayIcon() override;

    ITrayBackend &Backend() { return *m_backend; }
    bool Available() const { return m_backend->IsAvailable(); }

    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);

    QIcon Icon() const { return m_icon; }
    void SetIcon(const QIcon &icon);
    const QList<QIcon> &Icons() const { return m_icons; }
    void SetIcons(const QList<QIcon> &icons);
    int IconIndex() const { return m_iconIndex; }
    void SetIconIndex(int index);

    bool Animate() const { return m_animate; }
    void SetAnimate(bool value);
    int AnimateInterval() const { return m_animateTimer.interval(); }
    void SetAnimateInterval(int ms) { m_animateTimer.setInterval(ms); }
    bool AnimationRunning() const { return m_animateTimer.isActive(); }

    QString BalloonHint() const { return m_balloonHint; }
    void SetBalloonHint(const QString &text) { m_balloonHint = text; }
    QString BalloonTitle() const { return m_balloonTitle; }
    void SetBalloonTitle(const QString &text) { m_balloonTitle = text; }
    TBalloonFlags BalloonFlags() const { return m_balloonFlags; }
    void SetBalloonFlags(TBalloonFlags flags) { m_balloonFlags = flags; }
    int BalloonTimeout() const { return m_balloonTimeout; }
    void SetBalloonTimeout(int ms) { m_balloonTimeout = ms; }

    // A hidden top-level window has no taskbar entry here, so this is only kept.
    bool HideTask() const { return m_hideTask; }
    void SetHideTask(bool value) { m_hideTask = value; }

    bool Visible() const { return m_visible; }
    // Throws Exception when the backend refuses to add or remove the icon.
    void SetVisible(bool value);

    QMenu *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu *menu);

    void ShowBalloonHint();
    void ShowBalloonHint(const QString &hint, const QString &title, int timeoutMs, TBalloonFlags flags);
    void HideBalloonHint();

    // The click timer's interval: the desktop's double-click time.
    int ClickInterval() const { return m_clickTimer.interval(); }

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void()> OnAnimate;
    std::function<void()> OnBalloonClick;

    // The backend's activations; public so a test can drive them.
    void Activated(ITrayBackend::Activation reason);
    void DoOnAnimate();

private:
    void Refresh();
    void SetDefaultIcon();
    void UpdateAnimationTimer();
    void ClickTimerTimer();

    std::unique_ptr<ITrayBackend> m_backend;
    QString m_hint;
    QIcon m_icon;
    QIcon m_current;
    QList<QIcon> m_icons;
    int m_iconIndex = 0;
    bool m_animate = false;
    QTimer m_animateTimer;
    QTimer m_clickTimer;
    bool m_dblClicked = false;
    QString m_balloonHint;
    QString m_balloonTitle;
    TBalloonFlags m_balloonFlags = TBalloonFlags::bfNone;
    int m_balloonTimeout = 10000;
    bool m_hideTask = false;
    bool m_visible = false;
    QPointer<QMenu> m_popupMenu;
};

// The tray hint: the title, then the download and upload captions with their
// first "D" and "U" spelled out.
QString TrayHintText(const QString &title, const QString &downCaption, const QString &upCaption);
