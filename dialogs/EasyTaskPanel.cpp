#include "EasyTaskPanel.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

TEasyTaskPanelForm::TEasyTaskPanelForm(QWidget *parent) : QWidget(parent) {}

void TEasyTaskPanelForm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Spontaneous shows come from the window system (a restore); the panel
    // refreshes when it is shown by its group.
    if (!e->spontaneous()) EasyTaskPanelFormShow();
}

TEasyTaskGroup::TEasyTaskGroup(const QString &caption, int index, TEasyTaskPanelBand *band)
    : QWidget(nullptr), m_band(band), m_index(index)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 4);
    m_layout->setSpacing(0);
    m_header = new QToolButton(this);
    m_header->setText(caption);
    m_header->setCheckable(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setArrowType(Qt::RightArrow);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_layout->addWidget(m_header);
    connect(m_header, &QToolButton::clicked, this, [this](bool down) {
        SetExpanded(down);
        m_band->GroupToggled(*this);
    });
}

QString TEasyTaskGroup::Caption() const
{
    return m_header->text();
}

void TEasyTaskGroup::SetExpanded(bool expanded)
{
    m_expanded = expanded;
    m_header->setChecked(expanded);
    m_header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (m_panel) m_panel->setVisible(expanded);
}

void TEasyTaskGroup::SetPanel(QWidget *panel)
{
    m_panel = panel;
    if (!panel) return;
    // The group's height, or more when the panel's controls need it.
    panel->setMinimumHeight(qMax(m_panelHeight, panel->minimumSizeHint().height()));
    m_layout->addWidget(panel);
    panel->setVisible(m_expanded);
}

TEasyTaskPanelBand::TEasyTaskPanelBand(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ETPBOptions"));
    setWidgetResizable(true);
    setAcceptDrops(true);
    m_content = new QWidget(this);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(8, 8, 8, 8);
    m_layout->addStretch(1);
    setWidget(m_content);
}

void TEasyTaskPanelBand::AddGroups(const QStringList &captions)
{
    m_content->setUpdatesEnabled(false);
    for (const QString &caption : captions) {
        auto *group = new TEasyTaskGroup(caption, int(m_groups.size()), this);
        group->setParent(m_content);
        group->setObjectName(QStringLiteral("Group%1").arg(m_groups.size()));
        m_layout->insertWidget(m_layout->count() - 1, group);
        group->show(); // at once, not when the layout gets round to it
        m_groups.emplace_back(group);
        PanelFactory factory = OnGetTaskPanel ? OnGetTaskPanel(*group) : PanelFactory();
        QWidget *panel = factory ? factory(group) : nullptr;
        if (!panel) {
            // A group without a panel of its own keeps its place and height.
            panel = new QWidget(group);
            panel->setObjectName(QStringLiteral("EmptyPanel"));
            panel->setMinimumHeight(group->PanelHeight());
        }
        group->SetPanel(panel);
        group->SetExpanded(group->Expanded());
    }
    m_content->setUpdatesEnabled(true);
}

void TEasyTaskPanelBand::Clear()
{
    for (const QPointer<TEasyTaskGroup> &group : m_groups) {
        if (!group) continue;
        group->hide();
        m_layout->removeWidget(group);
        group->deleteLater();
    }
    m_groups.clear();
}

TEasyTaskGroup *TEasyTaskPanelBand::Group(int index) const
{
    return index >= 0 && index < int(m_groups.size()) ? m_groups[size_t(index)].data() : nullptr;
}

void TEasyTaskPanelBand::GroupToggled(TEasyTaskGroup &group)
{
    if (!group.Expanded() && OnGroupCollapse) OnGroupCollapse(group);
}

void TEasyTaskPanelBand::dragEnterEvent(QDragEnterEvent *e)
{
    if (OnDragOver && OnDragOver())
        e->acceptProposedAction();
    else
        e->ignore();
}

void TEasyTaskPanelBand::dragMoveEvent(QDragMoveEvent *e)
{
    if (OnDragOver && OnDragOver())
        e->acceptProposedAction();
    else
        e->ignore();
}
