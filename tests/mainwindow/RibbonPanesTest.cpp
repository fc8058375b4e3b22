// The Settings tab's "Navigation Bar Options" (the bar's view style, kept as
// the window's option) and the search box's splitter above the navigation bar.
#include "CommandsFixture.h"
#include "GlobalUnit.h"
#include "LayoutMode.h"
#include "NavBarArea.h"
#include "NavigationBar.h"
#include "Registry.h"
#include "RibbonArea.h"
#include "WebArea.h"
#include "WindowOptions.h"

#include <QComboBox>
#include <QSplitter>
#include <QWidgetAction>

using namespace commandstest;

namespace {

using Tab = TRibbonWidget::Tab;

// Writes each name and value as a string under the program's key, creating the key if needed. An
// ASSERT failure here ends only this helper, not the calling test.
void StoreOptions(const QList<std::pair<const char *, const char *>> &values)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
    for (const auto &[name, value] : values)
        reg.WriteString(QLatin1String(name), QLatin1String(value));
}

struct PanesWindow : Window
{
    // Clears the global terminating flag before the window is built, so a flag left set elsewhere
    // doesn't change how the window starts.
    PanesWindow() { Global().SetTerminating(false); }
    TNavigationBar &Bar() const { return form->Navigation().NavBar(); }
    QComboBox *ViewStyles() const { return form->Navigation().ViewStyleList(); }
};

} // namespace

TEST(NavigationBarOptions, TheViewStyleListSitsOnTheSettingsTabAndStylesTheBar)
{
    // The stored view 3 should select list index 3, which the bar shows as SideBarView.
    StoreOptions({{"NavigationBarView", "3"}, {"WizardFirstRun", "0"}, {"AssociatePerformCheck", "0"}});
    {
        PanesWindow w;
        TRibbonGroup *group = w.form->Ribbon().Widget().Group(Tab::TabSettings, "Navigation Bar Options");
        ASSERT_NE(group, nullptr);
        ASSERT_NE(w.ViewStyles(), nullptr);
        EXPECT_TRUE(group->isAncestorOf(w.ViewStyles()));
        // The list holds four styles, and index 1 is ExplorerBarView, which is also the fallback
        // for values outside the list.
        EXPECT_EQ(w.ViewStyles()->count(), 4);
        EXPECT_EQ(w.ViewStyles()->itemText(1), "ExplorerBarView");
        // The stored choice is shown, and the bar takes it at the first showing.
        EXPECT_EQ(w.ViewStyles()->currentIndex(), 3);
        w.form->show();
        EXPECT_EQ(w.Bar().property("viewStyle").toString(), "SideBarView");

        // Choosing index 2 sets the style by name, restyles the bar and records 2 in the window's
        // options.
        w.ViewStyles()->setCurrentIndex(2);
        EXPECT_EQ(w.form->Navigation().ViewStyle(), "NavigationPaneView");
        EXPECT_EQ(w.Bar().property("viewStyle").toString(), "NavigationPaneView");
        // In this style the heading of each group is drawn bold.
        for (int g = 0; g < w.Bar().GroupCount(); ++g)
            EXPECT_TRUE(w.Bar().topLevelItem(g)->font(0).bold()) << "group " << g;
        EXPECT_EQ(w.form->Options().NavigationBarView, 2);
    }
    // The window's scope has ended, so the option is read back from the registry as the window
    // saved it.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Brambleworth"));
    EXPECT_EQ(ReadIntOption(reg, "NavigationBarView", -1), 2)
        << "the choice is saved with the window's options";
}

TEST(NavigationBarOptions, AStoredViewOutsideTheListStartsAsTheExplorerBar)
{
    // The value 7 lies past the four entries, so the window starts on index 1.
    StoreOptions({{"NavigationBarView", "7"}, {"WizardFirstRun", "0"}, {"AssociatePerformCheck", "0"}});
    PanesWindow w;
    w.form->show();
    EXPECT_EQ(w.ViewStyles()->currentIndex(), 1);
    EXPECT_EQ(w.form->Navigation().ViewStyle(), "ExplorerBarView");
}

TEST(SearchSplitter, TheSearchBoxFoldsAwayAndComesBack)
{
    // With the layout saved and SplitterSearch at 0, the search box starts open.
    StoreOptions({{"SaveInternalLayout", "1"},
                  {"SplitterSearch", "0"},
                  {"WizardFirstRun", "0"},
                  {"AssociatePerformCheck", "0"}});
    PanesWindow w;
    w.form->resize(1000, 700);
    w.form->show();
    TSplitterCollapser *search = w.form->Ribbon().SearchSplitter();
    ASSERT_NE(search, nullptr);
    QSplitter *splitter = search->Splitter();
    ASSERT_EQ(splitter, w.form->Web().SearchSplitter());
    EXPECT_EQ(splitter->objectName(), "cxSplitterSearch");
    EXPECT_EQ(splitter->indexOf(w.form->Web().SearchBox()), 0) << "the box is on top";
    EXPECT_TRUE(splitter->isAncestorOf(&w.Bar())) << "the bar is under it";
    // The minimum and reopen sizes are both 90, so reopening gives the box back 90 pixels.
    EXPECT_EQ(search->MinimumSize(), 90);
    EXPECT_EQ(search->ReopenSize(), 90);
    EXPECT_FALSE(search->IsClosed());

    QAction *closed = w.Action("actSplitterSearch");
    ASSERT_NE(closed, nullptr);
    // The action is checked while the box is closed. The first trigger folds the box to 0 and
    // gives its space to the pane below.
    closed->trigger();
    EXPECT_TRUE(closed->isChecked());
    EXPECT_TRUE(search->IsClosed());
    EXPECT_EQ(splitter->sizes().value(0), 0);
    EXPECT_GT(splitter->sizes().value(1), 0);

    closed->trigger();
    EXPECT_FALSE(closed->isChecked());
    EXPECT_FALSE(search->IsClosed());
    EXPECT_EQ(splitter->sizes().value(0), 90);

    // The user's last state is what the window saves.
    closed->trigger();
    w.form.reset();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Brambleworth"));
    EXPECT_EQ(reg.ReadString("SplitterSearch"), "1");
}

TEST(SearchSplitter, TheFirstShowingClosesItAsStoredWithoutTouchingTheOption)
{
    // With no saved layout the box starts folded even when 0 is stored; with a saved layout it
    // follows the stored value.
    const struct
    {
        const char *what;
        const char *saveLayout;
        const char *stored;
        bool wantClosed;
    } cases[] = {
        {"no saved layout: folded away", "0", "0", true},
        {"saved layout, stored closed", "1", "1", true},
        {"saved layout, stored open", "1", "0", false},
    };
    for (const auto &c : cases) {
        StoreOptions({{"SaveInternalLayout", c.saveLayout},
                      {"SplitterSearch", c.stored},
                      {"WizardFirstRun", "0"},
                      {"AssociatePerformCheck", "0"}});
        PanesWindow w;
        w.form->resize(1000, 700);
        w.form->show();
        TSplitterCollapser *search = w.form->Ribbon().SearchSplitter();
        ASSERT_NE(search, nullptr) << c.what;
        EXPECT_EQ(search->IsClosed(), c.wantClosed) << c.what;
        EXPECT_EQ(search->Splitter()->sizes().value(0) == 0, c.wantClosed) << c.what;
        // The action's check follows only the stored value: in the first case the box is closed
        // but the action stays unchecked.
        EXPECT_EQ(w.Action("actSplitterSearch")->isChecked(), QLatin1String(c.stored) == "1")
            << c.what << ": closing at the start runs no after-close step";
    }
}
