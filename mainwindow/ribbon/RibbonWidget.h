#pragma once
// The ribbon across the top of the main window: a tab bar over a band of
// captioned groups of tool buttons, the application button with its menu and
// "Recent Torrents" pane, and the quick access toolbar above or below.
//
// The ribbon owns only the frame's own commands (colour schemes, ribbon and
// toolbar options, minimising); every other button comes from an action the
// window adds through AddGroup, so one action may sit on several tabs. A
// group placed on several tabs is one widget, moved to the tab in front.
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTabBar>

class QAction;
class QActionGroup;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QMenu;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;

// A tab bar the mouse wheel never switches.
class TRibbonTabBar : public QTabBar
{
    Q_OBJECT

public:
    using QTabBar::QTabBar;

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// One captioned group: large buttons (icon over text) in a row, the caption
// underneath.
class TRibbonGroup : public QFrame
{
    Q_OBJECT

public:
    explicit TRibbonGroup(const QString &caption, QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    // A button for the action; an action with a menu gets a drop-down button.
    // A widget action places its widget instead (and gives no button).
    QToolButton *AddAction(QAction *action);
    void AddActions(const QList<QAction *> &actions);
    // Any other control (an edit, a list button, a gauge).
    void AddWidget(QWidget *widget);
    QList<QToolButton *> Buttons() const { return m_buttons; }
    // The button showing an action, nullptr when it has none.
    QToolButton *ButtonFor(const QAction *action) const;

private:
    QString m_caption;
    QHBoxLayout *m_row = nullptr;
    QList<QToolButton *> m_buttons;
};

class TRibbonWidget : public QWidget
{
    Q_OBJECT

public:
    // The tabs, in their fixed order; the index is the tab's position.
    enum Tab
    {
        TabHome = 0,
        TabInternet = 1,
        TabTorrents = 2,
        TabSession = 3,
        TabSettings = 4,
        TabHelp = 5,
        TabCount = 6
    };
    // The client panel a tab brings to the front.
    enum class Panel
    {
        None,
        Torrents,
        Browser
    };
    static Panel PanelForTab(int tab);

    enum class QatPosition
    {
        Above,
        Below
    };

    explicit TRibbonWidget(QWidget *parent = nullptr);
    ~TRibbonWidget() override;

    // Tabs and groups. A tab without groups is not shown (its index stays), so
    // a feature that lands later brings its tab with its first group.
    QTabBar *TabBar() const;
    int CurrentTab() const;
    void SetCurrentTab(int tab);
    TRibbonGroup *AddGroup(int tab, const QString &caption, const QList<QAction *> &actions = {});
    // One group shown on several tabs (in the order of each tab's groups).
    TRibbonGroup *AddGroup(const QList<int> &tabs, const QString &caption,
                           const QList<QAction *> &actions = {});
    QList<TRibbonGroup *> Groups(int tab) const;
    TRibbonGroup *Group(int tab, const QString &caption) const;

    // The "Search Torrents" bar: a group on the Home, Internet, Torrents and
    // Help tabs, merged into the quick access toolbar while the ribbon is
    // minimised. Set once.
    static const QList<int> &SearchBarTabs();
    void SetSearchBar(QWidget *bar);
    QWidget *SearchBar() const { return m_searchBar; }
    // True while the search bar sits in the quick access toolbar.
    bool SearchBarMerged() const;

    // Application button and menu: items on the left, buttons at the foot,
    // the "Recent Torrents" pane on the right.
    QToolButton *ApplicationButton() const { return m_appButton; }
    // A text or control at the right end of the tab row, before the "?" button.
    void AddTabRowWidget(QWidget *widget);
    // The "?" button at the right end of the tab row (the guide).
    QToolButton *HelpButton() const { return m_helpButton; }
    QMenu *ApplicationMenu() const { return m_appMenu; }
    void SetApplicationMenu(const QList<QAction *> &items, const QList<QAction *> &footer);
    // Full paths of torrent files, newest first.
    void SetRecentTorrents(const QStringList &paths);
    // Puts a path first (once), keeping at most RecentTorrentsMax.
    void AddRecentTorrent(const QString &path);
    QStringList RecentTorrents() const { return m_recent; }
    QListWidget *RecentTorrentsPane() const { return m_recentList; }
    static constexpr int RecentTorrentsMax = 10;
    // A recent item's display: the file name without folder and without its
    // last extension ("x.iso.torrent" -> "x.iso").
    static QString RecentDisplayText(const QString &path);

    // Quick access toolbar ("QAT"): the toolbar in a row that also takes the
    // search bar while the ribbon is minimised.
    QToolBar *QuickAccessBar() const { return m_qat; }
    QWidget *QuickAccessRow() const { return m_qatRow; }
    void SetQuickAccessActions(const QList<QAction *> &actions);
    void SetQuickAccessPosition(QatPosition position);
    QatPosition QuickAccessPosition() const { return m_qatPosition; }
    void SetQuickAccessVisible(bool visible);
    bool QuickAccessVisible() const { return m_qatVisible; }

    // Tab groups shown or hidden (minimised ribbon, full screen). Hiding
    // applies the minimised arrangement (RestoreRibbonState), showing takes it
    // back (SyncRibbonMinimized).
    void SetTabGroupsVisible(bool visible);
    bool TabGroupsVisible() const { return m_groupsVisible; }
    void RestoreRibbonState();
    void SyncRibbonMinimized();
    bool RibbonMinimizedMode() const { return m_minimizedMode; }

    // The frame's own commands. actRibbonMinimized's checked state is the
    // option "RibbonMinimized"; the scheme buttons carry their index in data().
    QAction *MinimizedAction() const { return m_actMinimized; }
    QAction *SchemeAction(int index) const;
    QAction *RibbonFormAction() const { return m_actRibbonForm; }
    QAction *AppButtonAction() const { return m_actAppButton; }
    QAction *QatVisibleAction() const { return m_actQatVisible; }
    QAction *QatAboveAction() const { return m_actQatAbove; }
    QAction *QatBelowAction() const { return m_actQatBelow; }
    // The scheme index shown by the buttons (0 blue, 1 black, 2 silver).
    int ColorSchemeIndex() const;
    // Applies a scheme (also the saved one at the first showing), as its
    // button would; an index out of range applies Black.
    void ChooseColorScheme(int index);

signals:
    void currentTabChanged(int tab);
    // A click on a tab, also on the one already in front (the panel switch).
    void tabClicked(int tab);
    void recentTorrentClicked(const QString &path);
    void helpButtonClicked();
    void colorSchemeChosen(int index);
    // "&Ribbon Form" only keeps its state here: the ribbon never draws into
    // the window frame.
    void ribbonFormToggled(bool on);
    void tabGroupsVisibleChanged(bool visible);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void CreateFrameCommands();
    void ShowTab(int tab);
    void PlaceQuickAccessBar();
    void MergeSearchBar(bool merge);
    void UpdateTabVisibility();
    void RecentItemActivated(int row);

    TRibbonTabBar *m_tabBar = nullptr;
    QStackedWidget *m_stack = nullptr;
    QList<QWidget *> m_pages;
    QList<QList<TRibbonGroup *>> m_tabGroups;
    QVBoxLayout *m_layout = nullptr;
    QHBoxLayout *m_tabRow = nullptr;
    QHBoxLayout *m_tabRowExtras = nullptr;
    QToolButton *m_appButton = nullptr;
    QToolButton *m_helpButton = nullptr;
    QMenu *m_appMenu = nullptr;
    QWidget *m_appItems = nullptr;
    QWidget *m_appFooter = nullptr;
    QListWidget *m_recentList = nullptr;
    QStringList m_recent;
    QToolBar *m_qat = nullptr;
    QWidget *m_qatRow = nullptr;
    QHBoxLayout *m_qatRowLayout = nullptr;
    QatPosition m_qatPosition = QatPosition::Above;
    bool m_qatVisible = true;
    QPointer<QWidget> m_searchBar;
    TRibbonGroup *m_searchGroup = nullptr;
    bool m_tabChosen = false;
    bool m_groupsVisible = true;
    bool m_minimizedMode = false;

    QAction *m_actMinimized = nullptr;
    QActionGroup *m_schemeGroup = nullptr;
    QList<QAction *> m_schemeActions;
    QAction *m_actRibbonForm = nullptr;
    QAction *m_actAppButton = nullptr;
    QAction *m_actQatVisible = nullptr;
    QAction *m_actQatAbove = nullptr;
    QAction *m_actQatBelow = nullptr;
};
