#include "TrayArea.h"

#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "SoundPlayer.h"
#include "WindowContext.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

TTrayArea::TTrayArea(TWindowContext &context) : TWindowArea(context) {}

TTrayArea::~TTrayArea() = default;

void TTrayArea::BuildMenu()
{
    m_popTray = new QMenu(&m_context.Window());
    m_popOpenHide = m_popTray->addAction(QStringLiteral("Open/Hide"), this, &TTrayArea::openHideClicked);
    m_popOpenHide->setObjectName(QStringLiteral("popOpenHide"));
    m_popTray->addSeparator();
    m_popExit = m_popTray->addAction(QStringLiteral("E&xit"), this, &TTrayArea::exitClicked);
    m_popExit->setObjectName(QStringLiteral("popExit"));
}

void TTrayArea::CreateIcon()
{
    const TMainFormServices &services = m_context.Services();
    auto backend = services.makeTray ? services.makeTray() : std::make_unique<TQtTrayBackend>();
    m_icon = std::make_unique<TMyTrayIcon>(std::move(backend));
    m_icon->SetPopupMenu(m_popTray);
    m_icon->OnClick = [this] { emit openHideClicked(); };
    m_icon->OnDblClick = [this] { MyTrayIconClick(); };
    m_icon->OnBalloonClick = [this] { MyTrayIconBalloonClick(); };
    m_icon->SetHint(m_context.Title());
    m_icon->SetIcon(m_context.Window().windowIcon());
    if (!m_icon->Available()) return; // "to tray" minimises instead
    try {
        m_icon->SetVisible(true);
    } catch (const std::exception &e) {
        ErrorLog().Log("[FormCreate] %s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
    }
}

void TTrayArea::Detach()
{
    m_icon->OnClick = nullptr;
    m_icon->OnDblClick = nullptr;
    m_icon->SetPopupMenu(nullptr);
    m_icon->SetHideTask(true);
    m_icon->SetHint(QStringLiteral("Terminating. Please wait..."));
}

QIcon TTrayArea::ApplicationIcon()
{
    // The program's own scalable picture; the drawn one only where SVG cannot be read.
    const QString file = QStringLiteral(":/icons/brambleworth.svg");
    if (QFile::exists(file))
        if (const QIcon scalable(file); !scalable.pixmap(32, 32).isNull()) return scalable;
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

void TTrayArea::ShowTrayBalloon(const QString &title, const QString &text, TBalloonFlags iconKind, bool show)
{
    if (!show) return;
    m_icon->SetBalloonTitle(title);
    m_icon->SetBalloonHint(text);
    m_icon->SetBalloonFlags(iconKind);
    m_icon->ShowBalloonHint();
}

void TTrayArea::PlayResourceSound(const QString &name)
{
    if (m_context.Services().sound)
        m_context.Services().sound->Play(QStringLiteral(":/sounds/") + name.toLower() +
                                         QStringLiteral(".wav"));
}

void TTrayArea::MyTrayIconClick()
{
    if (m_popTray) m_popTray->popup(QCursor::pos());
}

void TTrayArea::MyTrayIconMouseMove()
{
    m_icon->SetHint(TrayHintText(m_context.Title(), m_downSpeedCaption, m_upSpeedCaption));
}

void TTrayArea::SetSpeedCaptions(const QString &down, const QString &up)
{
    m_downSpeedCaption = down;
    m_upSpeedCaption = up;
    if (QAction *a = m_context.Action(QStringLiteral("dxBarProgressItemDownSpeed"))) a->setText(down);
    if (QAction *a = m_context.Action(QStringLiteral("dxBarProgressItemUpSpeed"))) a->setText(up);
    // Qt has no tray hover event, so the hint follows the captions instead.
    if (!Global().GetTerminating()) MyTrayIconMouseMove();
}

void TTrayArea::MyTrayIconBalloonClick()
{
    m_icon->SetAnimate(false);
    m_icon->SetBalloonHint(QString());
    m_icon->SetBalloonTitle(QString());
    m_icon->SetBalloonFlags(TBalloonFlags::bfNone);
    m_icon->ShowBalloonHint();
}
