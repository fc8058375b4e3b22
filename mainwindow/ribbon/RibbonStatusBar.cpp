#include "RibbonStatusBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <numeric>

namespace {
// The frame the platform's status bar keeps for its borders and size grip.
constexpr int FrameAllowance = 16;
} // namespace

TRibbonStatusBar::TRibbonStatusBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("dxRibbonStatusBar"));
    setAttribute(Qt::WA_StyledBackground);
    setMouseTracking(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("StatusHint"));
    // Download file names and errors from the network show up here.
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setMinimumWidth(0);
    m_hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_hint);
    m_panels.append(m_hint);
    const char *const names[] = {"Online Users", "Download Speed", "Upload Speed"};
    const int widths[] = {OnlineUsersWidth, SpeedPanelWidth, SpeedPanelWidth};
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QWidget(this);
        panel->setObjectName(QLatin1String(names[i]));
        panel->setAccessibleName(QLatin1String(names[i]));
        panel->setFixedWidth(widths[i]);
        auto *inner = new QHBoxLayout(panel);
        inner->setContentsMargins(2, 0, 2, 0);
        row->addWidget(panel);
        m_panels.append(panel);
    }
    row->addStretch(1);
    // A font wider than the design's cuts the user count short otherwise.
    m_panels.at(1)->installEventFilter(this);
}

bool TRibbonStatusBar::FitOnlineUsersPanel()
{
    QWidget *panel = m_panels.at(1);
    if (!panel->layout()) return false;
    const int wanted = qMax(int(OnlineUsersWidth), panel->layout()->sizeHint().width());
    if (panel->minimumWidth() == wanted && panel->maximumWidth() == wanted) return false;
    panel->setFixedWidth(wanted);
    return true;
}

bool TRibbonStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    // Its content changed size (the count's text): the panel follows, and the
    // hint panel takes what is left.
    if (watched == m_panels.at(1) && event->type() == QEvent::LayoutRequest && FitOnlineUsersPanel())
        UpdateHintWidth();
    return QFrame::eventFilter(watched, event);
}

int TRibbonStatusBar::HintPanelWidth(int clientWidth, const QList<int> &fixedWidths)
{
    return clientWidth - std::accumulate(fixedWidths.begin(), fixedWidths.end(), 0) - FrameAllowance;
}

void TRibbonStatusBar::SetHint(const QString &text)
{
    m_hintText = text;
    ShowHint();
}

QString TRibbonStatusBar::Hint() const
{
    return m_hintText;
}

void TRibbonStatusBar::ShowHint()
{
    // A text longer than its panel ends in an ellipsis rather than being cut
    // under the next panel; the whole of it is in the panel's tip.
    const bool sized = m_hint->maximumWidth() < QWIDGETSIZE_MAX;
    const int room = m_hint->maximumWidth() - 2 * m_hint->margin() - 4;
    const QString shown =
        sized ? m_hint->fontMetrics().elidedText(m_hintText, Qt::ElideRight, qMax(0, room)) : m_hintText;
    m_hint->setText(shown);
    m_hint->setToolTip(shown == m_hintText ? QString() : m_hintText);
}

QWidget *TRibbonStatusBar::Panel(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels.at(index) : nullptr;
}

int TRibbonStatusBar::PanelWidth(int index) const
{
    const QWidget *p = Panel(index);
    return p ? p->width() : 0;
}

void TRibbonStatusBar::UpdateHintWidth()
{
    FitOnlineUsersPanel();
    QList<int> fixed;
    for (int i = 1; i < m_panels.size(); ++i)
        if (!m_panels.at(i)->isHidden()) fixed.append(m_panels.at(i)->minimumWidth());
    m_hint->setFixedWidth(qMax(0, HintPanelWidth(contentsRect().width(), fixed)));
    ShowHint();
}

void TRibbonStatusBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    UpdateHintWidth();
}

void TRibbonStatusBar::mouseMoveEvent(QMouseEvent *event)
{
    UpdateHintWidth();
    QFrame::mouseMoveEvent(event);
}
