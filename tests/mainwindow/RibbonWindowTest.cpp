// The ribbon in the whole window: the commands on their tabs, the tab logic
// against the options page and the engine, the recent torrents across runs,
// the stored colour scheme and the Help tab's windows.
#include "AboutUnit.h"
#include "CommandsFixture.h"
#include "DialogHost.h"
#include "FeedbackFormUnit.h"
#include "GlobalUnit.h"
#include "HelpCommands.h"
#include "LayoutMode.h"
#include "Messages.h"
#include "OptionsPage.h"
#include "RecordingPrompts.h"
#include "Registry.h"
#include "RibbonArea.h"
#include "RibbonSchemes.h"
#include "WizardFormUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <functional>

using namespace commandstest;

namespace {

using Tab = TRibbonWidget::Tab;

// Each test window clears the terminating flag and installs its recording dialog prompts on the
// shared DialogHost. The destructor removes them so a later window doesn't report into this one's
// recorder.
struct RibbonWindow : Window
{
    RibbonWindow()
    {
        Global().SetTerminating(false);
        DialogHost().Prompts = dialogPrompts;
    }
    ~RibbonWindow() { DialogHost().Prompts.reset(); }

    TRibbonWidget &Ribbon() const { return form->Ribbon().Widget(); }
    // True when a group of the tab shows the action (as a button, or as the
    // widget of a widget action).
    bool OnTab(int tab, QAction *action) const
    {
        // Checks each group of the tab: first for a button bound to the action, then for a widget
        // action's default widget placed inside the group.
        for (TRibbonGroup *g : Ribbon().Groups(tab)) {
            if (g->ButtonFor(action)) return true;
            if (auto *wa = qobject_cast<QWidgetAction *>(action))
                if (wa->defaultWidget() && g->isAncestorOf(wa->defaultWidget())) return true;
        }
        return false;
    }
    // Entries of the queued list from index from onward. Tests take the size before a step and
    // expect exactly the jobs that step added.
    QStringList JobsSince(qsizetype from) const { return queued.mid(from); }
    // Shows the window and lets the session's start chain finish; the refresh
    // is stopped so that only what a test does queues jobs.
    void ShowAndSettle()
    {
        form->show();
        // The browser engine starts beside the chain, which takes long on a busy machine.
        ASSERT_TRUE(bwtest::WaitFor([&] { return queued.contains("TInitializeSession"); }, 60000));
        ASSERT_TRUE(bwtest::WaitFor([&] { return form->SessionTimer().isActive(); }, 60000));
        form->SessionTimer().stop();
        QCoreApplication::processEvents();
    }

    // Shared because DialogHost holds the same pointer until the destructor resets it.
    std::shared_ptr<RecordingDialogPrompts> dialogPrompts = std::make_shared<RecordingDialogPrompts>();
};

TEST(RibbonWindow, TheToolBarsAreGoneAndEveryCommandIsOnItsTab)
{
    RibbonWindow w;
    // The torrent and session tool bars are gone; the tool bars left are the
    // quick access bar and the browser's own, inside the ribbon or the browser.
    for (QToolBar *bar : w.form->findChildren<QToolBar *>()) {
        EXPECT_NE(bar->objectName(), "TorrentCommandsBar");
        EXPECT_NE(bar->objectName(), "SessionCommandsBar");
        // Any other tool bar must be the quick access bar or sit inside the ribbon or the browser
        // host.
        EXPECT_TRUE(bar == w.Ribbon().QuickAccessBar() || w.Ribbon().isAncestorOf(bar) ||
                    w.form->BrowserHost()->isAncestorOf(bar))
            << bar->objectName().toStdString();
    }

    struct Row
    {
        const char *name;
        QList<int> tabs;
    };
    const QList<int> homeAndTorrents = {Tab::TabHome, Tab::TabTorrents};
    // Each command's object name and every tab it must appear on. Torrent commands appear on both
    // Home and Torrents.
    const Row rows[] = {
        {"dxBarLargeButtonAddTorrent", homeAndTorrents},
        {"dxBarLargeButtonAddFromUrl", homeAndTorrents},
        {"dxBarLargeButtonCreateTorrent", homeAndTorrents},
        {"dxBarLargeButtonResumeTorrent", homeAndTorrents},
        {"dxBarLargeButtonPauseTorrent", homeAndTorrents},
        {"dxBarLargeButtonDeleteTorrent", homeAndTorrents},
        {"dxBarLargeButtonUpQueue", homeAndTorrents},
        {"dxBarLargeButtonDownQueue", homeAndTorrents},
        {"dxBarLargeButtonAutoManaged", homeAndTorrents},
        {"dxBarLargeButtonPauseResumeSession", {Tab::TabHome, Tab::TabSession}},
        {"dxBarLargeButtonDownRateLimit", {Tab::TabHome, Tab::TabSession}},
        {"dxBarLargeButtonUpRateLimit", {Tab::TabHome, Tab::TabSession}},
        {"cxBarEditItemActiveDownloads", {Tab::TabSession}},
        {"cxBarEditItemActiveSeeds", {Tab::TabSession}},
        {"cxBarEditItemActiveLimit", {Tab::TabSession}},
        {"cxBarEditItemExcludeSlowTorrents", {Tab::TabSession}},
        {"dxBarProgressItemDownSpeed", {Tab::TabSession}},
        {"dxBarProgressItemUpSpeed", {Tab::TabSession}},
        {"dxBarLargeButtonOptions", {Tab::TabSettings}},
        {"dxBarLargeButtonBandwidthScheduler", {Tab::TabSettings}},
        {"dxBarSpinEditRefreshRate", {Tab::TabSettings}},
        {"dxBarLargeButtonCheckNow", {Tab::TabHelp}},
        {"actCheckUpdatesAtStartup", {Tab::TabHelp}},
        {"dxBarLargeButtonHelpContents", {Tab::TabHelp}},
        {"dxBarLargeButtonHelpAbout", {Tab::TabHelp}},
        {"dxBarLargeButtonSubmit", {Tab::TabHelp}},
        {"dxBarLargeButtonWizard", {Tab::TabHelp}},
    };
    // The ASSERT on a missing action stops the test at that row, before OnTab would be called with
    // a null action.
    for (const Row &row : rows) {
        QAction *a = w.Action(row.name);
        ASSERT_NE(a, nullptr) << row.name;
        for (int tab : row.tabs)
            EXPECT_TRUE(w.OnTab(tab, a)) << row.name << " on tab " << tab;
    }
    // The rate buttons open their popups.
    EXPECT_EQ(w.Action("dxBarLargeButtonDownRateLimit")->menu(), w.form->Rates().DownRatePopup());
    EXPECT_EQ(w.Action("dxBarLargeButtonUpRateLimit")->menu(), w.form->Rates().UpRatePopup());

    // The way out and the options sit at the application menu's foot, the
    // fetch commands in it and in the quick access toolbar.
    QList<QAction *> inMenu;
    // Gathers the default action of every button in the application menu.
    for (QToolButton *b : w.Ribbon().ApplicationMenu()->findChildren<QToolButton *>())
        inMenu << b->defaultAction();
    for (const char *name :
         {"actExit", "dxBarLargeButtonOptionsMenu", "dxBarLargeButtonSubmit", "dxBarLargeButtonAddTorrent",
          "dxBarLargeButtonAddFromUrl", "dxBarLargeButtonCreateTorrent"})
        EXPECT_TRUE(inMenu.contains(w.Action(name))) << name;
    // The quick access bar holds exactly these three actions, in this order.
    EXPECT_EQ(
        w.Ribbon().QuickAccessBar()->actions(),
        QList<QAction *>({w.Action("dxBarLargeButtonAddTorrent"), w.Action("dxBarLargeButtonAddFromUrl"),
                          w.Action("dxBarLargeButtonCreateTorrent")}));

    // The update check left the tray menu for the Help tab.
    QMenu *tray = w.form->Tray().PopTray();
    EXPECT_FALSE(tray->actions().contains(w.Action("dxBarLargeButtonCheckNow")));
    EXPECT_FALSE(tray->actions().contains(w.Action("actCheckUpdatesAtStartup")));

    // The online users' texts and the speeds sit in the frame.
    EXPECT_TRUE(w.form->Ribbon().StatusBar().Panel(1)->isAncestorOf(w.form->VendorServices().UsersLabel1()));
    EXPECT_TRUE(w.Ribbon().isAncestorOf(w.form->VendorServices().UsersLabel2()));
    // The browser brings the Internet tab its groups.
    EXPECT_TRUE(w.Ribbon().TabBar()->isTabVisible(Tab::TabInternet));
    ASSERT_NE(w.form->BrowserHost(), nullptr);
    EXPECT_EQ(w.form->BrowserHost()->objectName(), "BrowserHost");
}

TEST(RibbonWindow, TheDetailPageButtonsBringTheirPages)
{
    RibbonWindow w;
    w.form->show();
    TDetailPages *pages = w.Pages();
    ASSERT_NE(pages, nullptr);
    struct Row
    {
        const char *name;
        int tab;
        int page;
    };
    const Row rows[] = {
        {"dxBarLargeButtonTorrentFiles", Tab::TabTorrents, TDetailPages::PageFiles},
        {"dxBarLargeButtonTorrentSpeed", Tab::TabTorrents, TDetailPages::PageSpeed},
        {"dxBarLargeButtonTorrentInfo", Tab::TabTorrents, TDetailPages::PageInfo},
        {"dxBarButtonConnectedPeers", -1, TDetailPages::PagePeers},
        {"dxBarLargeButtonSessionLog", Tab::TabSession, TDetailPages::PageLogs},
        {"dxBarLargeButtonSessionChart", Tab::TabSession, TDetailPages::PageSession},
    };
    for (const Row &row : rows) {
        QAction *a = w.Action(row.name);
        ASSERT_NE(a, nullptr) << row.name;
        if (row.tab >= 0) {
            EXPECT_TRUE(w.OnTab(row.tab, a)) << row.name;
        }
        // Triggering the action must switch the detail pages to that row's page.
        a->trigger();
        EXPECT_EQ(pages->ActivePage(), row.page) << row.name;
    }
    EXPECT_TRUE(w.OnTab(Tab::TabTorrents, w.Action("dxBarLargeButtonPeers")));
    EXPECT_TRUE(
        w.Action("dxBarLargeButtonPeers")->menu()->actions().contains(w.Action("dxBarButtonConnectedPeers")));
}

TEST(RibbonWindow, BeforeTheFirstShowingATabChangeDoesNothing)
{
    RibbonWindow w;
    // Before the first showing, selecting the Settings tab neither checks the Options action nor
    // opens the page.
    w.Ribbon().SetCurrentTab(Tab::TabSettings);
    EXPECT_FALSE(w.Action("dxBarLargeButtonOptions")->isChecked());
    EXPECT_FALSE(w.form->OptionsPage().PanelOptions()->IsOpen());
}

TEST(RibbonWindow, SettingsOpensTheOptionsAndHomeClosesThemWithoutAnEngineJob)
{
    RibbonWindow w;
    w.ShowAndSettle();
    // The first-show work has finished, so tab changes now open and close the options page.
    ASSERT_FALSE(w.form->Session().FirstShowPending);
    auto *stack = w.form->findChild<QStackedWidget *>("ClientPanels");
    ASSERT_NE(stack, nullptr);
    TOptionsPage *page = w.form->OptionsPage().PanelOptions();

    w.Ribbon().SetCurrentTab(Tab::TabSettings);
    EXPECT_TRUE(w.Action("dxBarLargeButtonOptions")->isChecked());
    EXPECT_TRUE(page->IsOpen());
    EXPECT_TRUE(page->isVisible());

    // The queue's size before the switch; going back to Home must close the page without queuing
    // any engine job.
    const qsizetype before = w.queued.size();
    w.Ribbon().SetCurrentTab(Tab::TabHome);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.JobsSince(before), QStringList());
    EXPECT_FALSE(w.Action("dxBarLargeButtonOptions")->isChecked());
    EXPECT_FALSE(page->IsOpen());
    EXPECT_FALSE(page->isVisible());
    // The stack's current panel once more contains the torrent list host.
    EXPECT_TRUE(stack->currentWidget()->isAncestorOf(w.form->findChild<QWidget *>("TorrentListHost")));
    EXPECT_TRUE(w.form->findChild<QWidget *>("TorrentListHost")->isVisible());

    // The application menu's "&Options" goes to the Settings tab, which opens the page.
    w.Action("dxBarLargeButtonOptionsMenu")->trigger();
    EXPECT_EQ(w.Ribbon().CurrentTab(), Tab::TabSettings);
    EXPECT_TRUE(page->IsOpen());
}

TEST(RibbonWindow, TheSessionTabShowsTheLimitsWithoutQueuingThem)
{
    RibbonWindow w;
    w.ShowAndSettle();
    TSessionSettingsObj &s = SessionSettingsObj();
    // Values are written straight into the settings; switching to the Session tab only reads them
    // into the sliders and labels.
    s.active_downloads = 3;
    s.active_seeds = 2;
    s.active_limit = 7;
    s.dont_count_slow_torrents = 0;
    const qsizetype before = w.queued.size();
    w.Ribbon().SetCurrentTab(Tab::TabSession);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.form->findChild<QSlider *>("cxBarEditItemActiveDownloads")->value(), 3);
    EXPECT_EQ(w.form->findChild<QSlider *>("cxBarEditItemActiveSeeds")->value(), 2);
    EXPECT_EQ(w.form->findChild<QSlider *>("cxBarEditItemActiveLimit")->value(), 7);
    // Each bar says where it stands.
    for (auto [name, value] : {std::pair{"cxBarEditItemActiveDownloadsValue", "3"},
                               {"cxBarEditItemActiveSeedsValue", "2"},
                               {"cxBarEditItemActiveLimitValue", "7"}}) {
        const auto *label = w.form->findChild<QLabel *>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), value) << name;
    }
    // dont_count_slow_torrents is 0, so the check box is clear.
    EXPECT_FALSE(w.form->findChild<QCheckBox *>("cxBarEditItemExcludeSlowTorrents")->isChecked());
    EXPECT_EQ(w.JobsSince(before), QStringList());
}

TEST(RibbonWindow, RecentTorrentsSurviveARestart)
{
    {
        RibbonWindow w;
        auto *job = new TAddTorrent("/t/first.iso.torrent", TAddTorrentParamsRec{}, nullptr);
        // Distinct hashes give two separate torrents, and the recent list puts the newest first.
        job->Hash = HashOf('1');
        TJobPtr p(job);
        w.form->Intake().WMAddTorrent(p);
        auto *second = new TAddTorrent("/t/second.torrent", TAddTorrentParamsRec{}, nullptr);
        second->Hash = HashOf('2');
        TJobPtr q(second);
        w.form->Intake().WMAddTorrent(q);
        EXPECT_EQ(w.form->Ribbon().RecentTorrents(),
                  QStringList({"/t/second.torrent", "/t/first.iso.torrent"}));
    }
    RibbonWindow again;
    // A new window reads the list saved by the first one, in the same order.
    EXPECT_EQ(again.Ribbon().RecentTorrents(), QStringList({"/t/second.torrent", "/t/first.iso.torrent"}));
    QListWidget *pane = again.Ribbon().RecentTorrentsPane();
    ASSERT_EQ(pane->count(), 2);
    // The pane shows the file name with its last suffix removed: "/t/first.iso.torrent" becomes
    // "first.iso".
    EXPECT_EQ(pane->item(1)->text(), "first.iso");

    // A click adds the file again.
    again.Ribbon().recentTorrentClicked("/t/first.iso.torrent");
    EXPECT_TRUE(again.intake.contains("torrent /t/first.iso.torrent"));
}

TEST(RibbonWindow, TheStoredColourSchemeAppliesAtTheFirstShowing)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
        WriteIntOption(reg, "RibbonColorScheme", 2);
    }
    // Blue is applied first so the applied index reads 0 until the first showing applies the
    // stored 2.
    ApplyColorScheme("Blue");
    RibbonWindow w;
    EXPECT_EQ(AppliedColorSchemeIndex(), 0) << "nothing before the first showing";
    w.form->show();
    EXPECT_EQ(AppliedColorSchemeIndex(), 2);
    EXPECT_EQ(w.Ribbon().ColorSchemeIndex(), 2);

    // A choice is what the window keeps.
    w.Ribbon().SchemeAction(0)->trigger();
    EXPECT_EQ(w.form->Options().RibbonColorScheme, 0);
}

TEST(RibbonWindow, TheHelpTabsCommandsOpenTheirWindows)
{
    RibbonWindow w;
    w.form->show();

    bool aboutSeen = false;
    // The trigger runs the about form's own loop, so this zero-delay timer fires inside it,
    // records that the form exists and rejects it so the trigger returns.
    QTimer::singleShot(0, [&] {
        aboutSeen = AboutForm() != nullptr;
        if (AboutForm()) AboutForm()->reject();
    });
    w.Action("dxBarLargeButtonHelpAbout")->trigger();
    EXPECT_TRUE(aboutSeen);

    w.Action("dxBarLargeButtonSubmit")->trigger();
    TFeedbackForm *feedback = FeedbackForm();
    ASSERT_NE(feedback, nullptr);
    // A second trigger reuses the open feedback window, which the test then deletes itself.
    w.Action("dxBarLargeButtonSubmit")->trigger();
    EXPECT_EQ(FeedbackForm(), feedback) << "one window";
    delete feedback;

    bool wizardSeen = false;
    QTimer::singleShot(0, [&] {
        wizardSeen = WizardForm() != nullptr;
        if (WizardForm()) WizardForm()->reject();
    });
    w.Action("dxBarLargeButtonWizard")->trigger();
    EXPECT_TRUE(wizardSeen);

    // The language list: the window keeps the choice it saves.
    w.form->Ribbon().Help().ChooseLanguage(2);
    EXPECT_EQ(w.form->Options().LanguageIndex, 2);
    EXPECT_EQ(w.form->property("Tag").toInt(), 2);
}

// Full screen hides the ribbon's groups, so its way back stays in the tab
// row, and the keys a desktop program answers (F11, Escape) work too; the
// control's hint says what a click does.
TEST(RibbonWindow, FullScreenHasAWayBackByAVisibleControlAndByKey)
{
    RibbonWindow w;
    w.form->show();
    // The form is made the active window so QTest key clicks reach it.
    QApplication::setActiveWindow(w.form.get());
    auto *hot = w.form->findChild<QToolButton *>("hotFullScreen");
    ASSERT_NE(hot, nullptr);
    EXPECT_TRUE(hot->isVisible());
    EXPECT_EQ(hot->toolTip(), "Full Screen.");
    TLayoutMode &layout = w.form->Ribbon().Layout();
    struct Way
    {
        const char *what;
        std::function<void()> in, out;
    };
    // Four ways in and out; the last one enters by the browser's command and leaves by the
    // control.
    const Way ways[] = {
        {"the control", [&] { hot->click(); }, [&] { hot->click(); }},
        {"F11", [&] { QTest::keyClick(w.form.get(), Qt::Key_F11); }, [&] { QTest::keyClick(w.form.get(), Qt::Key_F11); }},
        {"F11 and Escape", [&] { QTest::keyClick(w.form.get(), Qt::Key_F11); },
         [&] { QTest::keyClick(w.form.get(), Qt::Key_Escape); }},
        {"the browser's command", [&] { w.Action("dxBarLargeButtonFullScreen")->trigger(); }, [&] { hot->click(); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        way.in();
        QApplication::processEvents();
        // ASSERT ends the loop at the first way that fails to enter, since each later way assumes
        // the normal layout was restored.
        ASSERT_TRUE(layout.FullScreenLayout());
        EXPECT_FALSE(w.Ribbon().TabGroupsVisible());
        EXPECT_TRUE(w.form->Ribbon().NavBarSplitter()->IsClosed());
        EXPECT_TRUE(hot->isVisible()) << "the way back stays in sight";
        EXPECT_EQ(hot->toolTip(), "Original size.");
        way.out();
        QApplication::processEvents();
        EXPECT_FALSE(layout.FullScreenLayout());
        EXPECT_TRUE(w.Ribbon().TabGroupsVisible());
        EXPECT_FALSE(w.form->Ribbon().NavBarSplitter()->IsClosed());
        EXPECT_EQ(hot->toolTip(), "Full Screen.");
    }
    // Outside full screen Escape leaves the layout alone.
    QTest::keyClick(w.form.get(), Qt::Key_Escape);
    EXPECT_FALSE(layout.FullScreenLayout());
}

TEST(RibbonWindow, FullScreenTwiceRestoresTheLayout)
{
    RibbonWindow w;
    w.form->show();
    QAction *nav = w.Action("actSplitterNavBar");
    const bool navChecked = nav->isChecked();
    // The navigation pane comes back as wide as it was, not at its reopen size.
    TSplitterCollapser *navBar = w.form->Ribbon().NavBarSplitter();
    // Opens the pane 60 pixels past its reopen size, so getting its width back shows the size was
    // kept rather than reset.
    navBar->OpenTo(navBar->ReopenSize() + 60, false);
    const int navWidth = navBar->PaneSize();
    // The first toggle (i == 0) hides the groups and folds the navigation pane; the second brings
    // both back.
    for (int i = 0; i < 2; ++i) {
        w.form->Ribbon().Layout().Toggle();
        EXPECT_EQ(w.Ribbon().TabGroupsVisible(), i == 1);
        EXPECT_EQ(navBar->IsClosed(), i == 0);
    }
    EXPECT_EQ(nav->isChecked(), navChecked);
    EXPECT_EQ(navBar->PaneSize(), navWidth);

    // Minimising the ribbon is the stored option's state.
    w.Ribbon().MinimizedAction()->trigger();
    EXPECT_TRUE(w.Action("actRibbonMinimized")->isChecked());
    EXPECT_TRUE(w.form->Options().RibbonMinimized);
    w.Ribbon().MinimizedAction()->trigger();
    EXPECT_FALSE(w.Action("actRibbonMinimized")->isChecked());
}

} // namespace

namespace {

// Pictures of the whole window on each tab, in each scheme and minimised, for
// a look by eye (BW_SCREENSHOT_DIR, else the test's own folder).
TEST(RibbonWindow, PicturesOfTheWindow)
{
    RibbonWindow w;
    w.form->resize(1100, 760);
    w.ShowAndSettle();
    QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    // Without BW_SCREENSHOT_DIR, the pictures go under the test root's screens folder.
    if (dir.isEmpty()) dir = bwtest::TestRoot() + "/screens";
    ASSERT_TRUE(QDir().mkpath(dir));
    // Three schemes times five tabs gives fifteen files named window-scheme-tab.png, where tab is
    // the Tab value; a last picture shows the minimised ribbon.
    for (int scheme = 0; scheme < 3; ++scheme) {
        w.Ribbon().ChooseColorScheme(scheme);
        for (int tab : {Tab::TabHome, Tab::TabTorrents, Tab::TabSession, Tab::TabSettings, Tab::TabHelp}) {
            w.Ribbon().SetCurrentTab(tab);
            QApplication::processEvents();
            EXPECT_TRUE(
                w.form->grab().save(QStringLiteral("%1/window-%2-%3.png").arg(dir).arg(scheme).arg(tab)));
        }
    }
    w.Ribbon().SetCurrentTab(Tab::TabHome);
    w.Ribbon().MinimizedAction()->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(w.form->grab().save(dir + "/window-minimised.png"));
}

} // namespace
