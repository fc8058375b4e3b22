// The ribbon widget: tabs and their groups, the wheel, the application menu's
// recent pane, the quick access toolbar and the minimised ribbon.
#include "RibbonWidget.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Activates the layout and processes events so widget positions are current before any geometry is
// compared.
void Settle(QWidget *w)
{
    w->layout()->activate();
    QApplication::processEvents();
}

// Five actions owned by the ribbon: the first three form the File group and the quick access
// toolbar, and the last two form the Torrent group. Both groups appear on the Home and Torrents
// tabs.
struct RibbonFixture : ::testing::Test
{
    RibbonFixture()
    {
        for (const char *name : {"Fetch", "Url", "Create", "Stop", "Resume"})
            actions.append(new QAction(QLatin1String(name), &ribbon));
        ribbon.AddGroup({TRibbonWidget::TabHome, TRibbonWidget::TabTorrents}, "File", actions.mid(0, 3));
        ribbon.AddGroup({TRibbonWidget::TabHome, TRibbonWidget::TabTorrents}, "Torrent", actions.mid(3, 2));
        ribbon.SetQuickAccessActions(actions.mid(0, 3));
        ribbon.resize(900, 160);
        ribbon.show();
    }
    TRibbonWidget ribbon;
    QList<QAction *> actions;
};

TEST_F(RibbonFixture, TheWheelNeverSwitchesTabs)
{
    // Starting on Settings, one and four notches in each direction are sent straight to the tab
    // bar, and the current tab must not move.
    ribbon.SetCurrentTab(TRibbonWidget::TabSettings);
    for (int delta : {120, -120, 480, -480}) {
        // The event has a vertical angle delta only; in Qt, 120 is one wheel notch.
        QWheelEvent wheel(QPointF(10, 5), ribbon.TabBar()->mapToGlobal(QPointF(10, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(ribbon.TabBar(), &wheel);
        EXPECT_EQ(ribbon.CurrentTab(), TRibbonWidget::TabSettings) << delta;
    }
}

TEST_F(RibbonFixture, TabsWithoutGroupsStayHiddenUntilTheirFirstGroup)
{
    // Settings shows without fixture groups because the ribbon supplies its own Settings groups,
    // such as Color Scheme.
    EXPECT_TRUE(ribbon.TabBar()->isTabVisible(TRibbonWidget::TabHome));
    EXPECT_TRUE(ribbon.TabBar()->isTabVisible(TRibbonWidget::TabSettings));
    // Internet has no group yet, so its tab stays hidden until AddGroup.
    EXPECT_FALSE(ribbon.TabBar()->isTabVisible(TRibbonWidget::TabInternet));
    ribbon.AddGroup(TRibbonWidget::TabInternet, "Feeds", {new QAction("Add", &ribbon)});
    EXPECT_TRUE(ribbon.TabBar()->isTabVisible(TRibbonWidget::TabInternet));
    EXPECT_EQ(ribbon.TabBar()->tabText(TRibbonWidget::TabInternet), "Internet");
}

TEST_F(RibbonFixture, AGroupAddedLaterTakesItsPlaceInTheTab)
{
    ribbon.AddGroup(TRibbonWidget::TabSettings, "Main Options", {new QAction("&Options", &ribbon)});
    ribbon.AddGroup(TRibbonWidget::TabSettings, "Refresh Rate");
    ribbon.AddGroup(TRibbonWidget::TabSettings, "Navigation Bar Options");
    QStringList captions;
    for (TRibbonGroup *g : ribbon.Groups(TRibbonWidget::TabSettings))
        captions << g->Caption();
    // The ribbon sets the order, not insertion. Navigation Bar Options, added last, comes before
    // Refresh Rate, and the built-in groups sit between Main Options and them.
    EXPECT_EQ(captions, QStringList({"Main Options", "Color Scheme", "Ribbon Options", "Quick Access Toolbar",
                                     "Navigation Bar Options", "Refresh Rate"}));
    // The caption is given with && and read back with a single &, and this group, added first,
    // ends up second in the tab.
    ribbon.AddGroup(TRibbonWidget::TabSession, "Active Downloads, Active Seeds && Active Limit");
    ribbon.AddGroup(TRibbonWidget::TabSession, "Session");
    EXPECT_EQ(ribbon.Groups(TRibbonWidget::TabSession).at(1)->Caption(),
              "Active Downloads, Active Seeds & Active Limit");
}

TEST_F(RibbonFixture, AGroupOnTwoTabsFollowsTheTabInFront)
{
    TRibbonGroup *file = ribbon.Group(TRibbonWidget::TabHome, "File");
    // The same group object serves both tabs.
    ASSERT_EQ(file, ribbon.Group(TRibbonWidget::TabTorrents, "File"));
    ribbon.SetCurrentTab(TRibbonWidget::TabTorrents);
    // The shared group is visible while either of its tabs is current and hidden on a tab it does
    // not belong to.
    EXPECT_TRUE(file->isVisible());
    ribbon.SetCurrentTab(TRibbonWidget::TabSettings);
    EXPECT_FALSE(file->isVisible());
    ribbon.SetCurrentTab(TRibbonWidget::TabHome);
    EXPECT_TRUE(file->isVisible());
    // The group keeps a button for each of its actions.
    EXPECT_NE(file->ButtonFor(actions.at(0)), nullptr);
}

TEST(RibbonTabs, PanelsBroughtForwardByEachTab)
{
    using P = TRibbonWidget::Panel;
    // One entry per tab, in tab index order; None means the tab brings no panel forward.
    const P expected[] = {P::Torrents, P::Browser, P::Torrents, P::Torrents, P::None, P::Torrents};
    for (int tab = 0; tab < TRibbonWidget::TabCount; ++tab)
        EXPECT_EQ(TRibbonWidget::PanelForTab(tab), expected[tab]) << tab;
}

TEST(RibbonRecent, DisplayDropsFolderAndOnlyTheLastExtension)
{
    const struct
    {
        const char *path, *shown;
    } cases[] = {{"/d/x.iso.torrent", "x.iso"},
                 {"/d/ubuntu.torrent", "ubuntu"},
                 {"plain", "plain"},
                 {"/d/a.b.c.torrent", "a.b.c"}};
    // Only the folder and the last extension go: "/d/x.iso.torrent" shows as "x.iso", and a name
    // without a dot stays as it is.
    for (const auto &c : cases)
        EXPECT_EQ(TRibbonWidget::RecentDisplayText(c.path), c.shown) << c.path;
}

TEST_F(RibbonFixture, RecentPaneShowsNamesAndHandsOverTheFullPath)
{
    ribbon.SetRecentTorrents({"/t/old.torrent"});
    ribbon.AddRecentTorrent("/t/x.iso.torrent");
    // Adding a path already listed moves it to the front instead of duplicating it, so two items
    // remain with "old" first.
    ribbon.AddRecentTorrent("/t/old.torrent");
    QListWidget *pane = ribbon.RecentTorrentsPane();
    ASSERT_EQ(pane->count(), 2);
    EXPECT_EQ(pane->item(0)->text(), "old");
    EXPECT_EQ(pane->item(1)->text(), "x.iso");
    QSignalSpy clicked(&ribbon, &TRibbonWidget::recentTorrentClicked);
    // The signal carries the full path, not the shown name.
    emit pane->itemActivated(pane->item(1));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), "/t/x.iso.torrent");
}

// Whether the style activates items on a single click.
class TSingleClickStyle : public QProxyStyle
{
public:
    explicit TSingleClickStyle(bool singleClick) : m_singleClick(singleClick) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override
    {
        // Answers only the single-click activation hint, with the fixed value, and forwards every
        // other hint to the base style.
        if (hint == SH_ItemView_ActivateItemOnSingleClick) return m_singleClick;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    bool m_singleClick;
};

TEST_F(RibbonFixture, OneClickOnARecentTorrentAddsItOnceUnderEveryStyle)
{
    ribbon.SetRecentTorrents({"/t/a.torrent", "/t/b.torrent"});
    QListWidget *pane = ribbon.RecentTorrentsPane();
    // One click must give exactly one recentTorrentClicked, whether the style activates items on a
    // single or a double click.
    for (bool singleClick : {false, true}) {
        SCOPED_TRACE(singleClick ? "activates on a single click" : "activates on a double click");
        TSingleClickStyle style(singleClick);
        pane->setStyle(&style);
        QSignalSpy clicked(&ribbon, &TRibbonWidget::recentTorrentClicked);
        ribbon.ApplicationMenu()->popup(QPoint(0, 0));
        // Showing the popup goes through the event loop, so the test waits until the pane is
        // visible.
        ASSERT_TRUE(bwtest::WaitFor([&] { return pane->isVisible(); }));
        // Clicks the centre of the second item, which holds "/t/b.torrent".
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier,
                          pane->visualItemRect(pane->item(1)).center());
        QApplication::processEvents();
        ASSERT_EQ(clicked.size(), 1);
        EXPECT_EQ(clicked.at(0).at(0).toString(), "/t/b.torrent");
        // Choosing a recent torrent also closes the application menu.
        EXPECT_FALSE(ribbon.ApplicationMenu()->isVisible());

        // Enter on the current item adds it too, once.
        ribbon.ApplicationMenu()->popup(QPoint(0, 0));
        ASSERT_TRUE(bwtest::WaitFor([&] { return pane->isVisible(); }));
        pane->setCurrentRow(0);
        // Return on row 0 must add "/t/a.torrent" once, for two emissions in total.
        QTest::keyClick(pane, Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_EQ(clicked.size(), 2);
        EXPECT_EQ(clicked.at(1).at(0).toString(), "/t/a.torrent");
        ribbon.ApplicationMenu()->close();
        // QWidget::setStyle does not take ownership, so the pane drops the stack style before it
        // is destroyed at the end of the pass.
        pane->setStyle(nullptr);
    }
}

TEST_F(RibbonFixture, RecentPaneKeepsTheNewestTen)
{
    for (int i = 0; i < 12; ++i)
        ribbon.AddRecentTorrent(QStringLiteral("/t/%1.torrent").arg(i));
    // Of twelve adds, only RecentTorrentsMax entries are kept, newest first, so "/t/11.torrent"
    // heads the list.
    EXPECT_EQ(ribbon.RecentTorrents().size(), TRibbonWidget::RecentTorrentsMax);
    EXPECT_EQ(ribbon.RecentTorrents().first(), "/t/11.torrent");
}

TEST_F(RibbonFixture, MinimisingMergesTheSearchBarIntoTheToolbarAboveAndRestoringTakesItBack)
{
    auto *search = new QLineEdit;
    ribbon.SetSearchBar(search);
    // Starts from a toolbar placed below and hidden by the user, so minimising has to override
    // both.
    ribbon.SetQuickAccessPosition(TRibbonWidget::QatPosition::Below);
    ribbon.QatVisibleAction()->trigger(); // the user hid the toolbar
    ASSERT_FALSE(ribbon.QuickAccessVisible());

    // Minimising hides the tab groups, shows the toolbar above the tabs and checks the matching
    // actions.
    ribbon.MinimizedAction()->trigger();
    EXPECT_FALSE(ribbon.TabGroupsVisible());
    EXPECT_TRUE(ribbon.RibbonMinimizedMode());
    EXPECT_TRUE(ribbon.MinimizedAction()->isChecked());
    EXPECT_TRUE(ribbon.QuickAccessRow()->isVisible());
    EXPECT_EQ(ribbon.QuickAccessPosition(), TRibbonWidget::QatPosition::Above);
    EXPECT_TRUE(ribbon.QatAboveAction()->isChecked());
    Settle(&ribbon);
    // Once the layout has settled, the toolbar row's top must not be below the tab bar's top.
    EXPECT_LT(ribbon.QuickAccessRow()->y(), ribbon.TabBar()->mapTo(&ribbon, QPoint()).y() + 1);
    EXPECT_TRUE(ribbon.SearchBarMerged());
    EXPECT_TRUE(ribbon.QuickAccessRow()->isAncestorOf(search));

    // Restoring hands the search bar back to the Home tab's Search Torrents group.
    ribbon.MinimizedAction()->trigger();
    EXPECT_TRUE(ribbon.TabGroupsVisible());
    EXPECT_FALSE(ribbon.RibbonMinimizedMode());
    EXPECT_FALSE(ribbon.MinimizedAction()->isChecked());
    EXPECT_FALSE(ribbon.SearchBarMerged());
    EXPECT_TRUE(ribbon.Group(TRibbonWidget::TabHome, "Search Torrents")->isAncestorOf(search));
}

TEST_F(RibbonFixture, ASearchBarSetWhileMinimisedGoesStraightIntoTheToolbar)
{
    // Hiding the tab groups directly counts as minimised, so a search bar set afterwards is merged
    // straight away.
    ribbon.SetTabGroupsVisible(false);
    auto *search = new QLineEdit;
    ribbon.SetSearchBar(search);
    EXPECT_TRUE(ribbon.SearchBarMerged());
}

TEST_F(RibbonFixture, QuickAccessVisibleButtonEnablesThePositionButtons)
{
    // Hiding the toolbar disables both position actions, and showing it again enables them.
    ribbon.QatVisibleAction()->trigger();
    EXPECT_FALSE(ribbon.QuickAccessRow()->isVisible());
    EXPECT_FALSE(ribbon.QatAboveAction()->isEnabled());
    EXPECT_FALSE(ribbon.QatBelowAction()->isEnabled());
    ribbon.QatVisibleAction()->trigger();
    EXPECT_TRUE(ribbon.QuickAccessRow()->isVisible());
    EXPECT_TRUE(ribbon.QatBelowAction()->isEnabled());
    // After settling, moving the toolbar below puts its row under the top of the tab bar.
    ribbon.QatBelowAction()->trigger();
    EXPECT_EQ(ribbon.QuickAccessPosition(), TRibbonWidget::QatPosition::Below);
    Settle(&ribbon);
    EXPECT_GT(ribbon.QuickAccessRow()->y(), ribbon.TabBar()->mapTo(&ribbon, QPoint()).y());
}

TEST_F(RibbonFixture, ApplicationButtonActionHidesTheButton)
{
    // The action toggles the application button's visibility.
    ribbon.AppButtonAction()->trigger();
    EXPECT_FALSE(ribbon.ApplicationButton()->isVisible());
    ribbon.AppButtonAction()->trigger();
    EXPECT_TRUE(ribbon.ApplicationButton()->isVisible());
}

} // namespace

namespace {

// Pictures of the ribbon for a look by eye (kept with BW_KEEP_TEST_DIRS=1).
TEST(RibbonPictures, EachTabSchemeAndTheMinimisedRibbon)
{
    // Builds a ribbon laid out like a main window's and saves one picture per scheme and tab, 3
    // times 5, plus one of the minimised ribbon, under the test root.
    TRibbonWidget ribbon;
    QList<QAction *> a;
    for (const char *name : {"&Fetch Torrent", "Fetch From &URL", "&Create Torrent", "&Stop", "&Resume",
                             "&Delete", "&Auto Managed", "Move &Up", "&Move Down", "&Pause Session", "&Info",
                             "&Options", "Bandwidth Scheduler"})
        a.append(new QAction(QString::fromLatin1(name), &ribbon));
    using R = TRibbonWidget;
    // a.mid(start, count) splits the 13 actions: 0-2 File, 3-6 Torrent, 7-8 Queue, 9 Session, 10
    // Torrent Data and 11-12 Main Options.
    ribbon.AddGroup({R::TabHome, R::TabTorrents}, "File", a.mid(0, 3));
    ribbon.AddGroup({R::TabHome, R::TabTorrents}, "Torrent", a.mid(3, 4));
    ribbon.AddGroup({R::TabHome, R::TabTorrents}, "Queue", a.mid(7, 2));
    ribbon.AddGroup({R::TabHome, R::TabSession}, "Session", a.mid(9, 1));
    ribbon.AddGroup(R::TabTorrents, "Torrent Data", a.mid(10, 1));
    ribbon.AddGroup(R::TabSettings, "Main Options", a.mid(11, 2));
    ribbon.AddGroup(R::TabHelp, "Help", {new QAction("&Contents", &ribbon)});
    ribbon.SetQuickAccessActions(a.mid(0, 3));
    ribbon.SetSearchBar(new QLineEdit);
    ribbon.resize(1000, 150);
    ribbon.show();
    const QString dir = bwtest::TestRoot() + "/screens";
    QDir().mkpath(dir);
    for (int scheme = 0; scheme < 3; ++scheme) {
        // Each scheme changes the application palette, so all of one scheme's pictures are taken
        // before the next scheme is chosen.
        ribbon.ChooseColorScheme(scheme);
        for (int tab : {R::TabHome, R::TabTorrents, R::TabSession, R::TabSettings, R::TabHelp}) {
            ribbon.SetCurrentTab(tab);
            QApplication::processEvents();
            // File names carry the scheme index, then the tab index.
            EXPECT_TRUE(
                ribbon.grab().save(QStringLiteral("%1/ribbon-%2-%3.png").arg(dir).arg(scheme).arg(tab)));
        }
    }
    ribbon.SetTabGroupsVisible(false);
    QApplication::processEvents();
    // The minimised picture is taken with the last scheme, 2, still applied.
    EXPECT_TRUE(ribbon.grab().save(dir + "/ribbon-minimised.png"));
}

} // namespace

namespace {

TEST(RibbonStart, HomeIsInFrontOnceItHasGroupsAndNoTabChangeIsReported)
{
    TRibbonWidget ribbon;
    QSignalSpy changed(&ribbon, &TRibbonWidget::currentTabChanged);
    ribbon.AddGroup(TRibbonWidget::TabHelp, "Help", {new QAction("&Contents", &ribbon)});
    ribbon.AddGroup(TRibbonWidget::TabHome, "File", {new QAction("&Fetch Torrent", &ribbon)});
    // The Help group alone does not bring Help to the front. Home becomes current when it gets its
    // first group, and no currentTabChanged is emitted.
    EXPECT_EQ(ribbon.CurrentTab(), TRibbonWidget::TabHome);
    EXPECT_EQ(changed.size(), 0);
    // An explicit tab change is reported once.
    ribbon.SetCurrentTab(TRibbonWidget::TabHelp);
    ribbon.AddGroup(TRibbonWidget::TabInternet, "Feeds", {new QAction("Add", &ribbon)});
    // A group added later to another tab leaves the chosen tab in front.
    EXPECT_EQ(ribbon.CurrentTab(), TRibbonWidget::TabHelp);
    EXPECT_EQ(changed.size(), 1);
}

} // namespace
