#include "InfoTips.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QToolTip>

TInfoTips::TInfoTips(QAction *showInfoTips, QObject *parent) : QObject(parent), m_option(showInfoTips)
{
    m_hide.setSingleShot(true);
    m_hide.setInterval(HintHidePause);
    connect(&m_hide, &QTimer::timeout, this, [] { QToolTip::hideText(); });
    if (m_option)
        connect(m_option, &QAction::toggled, this, [](bool on) {
            if (!on) QToolTip::hideText();
        });
    qApp->installEventFilter(this);
}

TInfoTips::~TInfoTips()
{
    if (qApp) qApp->removeEventFilter(this);
}

bool TInfoTips::Enabled() const
{
    return !m_option || m_option->isChecked();
}

void TInfoTips::SetHintFont(const QFont &font)
{
    m_font = font;
    QToolTip::setFont(font);
}

bool TInfoTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    if (!Enabled()) {
        // Taken here, so no widget on the way up shows one either.
        QToolTip::hideText();
        event->accept();
        return true;
    }
    if (m_font && QToolTip::font() != *m_font) QToolTip::setFont(*m_font);
    // Each tip the pointer asks for starts the pause anew; Qt's own would keep
    // a long one up for half a minute.
    m_hide.start();
    return false;
}
