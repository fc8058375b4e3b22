#pragma once
// Task panels: a scrolling band of collapsible groups, each hosting one panel
// form. The band asks its owner which panel a group gets when the group is
// added, creates that panel at once (hidden) and shows it while the group is
// expanded.
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <vector>

class QToolButton;
class QVBoxLayout;

// The base of every panel form. OnShow refreshes the controls from the
// settings each time the panel becomes visible.
class TEasyTaskPanelForm : public QWidget
{
    Q_OBJECT

public:
    explicit TEasyTaskPanelForm(QWidget *parent = nullptr);
    // The language index of the window that opened it.
    int Tag = 0;

protected:
    void showEvent(QShowEvent *e) override;
    virtual void EasyTaskPanelFormShow() {}
};

class TEasyTaskPanelBand;

// One group of the band: a header button and the panel below it.
class TEasyTaskGroup : public QWidget
{
    Q_OBJECT

public:
    TEasyTaskGroup(const QString &caption, int index, TEasyTaskPanelBand *band);

    QString Caption() const;
    int Index() const { return m_index; }
    bool Expanded() const { return m_expanded; }
    void SetExpanded(bool expanded);
    // The height the panel asks for; the panel may still grow to fit.
    int PanelHeight() const { return m_panelHeight; }
    void SetPanelHeight(int height) { m_panelHeight = height; }
    QWidget *Panel() const { return m_panel; }
    void SetPanel(QWidget *panel);
    QToolButton *Header() const { return m_header; }

private:
    TEasyTaskPanelBand *m_band;
    QToolButton *m_header;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_panel;
    int m_index;
    int m_panelHeight = 0;
    bool m_expanded = false;
};

class TEasyTaskPanelBand : public QScrollArea
{
    Q_OBJECT

public:
    // Creates a group's panel form, parented to parent.
    using PanelFactory = std::function<QWidget *(QWidget *parent)>;
    // Asked for every group as it is added: sets the group's height and
    // expanded state and answers the factory of its panel (none: the group
    // stays empty).
    using GetTaskPanelEvent = std::function<PanelFactory(TEasyTaskGroup &group)>;
    using GroupEvent = std::function<void(TEasyTaskGroup &group)>;

    explicit TEasyTaskPanelBand(QWidget *parent = nullptr);

    GetTaskPanelEvent OnGetTaskPanel;
    GroupEvent OnGroupCollapse;
    // Answers whether something dragged over the band is accepted.
    std::function<bool()> OnDragOver;

    // Adds the groups in order, creating each one's panel.
    void AddGroups(const QStringList &captions);
    // Removes every group; their panels are freed once control returns to the
    // event loop, so a panel may empty the band from its own handler.
    void Clear();
    int GroupCount() const { return int(m_groups.size()); }
    TEasyTaskGroup *Group(int index) const;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;

private:
    friend class TEasyTaskGroup;
    void GroupToggled(TEasyTaskGroup &group);

    QWidget *m_content;
    QVBoxLayout *m_layout;
    std::vector<QPointer<TEasyTaskGroup>> m_groups;
};
