#pragma once
// The navigation bar: collapsible groups of links on the left of the main
// window. Each group keeps at most one selected link; a click on a link
// selects it and announces it, and the owner decides whether it stays
// selected. Image indexes are kept per link and group until the artwork
// exists. Links are found by caption through an index per group, so a group
// with thousands of links stays cheap to query.
#include <QHash>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVariant>
#include <vector>

class TNavigationBar : public QTreeWidget
{
    Q_OBJECT
public:
    enum Role
    {
        ImageRole = Qt::UserRole + 1, // int, -1 none
        LinkDataRole,
        HintRole,
        SelectedRole, // bool: the group's selected link
        ShadedRole,   // bool: a group header drawn on a shaded band
    };

    explicit TNavigationBar(QWidget *parent = nullptr);

    // Returns the new group's index.
    int AddGroup(const QString &name, const QString &caption);
    int GroupCount() const { return topLevelItemCount(); }
    QString GroupName(int group) const;
    QString GroupCaption(int group) const;
    void SetGroupCaption(int group, const QString &caption);
    QString GroupHint(int group) const;
    void SetGroupHint(int group, const QString &hint);
    int GroupImage(int group) const;
    void SetGroupImage(int group, int image);
    bool GroupExpanded(int group) const;
    void SetGroupExpanded(int group, bool expanded);
    bool GroupExpandable(int group) const;
    // A group that cannot be expanded shows no expand sign and stays closed.
    void SetGroupExpandable(int group, bool expandable);

    // Returns the new link's index.
    int AddLink(int group, const QString &caption, int image, const QVariant &data = {});
    void RemoveLink(int group, int link);
    void ClearLinks(int group);
    int LinkCount(int group) const;
    QString LinkCaption(int group, int link) const;
    void SetLinkCaption(int group, int link, const QString &caption);
    int LinkImage(int group, int link) const;
    void SetLinkImage(int group, int link, int image);
    QVariant LinkData(int group, int link) const;
    QStringList LinkCaptions(int group) const;
    bool HasLink(int group, const QString &caption) const;
    // The first link with that caption (and data, when given), -1 for none.
    int FindLink(int group, const QString &caption, const QVariant &data = {}) const;

    int SelectedLink(int group) const;
    // -1 clears the group's selection.
    void SelectLink(int group, int link);
    // As a click of the user: selects the link, then announces it.
    void ClickLink(int group, int link);

signals:
    void linkClicked(int group, int link);
    void groupHeaderClicked(int group);
    void contextMenuRequested(const QPoint &globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct GroupState
    {
        QHash<QString, int> captions; // caption -> number of links with it
        QTreeWidgetItem *selected = nullptr;
        bool expandable = true;
    };
    QTreeWidgetItem *GroupItem(int group) const;
    QTreeWidgetItem *LinkItem(int group, int link) const;
    void Forget(int group, QTreeWidgetItem *link);
    void MarkSelected(QTreeWidgetItem *link, bool selected);
    void ItemClicked(QTreeWidgetItem *item);

    std::vector<GroupState> m_groups;
};

// Paints the first group's header as a two-part gradient button, as the
// add-on's entry stands out from the other groups.
class TNavBarHeaderDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The first group's header band: a gradient from top to bottom and the
    // text over it, from the palette in force when it is drawn.
    struct HeaderColours
    {
        QColor top;
        QColor bottom;
        QColor text;
    };
    static HeaderColours FirstHeaderColours(const QPalette &palette);

protected:
    // Pictures, the selected link and shaded headers, always in the current
    // palette (a colour-scheme change repaints them right).
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
