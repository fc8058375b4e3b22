#include "OptionsPage.h"

#include "BWFPGeneralUnit.h"
#include "BWFPTorrentsUnit.h"

#include <QScrollBar>
#include <QVBoxLayout>

const std::array<TOptionsGroup, TOptionsPage::GroupCount> TOptionsPage::Groups = {{
    {"General Settings", "TEasyTaskPanelForm1", 344, true},
    {"Network Settings", "TEasyTaskPanelForm2", 894, false},
    {"Torrent Settings", "TEasyTaskPanelForm3", 288, false},
    {"Session Settings", "TEasyTaskPanelForm4", 1032, false},
    {"Browser Settings", "TEasyTaskPanelForm5", 400, false},
}};

TOptionsPage::TOptionsPage(IOptionsHost &host, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("PanelOptions"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_band = new TEasyTaskPanelBand(this);
    layout->addWidget(m_band);
    m_band->OnGetTaskPanel = [this](TEasyTaskGroup &group) { return ETPBOptionsGetTaskPanel(group); };
    m_band->OnGroupCollapse = [this](TEasyTaskGroup &group) { ETPBOptionsGroupCollapse(group); };
    m_band->OnDragOver = &TOptionsPage::ETPBOptionsDragOver;

    // The panels built so far; the network, session and browser groups get
    // theirs through SetPanelFactory.
    m_factories[0] = [](IOptionsHost &h, QWidget *p) { return new TEasyTaskPanelForm1(h, p); };
    m_factories[2] = [](IOptionsHost &h, QWidget *p) { return new TEasyTaskPanelForm3(h, p); };
}

void TOptionsPage::SetPanelFactory(int index, PanelFactory factory)
{
    if (index >= 0 && index < GroupCount) m_factories[size_t(index)] = std::move(factory);
}

void TOptionsPage::SetOpen(bool open)
{
    m_band->Clear();
    if (!open) return;
    QStringList captions;
    for (const TOptionsGroup &g : Groups)
        captions << QString::fromLatin1(g.caption);
    m_band->AddGroups(captions);
}

QWidget *TOptionsPage::Panel(int index) const
{
    const TEasyTaskGroup *group = m_band->Group(index);
    QWidget *panel = group ? group->Panel() : nullptr;
    return panel && panel->objectName() != QLatin1String("EmptyPanel") ? panel : nullptr;
}

TEasyTaskPanelBand::PanelFactory TOptionsPage::ETPBOptionsGetTaskPanel(TEasyTaskGroup &group)
{
    const int index = group.Index();
    if (index < 0 || index >= GroupCount) return {};
    const TOptionsGroup &g = Groups[size_t(index)];
    group.SetPanelHeight(g.height);
    group.SetExpanded(g.expanded);
    const PanelFactory &factory = m_factories[size_t(index)];
    if (!factory) return {};
    return [this, factory](QWidget *parent) {
        QWidget *panel = factory(m_host, parent);
        panel->hide(); // shown by its group while expanded
        return panel;
    };
}

void TOptionsPage::ETPBOptionsGroupCollapse(TEasyTaskGroup &)
{
    m_band->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
}
