// The main window's notification-area icon, balloons and sounds.
#include "MainForm.h"

#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "SoundPlayer.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

void TBrambleworthForm::CreateTrayIcon()
{
    auto backend =
        m_context.Services().makeTray ? m_context.Services().makeTray() : std::make_unique<TQtTrayBackend>();
    m_tray = std::make_unique<TMyTrayIcon>(std::move(backend));
    m_tray->SetPopupMenu(m_popTray);
    m_tray->OnClick = [this] { popOpenHideClick(); };
    m_tray->OnDblClick = [this] { MyTrayIconClick(); };
    m_tray->OnBalloonClick = [this] { MyTrayIconBalloonClick(); };
    m_tray->SetHint(m_context.Title());
    m_tray->SetIcon(windowIcon());
    if (!m_tray->Available()) return; // "to tray" minimises instead
    try {
        m_tray->SetVisible(true);
    } catch (const std::exception &e) {
        ErrorLog().Log("[FormCreate] %s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
    }
}

QIcon TBrambleworthForm::ApplicationIcon()
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x6B, 0x2D, 0x5C));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
        p.setBrush(QColor(0x9C, 0xC5, 0x3B));
        p.drawEllipse(QRectF(size * 0.55, size * 0.1, size * 0.3, size * 0.3));
        p.setPen(Qt::white);
        QFont f;
        f.setBold(true);
        f.setPixelSize(int(size * 0.6));
        p.setFont(f);
        p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("B"));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void TBrambleworthForm::ShowTrayBalloon(const QString &title, const QString &text, TBalloonFlags iconKind,
                                        bool show)
{
    if (!show) return;
    m_tray->SetBalloonTitle(title);
    m_tray->SetBalloonHint(text);
    m_tray->SetBalloonFlags(iconKind);
    m_tray->ShowBalloonHint();
}

void TBrambleworthForm::PlayResourceSound(const QString &name)
{
    if (m_context.Services().sound)
        m_context.Services().sound->Play(QStringLiteral(":/sounds/") + name.toLower() +
                                         QStringLiteral(".wav"));
}

void TBrambleworthForm::MyTrayIconClick()
{
    if (m_popTray) m_popTray->popup(QCursor::pos());
}

void TBrambleworthForm::MyTrayIconMouseMove()
{
    m_tray->SetHint(TrayHintText(m_context.Title(), m_downSpeedCaption, m_upSpeedCaption));
}

void TBrambleworthForm::SetSpeedCaptions(const QString &down, const QString &up)
{
    m_downSpeedCaption = down;
    m_upSpeedCaption = up;
    if (QAction *a = Action(QStringLiteral("dxBarProgressItemDownSpeed"))) a->setText(down);
    if (QAction *a = Action(QStringLiteral("dxBarProgressItemUpSpeed"))) a->setText(up);
    // Qt has no tray hover event, so the hint follows the captions instead.
    if (!Global().GetTerminating()) MyTrayIconMouseMove();
}

void TBrambleworthForm::MyTrayIconBalloonClick()
{
    m_tray->SetAnimate(false);
    m_tray->SetBalloonHint(QString());
    m_tray->SetBalloonTitle(QString());
    m_tray->SetBalloonFlags(TBalloonFlags::bfNone);
    m_tray->ShowBalloonHint();
}
