#pragma once
// The options page: the panel PanelOptions, which the main window shows in
// place of its client area, holding the band ETPBOptions with one group per
// preference panel. Every opening adds the groups afresh, so each opening
// gets fresh panels.
#include "EasyTaskPanel.h"

#include <array>

class IOptionsHost;

struct TOptionsGroup
{
    const char *caption;
    const char *panelClass; // the panel class the group hosts
    int height;
    bool expanded;
};

class TOptionsPage : public QWidget
{
    Q_OBJECT

public:
    // Creates a group's panel for the host, parented to parent.
    using PanelFactory = std::function<QWidget *(IOptionsHost &host, QWidget *parent)>;

    static constexpr int GroupCount = 5;
    static const std::array<TOptionsGroup, GroupCount> Groups;

    explicit TOptionsPage(IOptionsHost &host, QWidget *parent = nullptr);

    TEasyTaskPanelBand *ETPBOptions() const { return m_band; }
    // Empties the band and, with open, adds the groups with fresh panels.
    void SetOpen(bool open);
    bool IsOpen() const { return m_band->GroupCount() > 0; }

    // The panel a group hosts; groups without a factory stay empty.
    void SetPanelFactory(int index, PanelFactory factory);
    // The panel of a group, or null (empty group, no such group).
    QWidget *Panel(int index) const;

    // The band's handlers.
    TEasyTaskPanelBand::PanelFactory ETPBOptionsGetTaskPanel(TEasyTaskGroup &group);
    void ETPBOptionsGroupCollapse(TEasyTaskGroup &group);
    static bool ETPBOptionsDragOver() { return true; }

private:
    IOptionsHost &m_host;
    TEasyTaskPanelBand *m_band;
    std::array<PanelFactory, GroupCount> m_factories;
};
