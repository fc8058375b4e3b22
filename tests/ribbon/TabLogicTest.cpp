// What tab changes do to the window, through recorded hooks.
#include "RibbonTabLogic.h"

#include <QAction>
#include <gtest/gtest.h>

namespace {

// Shares one action between the File and Session groups and records each hook call as a string, so
// tests can compare the order of effects.
struct TabLogicFixture : ::testing::Test
{
    TabLogicFixture()
    {
        options = new QAction("&Options", &ribbon);
        // The action is checkable, so the logic presses and releases the options page through its
        // checked state.
        options->setCheckable(true);
        auto *a = new QAction("x", &ribbon);
        ribbon.AddGroup({TRibbonWidget::TabHome, TRibbonWidget::TabTorrents, TRibbonWidget::TabHelp}, "File",
                        {a});
        ribbon.AddGroup(TRibbonWidget::TabSession, "Session", {a});
        ribbon.AddGroup(TRibbonWidget::TabSettings, "Main Options", {options});
        TRibbonTabHooks hooks;
        // The pending flag lets a test make the logic believe the window has not been shown yet.
        hooks.firstShowPending = [this] { return pending; };
        hooks.fillSessionEditors = [this] { calls << "fill"; };
        hooks.emptyOptionsBand = [this] { calls << "empty"; };
        // The checked state is read when the hook runs, so "options down" shows the action was
        // checked before optionsClick.
        hooks.optionsClick = [this] { calls << (options->isChecked() ? "options down" : "options up"); };
        hooks.raisePanel = [this](TRibbonWidget::Panel p) {
            calls << (p == TRibbonWidget::Panel::Browser ? "browser" : "torrents");
        };
        // Parented to the ribbon, so it is destroyed with it.
        logic = new TRibbonTabLogic(&ribbon, options, hooks, &ribbon);
    }
    TRibbonWidget ribbon;
    QAction *options = nullptr;
    TRibbonTabLogic *logic = nullptr;
    bool pending = false;
    QStringList calls;
};

TEST_F(TabLogicFixture, SettingsOpensTheOptionsPage)
{
    ribbon.SetCurrentTab(TRibbonWidget::TabSettings);
    // Entering Settings presses the options action and calls optionsClick once.
    EXPECT_EQ(calls, QStringList({"options down"}));
    EXPECT_TRUE(options->isChecked());
}

TEST_F(TabLogicFixture, SettingsToHomeEmptiesTheBandReleasesTheButtonAndShowsTheTorrents)
{
    ribbon.SetCurrentTab(TRibbonWidget::TabSettings);
    calls.clear();
    ribbon.SetCurrentTab(TRibbonWidget::TabHome);
    // Leaving Settings empties the options band before raising the torrents panel, and the options
    // action is released.
    EXPECT_EQ(calls, QStringList({"empty", "torrents"}));
    EXPECT_FALSE(options->isChecked());
}

TEST_F(TabLogicFixture, OnlyTheSessionTabRefillsTheEditors)
{
    ribbon.SetCurrentTab(TRibbonWidget::TabSession);
    // Entering Session fills the editors first, then empties the band and raises the torrents
    // panel.
    EXPECT_EQ(calls, QStringList({"fill", "empty", "torrents"}));
    calls.clear();
    ribbon.SetCurrentTab(TRibbonWidget::TabHelp);
    // Help does not refill the session editors.
    EXPECT_FALSE(calls.contains("fill"));
}

TEST_F(TabLogicFixture, NothingHappensBeforeTheFirstShowing)
{
    pending = true;
    for (int tab : {TRibbonWidget::TabSettings, TRibbonWidget::TabSession, TRibbonWidget::TabHome})
        ribbon.SetCurrentTab(tab);
    // While the first showing is pending, no hook runs, not even for Settings.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(options->isChecked());
}

TEST_F(TabLogicFixture, EachTabBringsItsPanel)
{
    const struct
    {
        int tab;
        const char *panel;
    } cases[] = {{TRibbonWidget::TabHome, "torrents"},
                 {TRibbonWidget::TabInternet, "browser"},
                 {TRibbonWidget::TabTorrents, "torrents"},
                 {TRibbonWidget::TabSession, "torrents"},
                 {TRibbonWidget::TabHelp, "torrents"}};
    for (const auto &c : cases) {
        calls.clear();
        // Click on its own raises only the tab's panel; no band or editor hooks run.
        logic->Click(c.tab);
        EXPECT_EQ(calls, QStringList({c.panel})) << c.tab;
    }
    calls.clear();
    logic->Click(TRibbonWidget::TabSettings);
    // Settings raises no panel.
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(TabLogicFixture, OptionsMenuOpensTheSettingsTabOrThePageOnce)
{
    logic->OptionsMenuClick();
    // From another tab, the menu switches to Settings, which presses the options page once.
    EXPECT_EQ(ribbon.CurrentTab(), TRibbonWidget::TabSettings);
    EXPECT_EQ(calls, QStringList({"options down"}));
    calls.clear();
    logic->OptionsMenuClick(); // the page is open: nothing
    EXPECT_TRUE(calls.isEmpty());
    options->setChecked(false);
    // Once the page is released, the menu presses it again even though Settings is already in
    // front.
    logic->OptionsMenuClick();
    EXPECT_EQ(calls, QStringList({"options down"}));
}

} // namespace
