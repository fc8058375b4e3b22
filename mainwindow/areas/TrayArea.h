#pragma once
// The notification-area icon, its menu, balloons and sounds, and the speed
// captions its hint shows.
#include "MyTrayIconUnit.h"
#include "WindowArea.h"

#include <QIcon>
#include <memory>

class QAction;
class QMenu;

class TTrayArea : public TWindowArea
{
    Q_OBJECT

public:
    explicit TTrayArea(TWindowContext &context);
    ~TTrayArea() override;

    // The menu with "Open/Hide" and "Exit"; other areas add their entries
    // before PopExit.
    void BuildMenu();
    // The icon itself, once the window has its title and icon.
    void CreateIcon();
    // Clicks end here during the exit; the hint says the program is going.
    void Detach();

    static QIcon ApplicationIcon();
    TMyTrayIcon &Icon() { return *m_icon; }
    bool Available() const { return m_icon && m_icon->Available(); }
    QMenu *PopTray() const { return m_popTray; }
    QAction *PopExit() const { return m_popExit; }

    void ShowTrayBalloon(const QString &title, const QString &text, TBalloonFlags iconKind, bool show);
    void PlayResourceSound(const QString &name);
    void MyTrayIconClick();
    void MyTrayIconMouseMove();
    void MyTrayIconBalloonClick();
    // The session-status reply keeps these current; they feed the tray hint.
    void SetSpeedCaptions(const QString &down, const QString &up);
    QString DownSpeedCaption() const { return m_downSpeedCaption; }
    QString UpSpeedCaption() const { return m_upSpeedCaption; }

signals:
    void openHideClicked();
    void exitClicked();

private:
    std::unique_ptr<TMyTrayIcon> m_icon;
    QMenu *m_popTray = nullptr;
    QAction *m_popOpenHide = nullptr;
    QAction *m_popExit = nullptr;
    QString m_downSpeedCaption = QStringLiteral("D: 0.00 KB/s");
    QString m_upSpeedCaption = QStringLiteral("U: 0.00 KB/s");
};
