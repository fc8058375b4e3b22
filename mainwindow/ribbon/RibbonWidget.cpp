/*
 * Builds the ribbon as an optional quick access row, a tab row with the application and help
 * buttons, and a fixed-height stack with one page per tab. Groups are kept per tab in m_tabGroups,
 * sorted by their rank in GroupOrder. They enter a page's layout only when ShowTab rebuilds that
 * page, and a tab with no groups is hidden. The frame's own commands (minimize, colour scheme,
 * ribbon form, quick access options) are checkable actions made in the constructor and placed in
 * Settings groups. Minimizing hides the stack and moves the search bar into the quick access row;
 * restoring moves it back into its group.
 */
#include "RibbonWidget.h"

#include "RibbonSchemes.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidgetAction>
#include <array>

namespace {

// Tab i of the bar and page i of the stack both take position i here, so this order is the order
// of the tab indices.
const std::array<const char *, TRibbonWidget::TabCount> TabCaptions = {"Home",    "Internet", "Torrents",
                                                                       "Session", "Settings", "Help"};

// Each tab's groups in their order, so a group added later (by a feature that
// lands after the others) still takes its place.
const std::array<QStringList, TRibbonWidget::TabCount> &GroupOrder()
{
    // Captions are matched exactly, after AddGroup has collapsed any doubled '&'. A caption
    // missing from its tab's list ranks after all listed ones.
    static const std::array<QStringList, TRibbonWidget::TabCount> order = {
        QStringList{"File", "Torrent", "Queue", "Session", "Search Torrents"},
        QStringList{"Feeds", "Internet", "Search Torrents"},
        QStringList{"File", "Torrent", "Queue", "Torrent Data", "Search Torrents"},
        QStringList{"Session", "Session Info", "Active Downloads, Active Seeds & Active Limit",
                    "Download / Upload Speeds"},
        QStringList{"Main Options", "Color Scheme", "Ribbon Options", "Quick Access Toolbar",
                    "Navigation Bar Options", "Refresh Rate"},
        QStringList{"Help", "Automatic Updates", "Search Torrents"},
    };
    return order;
}

int GroupRank(int tab, const QString &caption)
{
    const int rank = GroupOrder()[size_t(tab)].indexOf(caption);
    // An unlisted caption gets 1000, so it lands behind every listed group; two unlisted groups
    // keep the order they were added in.
    return rank < 0 ? 1000 : rank;
}

// Large buttons with their captions, and the group caption under them.
constexpr int GroupBandHeight = 102;

bool ValidTab(int tab)
{
    return tab >= 0 && tab < TRibbonWidget::TabCount;
}

QAction *MakeCheckable(QObject *parent, const QString &caption, const char *name, bool checked)
{
    auto *a = new QAction(caption, parent);
    a->setObjectName(QLatin1String(name));
    a->setCheckable(true);
    a->setChecked(checked);
    return a;
}

} // namespace

// A large button's caption on two lines when it has more than one word, so
// the ribbon keeps whole captions under the pictures.
class TRibbonLargeButton : public QToolButton
{
public:
    using QToolButton::QToolButton;
    // Example: "Add Torrent File" has 16 characters, so its middle is 8. Its spaces sit at 3 and
    // 11, 5 and 3 away from the middle, so the break goes at 11: "Add Torrent" over "File". On a
    // tie the earlier space wins, because the test is strict.
    static QString TwoLines(const QString &caption)
    {
        const QString text = caption.simplified();
        // Short ones too ("Move Up"): a narrow button leaves the tab room for
        // all its groups at the window's design width.
        if (!text.contains(' ')) return text;
        // The space nearest the middle.
        int best = -1;
        for (int i = 0; i < text.size(); ++i)
            if (text.at(i) == ' ' && (best < 0 || qAbs(i - text.size() / 2) < qAbs(best - text.size() / 2)))
                best = i;
        return text.left(best) + '\n' + text.mid(best + 1);
    }
    void ShowCaption()
    {
        // iconText falls back to the action's text when no icon text of its own is set.
        if (const QAction *a = defaultAction()) setText(TwoLines(a->iconText()));
    }

protected:
    void actionEvent(QActionEvent *event) override
    {
        QToolButton::actionEvent(event);
        // The base handler refreshes the button from its changed default action, which puts back a
        // one-line text; the caption is redone after it, so a renamed action keeps two lines.
        if (event->type() == QEvent::ActionChanged && event->action() == defaultAction()) ShowCaption();
    }
};

void TRibbonTabBar::wheelEvent(QWheelEvent *event)
{
    // Handled, so neither the bar nor a parent turns the wheel into a tab switch.
    event->accept();
}

TRibbonGroup::TRibbonGroup(const QString &caption, QWidget *parent) : QFrame(parent), m_caption(caption)
{
    setObjectName(QStringLiteral("RibbonGroup"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 6, 2);
    column->setSpacing(2);
    m_row = new QHBoxLayout;
    m_row->setSpacing(2);
    // Stretch 1 gives the control row all spare height, so the caption label stays at the group's
    // foot.
    column->addLayout(m_row, 1);
    auto *label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("RibbonGroupCaption"));
    column->addWidget(label);
}

QToolButton *TRibbonGroup::AddAction(QAction *action)
{
    // A control that is not a button (a slider, an editor) comes as a widget
    // action and takes its place as it is.
    if (auto *widgetAction = qobject_cast<QWidgetAction *>(action)) {
        // A null widget is simply not added. In both cases no button is returned.
        if (QWidget *w = widgetAction->requestWidget(this)) AddWidget(w);
        return nullptr;
    }
    auto *button = new TRibbonLargeButton(this);
    button->setDefaultAction(action);
    button->ShowCaption();
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setIconSize(QSize(32, 32));
    // InstantPopup makes the whole button open the action's menu.
    if (action->menu()) button->setPopupMode(QToolButton::InstantPopup);
    m_row->addWidget(button);
    // ButtonFor searches only this list, so widget actions are never found there.
    m_buttons.append(button);
    return button;
}

void TRibbonGroup::AddActions(const QList<QAction *> &actions)
{
    for (QAction *a : actions)
        AddAction(a);
}

void TRibbonGroup::AddWidget(QWidget *widget)
{
    // This is also the way back for the search bar from the quick access row. Reparenting hides a
    // widget, hence the show after it.
    if (widget->parentWidget() != this) widget->setParent(this);
    m_row->addWidget(widget);
    widget->show();
}

QToolButton *TRibbonGroup::ButtonFor(const QAction *action) const
{
    // A linear search; it returns null for a widget action or for an action from another group.
    for (QToolButton *b : m_buttons)
        if (b->defaultAction() == action) return b;
    return nullptr;
}

TRibbonWidget::Panel TRibbonWidget::PanelForTab(int tab)
{
    switch (tab) {
    case TabHome:
    case TabTorrents:
    case TabSession:
    case TabHelp:
        // These four tabs share the torrents panel.
        return Panel::Torrents;
    case TabInternet:
        return Panel::Browser;
    default:
        // Settings and any out-of-range index give None, and Click then raises nothing.
        return Panel::None;
    }
}

const QList<int> &TRibbonWidget::SearchBarTabs()
{
    // These are the tabs that carry the one "Search Torrents" group.
    static const QList<int> tabs = {TabHome, TabInternet, TabTorrents, TabHelp};
    return tabs;
}

TRibbonWidget::TRibbonWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Ribbon"));
    setAttribute(Qt::WA_StyledBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_qatRow = new QWidget(this);
    m_qatRow->setObjectName(QStringLiteral("QAT"));
    m_qatRowLayout = new QHBoxLayout(m_qatRow);
    m_qatRowLayout->setContentsMargins(2, 0, 2, 0);
    m_qat = new QToolBar(QStringLiteral("QAT"), m_qatRow);
    m_qat->setObjectName(QStringLiteral("QuickAccessToolbar"));
    m_qat->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_qat->setIconSize(QSize(16, 16));
    m_qatRowLayout->addWidget(m_qat);
    // The stretch keeps the toolbar at the left; a merged search bar is inserted at index 1,
    // between the two.
    m_qatRowLayout->addStretch(1);

    m_appButton = new QToolButton(this);
    m_appButton->setObjectName(QStringLiteral("ApplicationButton"));
    m_appButton->setText(QStringLiteral("Brambleworth"));
    m_appButton->setPopupMode(QToolButton::InstantPopup);
    m_appButton->setAutoRaise(true);
    m_appMenu = new QMenu(m_appButton);
    m_appButton->setMenu(m_appMenu);

    // The menu is one panel: items left, the recent pane right, buttons below.
    auto *panel = new QWidget(m_appMenu);
    auto *grid = new QGridLayout(panel);
    m_appItems = new QWidget(panel);
    auto *items = new QVBoxLayout(m_appItems);
    items->setContentsMargins(0, 0, 0, 0);
    // The trailing stretch keeps the menu items at the top; SetApplicationMenu inserts new items
    // before it.
    items->addStretch(1);
    grid->addWidget(m_appItems, 0, 0);
    auto *pane = new QWidget(panel);
    auto *paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QLabel(QStringLiteral("Recent Torrents"), pane);
    header->setStyleSheet(QStringLiteral("font-weight: bold"));
    paneLayout->addWidget(header);
    m_recentList = new QListWidget(pane);
    m_recentList->setObjectName(QStringLiteral("RecentTorrents"));
    m_recentList->setMinimumWidth(240);
    paneLayout->addWidget(m_recentList);
    grid->addWidget(pane, 0, 1);
    m_appFooter = new QWidget(panel);
    auto *footer = new QHBoxLayout(m_appFooter);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->addStretch(1);
    // The footer spans both columns of row 1, under the items and the recent pane alike.
    grid->addWidget(m_appFooter, 1, 0, 1, 2);
    auto *panelAction = new QWidgetAction(m_appMenu);
    panelAction->setDefaultWidget(panel);
    // The whole panel is the menu's only entry.
    m_appMenu->addAction(panelAction);
    // A click adds the item; so does Enter or a double click. Where the style
    // activates items on a single click, one click brings both signals: the
    // second of the same click is dropped.
    connect(m_recentList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (!m_recentList->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr,
                                              m_recentList))
            RecentItemActivated(m_recentList->row(item));
    });
    // Both handlers map the clicked item to its row, which indexes m_recent because
    // SetRecentTorrents adds items in that list's order.
    connect(m_recentList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { RecentItemActivated(m_recentList->row(item)); });

    auto *tabRowWidget = new QWidget(this);
    m_tabRow = new QHBoxLayout(tabRowWidget);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(4);
    m_tabBar = new TRibbonTabBar(tabRowWidget);
    m_tabBar->setObjectName(QStringLiteral("RibbonTabs"));
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    m_tabRow->addWidget(m_appButton);
    m_tabRow->addWidget(m_tabBar);
    m_tabRow->addStretch(1);
    // Widgets from AddTabRowWidget go after the stretch, so they sit at the right, just before the
    // help button.
    m_tabRowExtras = new QHBoxLayout;
    m_tabRowExtras->setContentsMargins(0, 0, 0, 0);
    m_tabRow->addLayout(m_tabRowExtras);
    m_helpButton = new QToolButton(tabRowWidget);
    m_helpButton->setObjectName(QStringLiteral("RibbonHelpButton"));
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setToolTip(QStringLiteral("Help Contents"));
    m_helpButton->setAutoRaise(true);
    m_tabRow->addWidget(m_helpButton);
    connect(m_helpButton, &QToolButton::clicked, this, &TRibbonWidget::helpButtonClicked);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("RibbonGroups"));
    m_stack->setFixedHeight(GroupBandHeight);
    // The window's width is the user's: a tab whose groups are wider (or
    // grow with their texts) is cut at the right instead of widening it.
    QSizePolicy groupsPolicy = m_stack->sizePolicy();
    groupsPolicy.setHorizontalPolicy(QSizePolicy::Ignored);
    m_stack->setSizePolicy(groupsPolicy);
    // Maximum vertically: the ribbon never takes more height than its size hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Each page starts with only a stretch, and ShowTab fills it later. m_tabGroups gets one empty
    // list per tab, so its index equals the tab index.
    for (int i = 0; i < TabCount; ++i) {
        m_tabBar->addTab(QLatin1String(TabCaptions[size_t(i)]));
        auto *page = new QWidget(m_stack);
        auto *row = new QHBoxLayout(page);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(0);
        row->addStretch(1);
        m_stack->addWidget(page);
        m_pages.append(page);
        m_tabGroups.append(QList<TRibbonGroup *>());
    }

    m_layout->addWidget(m_qatRow);
    m_layout->addWidget(tabRowWidget);
    m_layout->addWidget(m_stack);

    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int tab) {
        // The bar reports -1 when it has no current tab, and that value is dropped here.
        if (!ValidTab(tab)) return;
        // Only a change that reaches this lambda counts as chosen: UpdateTabVisibility blocks the
        // bar's signals while it picks a front tab.
        m_tabChosen = true;
        ShowTab(tab);
        emit currentTabChanged(tab);
    });
    connect(m_tabBar, &QTabBar::tabBarClicked, this, [this](int tab) {
        if (ValidTab(tab)) emit tabClicked(tab);
    });
    connect(m_tabBar, &QTabBar::tabBarDoubleClicked, this, [this](int tab) {
        // Triggering flips the action's check state, and its handler hides or shows the groups to
        // match.
        if (ValidTab(tab)) m_actMinimized->trigger();
    });

    // The frame commands add the Settings groups first; while no tab is chosen, this makes
    // Settings the front tab. The quick access row is then moved to the place m_qatPosition names.
    CreateFrameCommands();
    UpdateTabVisibility();
    PlaceQuickAccessBar();
}

TRibbonWidget::~TRibbonWidget() = default;

void TRibbonWidget::CreateFrameCommands()
{
    m_actMinimized = MakeCheckable(this, QStringLiteral("Minimize the Ribbon"), "actRibbonMinimized", false);
    connect(m_actMinimized, &QAction::triggered, this,
            [this](bool checked) { SetTabGroupsVisible(!checked); });

    m_schemeGroup = new QActionGroup(this);
    m_schemeGroup->setExclusive(true);
    const char *const captions[ColorSchemeCount] = {"&Blue", "B&lack", "&Silver"};
    const char *const names[ColorSchemeCount] = {"dxBarLargeButtonBlueScheme", "dxBarLargeButtonBlackScheme",
                                                 "dxBarLargeButtonSilverScheme"};
    for (int i = 0; i < ColorSchemeCount; ++i) {
        // Checking the default here applies nothing; a scheme is applied only through
        // ChooseColorScheme.
        QAction *a = MakeCheckable(this, QLatin1String(captions[i]), names[i], i == DefaultColorSchemeIndex);
        // The index stored here is what ColorSchemeIndex reads back.
        a->setData(i);
        m_schemeGroup->addAction(a);
        m_schemeActions.append(a);
        connect(a, &QAction::triggered, this, [this, i] { ChooseColorScheme(i); });
    }

    m_actRibbonForm = MakeCheckable(this, QStringLiteral("&Ribbon Form"), "dxBarLargeButtonRibbonForm", true);
    connect(m_actRibbonForm, &QAction::triggered, this, &TRibbonWidget::ribbonFormToggled);
    m_actAppButton =
        MakeCheckable(this, QStringLiteral("&Application Button"), "dxBarLargeButtonAppButton", true);
    connect(m_actAppButton, &QAction::triggered, this, [this](bool on) { m_appButton->setVisible(on); });

    m_actQatVisible = MakeCheckable(this, QStringLiteral("&Visible"), "dxBarLargeButtonQATVisible", true);
    connect(m_actQatVisible, &QAction::triggered, this, [this](bool on) { SetQuickAccessVisible(on); });
    // A new action group is exclusive by default, so Above and Below act as a radio pair.
    auto *qatPlace = new QActionGroup(this);
    m_actQatAbove =
        MakeCheckable(this, QStringLiteral("Ab&ove the Ribbon"), "dxBarLargeButtonQATAbove", true);
    m_actQatBelow =
        MakeCheckable(this, QStringLiteral("B&elow the Ribbon"), "dxBarLargeButtonQATBelow", false);
    qatPlace->addAction(m_actQatAbove);
    qatPlace->addAction(m_actQatBelow);
    connect(m_actQatAbove, &QAction::triggered, this, [this] { SetQuickAccessPosition(QatPosition::Above); });
    connect(m_actQatBelow, &QAction::triggered, this, [this] { SetQuickAccessPosition(QatPosition::Below); });

    AddGroup(TabSettings, QStringLiteral("Color Scheme"), m_schemeActions);
    AddGroup(TabSettings, QStringLiteral("Ribbon Options"), {m_actRibbonForm, m_actAppButton});
    AddGroup(TabSettings, QStringLiteral("Quick Access Toolbar"),
             {m_actQatVisible, m_actQatAbove, m_actQatBelow});
}

void TRibbonWidget::AddTabRowWidget(QWidget *widget)
{
    m_tabRowExtras->addWidget(widget);
    widget->show();
}

QTabBar *TRibbonWidget::TabBar() const
{
    return m_tabBar;
}

int TRibbonWidget::CurrentTab() const
{
    return m_tabBar->currentIndex();
}

void TRibbonWidget::SetCurrentTab(int tab)
{
    if (!ValidTab(tab)) return;
    m_tabChosen = true;
    // This marks the choice as the user's, so UpdateTabVisibility no longer moves the front tab.
    m_tabBar->setCurrentIndex(tab);
}

TRibbonGroup *TRibbonWidget::AddGroup(int tab, const QString &caption, const QList<QAction *> &actions)
{
    return AddGroup(QList<int>{tab}, caption, actions);
}

TRibbonGroup *TRibbonWidget::AddGroup(const QList<int> &tabs, const QString &caption,
                                      const QList<QAction *> &actions)
{
    // Captions may come with the doubled '&' of a menu text; a group caption
    // shows them plainly.
    QString shown = caption;
    shown.replace(QLatin1String("&&"), QLatin1String("&"));
    // One group object serves every tab in the list. Adding it to a page's layout reparents it
    // into that page, so it appears only on the tab ShowTab built last.
    auto *group = new TRibbonGroup(shown, this);
    group->AddActions(actions);
    // Kept hidden until ShowTab places it in a page; until then it would sit loose on the ribbon.
    group->hide();
    for (int tab : tabs) {
        if (!ValidTab(tab)) continue;
        QList<TRibbonGroup *> &list = m_tabGroups[tab];
        const int rank = GroupRank(tab, shown);
        qsizetype at = 0;
        // Using <= places a group after those of equal rank. Example: "Queue" (rank 2) on Home,
        // after "File" (0) and "Search Torrents" (4), goes in at position 1.
        while (at < list.size() && GroupRank(tab, list.at(at)->Caption()) <= rank)
            ++at;
        list.insert(at, group);
    }
    // This recomputes which tabs show and rebuilds the front page, so the new group appears at
    // once.
    UpdateTabVisibility();
    return group;
}

QList<TRibbonGroup *> TRibbonWidget::Groups(int tab) const
{
    // The list is returned as a copy; an invalid tab gives an empty one.
    return ValidTab(tab) ? m_tabGroups.at(tab) : QList<TRibbonGroup *>{};
}

TRibbonGroup *TRibbonWidget::Group(int tab, const QString &caption) const
{
    // The caption must match the one shown, with '&&' already collapsed to '&'.
    for (TRibbonGroup *g : Groups(tab))
        if (g->Caption() == caption) return g;
    return nullptr;
}

void TRibbonWidget::ShowTab(int tab)
{
    // The tab must be valid, because the page is looked up with at().
    auto *row = static_cast<QHBoxLayout *>(m_pages.at(tab)->layout());
    // Deleting layout items leaves their widgets alive: the groups stay owned by their parent and
    // are added again just below.
    while (QLayoutItem *item = row->takeAt(0))
        delete item;
    for (TRibbonGroup *g : m_tabGroups.at(tab)) {
        row->addWidget(g);
        g->show();
    }
    // The closing stretch packs the groups to the left.
    row->addStretch(1);
    m_stack->setCurrentIndex(tab);
}

void TRibbonWidget::UpdateTabVisibility()
{
    {
        // Showing and hiding tabs is no tab change of the user's.
        const QSignalBlocker block(m_tabBar);
        // A tab is shown only while it has at least one group.
        for (int i = 0; i < TabCount; ++i)
            m_tabBar->setTabVisible(i, !m_tabGroups.at(i).isEmpty());
        // Until a tab is chosen, the first one with groups is in front (Home
        // once the window has filled it).
        if (!m_tabChosen) {
            for (int i = 0; i < TabCount; ++i) {
                if (m_tabBar->isTabVisible(i)) {
                    m_tabBar->setCurrentIndex(i);
                    break;
                }
            }
        }
    }
    // CurrentTab can be -1. Because the signals were blocked, the currentChanged lambda never ran,
    // so the page is rebuilt here directly.
    if (ValidTab(CurrentTab())) ShowTab(CurrentTab());
}

void TRibbonWidget::SetSearchBar(QWidget *bar)
{
    // Only the first non-null bar is taken; later calls change nothing.
    if (!bar || m_searchBar) return;
    m_searchBar = bar;
    m_searchGroup = AddGroup(SearchBarTabs(), QStringLiteral("Search Torrents"));
    m_searchGroup->AddWidget(bar);
    // If the ribbon is already minimized, the bar moves straight into the quick access row.
    if (m_minimizedMode) MergeSearchBar(true);
}

bool TRibbonWidget::SearchBarMerged() const
{
    // Merged state is read from the bar's parent; no separate flag is kept.
    return m_searchBar && m_searchBar->parentWidget() == m_qatRow;
}

void TRibbonWidget::MergeSearchBar(bool merge)
{
    if (!m_searchBar || merge == SearchBarMerged()) return;
    if (merge) {
        // insertWidget reparents the bar into the row, and reparenting hides it, hence the show.
        m_qatRowLayout->insertWidget(1, m_searchBar);
        m_searchBar->show();
    } else {
        m_searchGroup->AddWidget(m_searchBar);
    }
}

void TRibbonWidget::SetApplicationMenu(const QList<QAction *> &items, const QList<QAction *> &footer)
{
    // Each call appends more buttons; nothing already there is removed.
    auto *itemLayout = static_cast<QVBoxLayout *>(m_appItems->layout());
    for (QAction *a : items) {
        auto *b = new QToolButton(m_appItems);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QToolButton::clicked, m_appMenu, &QMenu::close);
        // Items go in before the trailing stretch, at count() - 1, in their given order.
        itemLayout->insertWidget(itemLayout->count() - 1, b);
    }
    auto *footerLayout = static_cast<QHBoxLayout *>(m_appFooter->layout());
    for (QAction *a : footer) {
        auto *b = new QToolButton(m_appFooter);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        connect(b, &QToolButton::clicked, m_appMenu, &QMenu::close);
        footerLayout->addWidget(b);
    }
}

QString TRibbonWidget::RecentDisplayText(const QString &path)
{
    // Example: "/dl/Some.File.torrent" shows as "Some.File", since only the last suffix is
    // dropped.
    return QFileInfo(path).completeBaseName();
}

void TRibbonWidget::SetRecentTorrents(const QStringList &paths)
{
    // Entries past RecentTorrentsMax are dropped, so the list rows and m_recent stay one to one.
    m_recent = paths.mid(0, RecentTorrentsMax);
    m_recentList->clear();
    for (const QString &p : std::as_const(m_recent)) {
        auto *item = new QListWidgetItem(RecentDisplayText(p), m_recentList);
        item->setToolTip(p);
        item->setData(Qt::UserRole, p);
    }
}

void TRibbonWidget::AddRecentTorrent(const QString &path)
{
    QStringList list = m_recent;
    // A path already listed moves to the front instead of appearing twice. Example: [a, b, c] plus
    // b gives [b, a, c]; when the list is full, the oldest entry falls off the end.
    list.removeAll(path);
    list.prepend(path);
    SetRecentTorrents(list);
}

void TRibbonWidget::RecentItemActivated(int row)
{
    if (row < 0 || row >= m_recent.size()) return;
    const QString path = m_recent.at(row);
    // The menu closes before the signal goes out, so a handler that opens a dialog does not open
    // it over the menu.
    m_appMenu->close();
    emit recentTorrentClicked(path);
}

void TRibbonWidget::SetQuickAccessActions(const QList<QAction *> &actions)
{
    // This replaces the toolbar's actions rather than adding to them.
    m_qat->clear();
    m_qat->addActions(actions);
}

void TRibbonWidget::SetQuickAccessPosition(QatPosition position)
{
    m_qatPosition = position;
    (position == QatPosition::Above ? m_actQatAbove : m_actQatBelow)->setChecked(true);
    PlaceQuickAccessBar();
}

void TRibbonWidget::SetQuickAccessVisible(bool visible)
{
    m_qatVisible = visible;
    m_actQatVisible->setChecked(visible);
    // The position choices are disabled while the row is hidden.
    m_actQatAbove->setEnabled(visible);
    m_actQatBelow->setEnabled(visible);
    PlaceQuickAccessBar();
}

void TRibbonWidget::PlaceQuickAccessBar()
{
    // Inserting at 0 puts the row over the tab row; adding it at the end puts it under the group
    // stack.
    m_layout->removeWidget(m_qatRow);
    if (m_qatPosition == QatPosition::Above)
        m_layout->insertWidget(0, m_qatRow);
    else
        m_layout->addWidget(m_qatRow);
    m_qatRow->setVisible(m_qatVisible);
}

void TRibbonWidget::SetTabGroupsVisible(bool visible)
{
    // Repeated calls with the same state emit nothing.
    if (visible == m_groupsVisible) return;
    m_groupsVisible = visible;
    m_stack->setVisible(visible);
    // Showing the groups leaves minimized mode; hiding them enters it.
    if (visible)
        SyncRibbonMinimized();
    else
        RestoreRibbonState();
    emit tabGroupsVisibleChanged(visible);
}

void TRibbonWidget::RestoreRibbonState()
{
    if (m_minimizedMode) return;
    m_minimizedMode = true;
    m_actMinimized->setChecked(true);
    // A toolbar the user hid comes back, so the search bar stays reachable.
    if (!m_actQatVisible->isChecked()) m_actQatVisible->trigger();
    SetQuickAccessPosition(QatPosition::Above);
    MergeSearchBar(true);
}

void TRibbonWidget::SyncRibbonMinimized()
{
    if (!m_minimizedMode) return;
    m_minimizedMode = false;
    m_actMinimized->setChecked(false);
    MergeSearchBar(false);
}

QAction *TRibbonWidget::SchemeAction(int index) const
{
    return index >= 0 && index < m_schemeActions.size() ? m_schemeActions.at(index) : nullptr;
}

int TRibbonWidget::ColorSchemeIndex() const
{
    // The data holds the scheme index set in CreateFrameCommands.
    QAction *a = m_schemeGroup->checkedAction();
    return a ? a->data().toInt() : DefaultColorSchemeIndex;
}

void TRibbonWidget::ChooseColorScheme(int index)
{
    // An out-of-range index falls back to the default, as in ColorSchemeAt.
    if (index < 0 || index >= ColorSchemeCount) index = DefaultColorSchemeIndex;
    // Checking the action keeps the Settings buttons in step when the scheme is chosen from
    // outside; setChecked does not emit triggered, so nothing re-enters.
    m_schemeActions.at(index)->setChecked(true);
    ApplyColorScheme(QLatin1String(ColorSchemeAt(index).Name));
    emit colorSchemeChosen(index);
}

void TRibbonWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // This entry is made for this menu alone, and its text names the opposite of the current
    // position.
    QAction *below = menu.addAction(m_qatPosition == QatPosition::Above
                                        ? QStringLiteral("Show Quick Access Toolbar Below the Ribbon")
                                        : QStringLiteral("Show Quick Access Toolbar Above the Ribbon"));
    menu.addSeparator();
    // The shared action brings its check mark and its handler, so it behaves as the tab bar's
    // double click does.
    menu.addAction(m_actMinimized);
    // exec returns null when the menu is dismissed, which matches no entry.
    if (menu.exec(event->globalPos()) == below)
        SetQuickAccessPosition(m_qatPosition == QatPosition::Above ? QatPosition::Below : QatPosition::Above);
}
