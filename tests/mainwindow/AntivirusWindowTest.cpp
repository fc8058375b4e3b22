// The anti-virus area inside the main window: its page is the "AVG Module"
// detail page, and the navigation bar's group 0 leads there once the
// preparation has set it up.
#include "AVGModulePage.h"
#include "AntivirusArea.h"
#include "CommandsFixture.h"
#include "NavigationBar.h"

#include <QTabWidget>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {

TEST(AntivirusWindow, ThePageIsTheAvgDetailPageAndGroupZeroLeadsThere)
{
    Window w;
    TAntivirusArea &av = w.form->Antivirus();
    TDetailPages *pages = w.Pages();
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(av.Page(), nullptr);
    EXPECT_EQ(pages->Pages()->tabText(TDetailPages::PageAvg), "AVG Module");
    EXPECT_EQ(pages->Pages()->widget(TDetailPages::PageAvg)->findChild<TAVGModulePage *>(), av.Page());

    w.form->BuildNavBar();
    TNavigationBar &bar = w.form->NavBar();
    av.Prepare();
    EXPECT_EQ(bar.GroupCaption(0), "AVG Plugin");
    EXPECT_EQ(bar.GroupHint(0), "Opens the AVG Module interface...");
    EXPECT_EQ(bar.GroupImage(0), 227);
    EXPECT_EQ(bar.LinkCount(0), 0);
    EXPECT_FALSE(bar.GroupExpandable(0));

    pages->ShowPage(TDetailPages::PageSession);
    emit bar.groupHeaderClicked(1);
    EXPECT_EQ(pages->ActivePage(), TDetailPages::PageSession);
    emit bar.groupHeaderClicked(0);
    EXPECT_EQ(pages->ActivePage(), TDetailPages::PageAvg);
}

} // namespace
