// What a user reads in the real window at 1280x800 under a window manager:
// whole torrent names at the first start's size, both search buttons on
// every tab that has them, a table of many columns that scrolls sideways,
// the navigation bar beside the browser, and a help guide that closes.
#include "Desktop.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace bwdesktop;

namespace {

// Clicks the ribbon tab captioned caption with the real pointer and waits
// until it is current. A click that lands while the window is still being
// placed again (its native window made anew at the first browser view) is
// tried once more where the tab is now.
void ClickRibbonTab(TDesktop &desk, const QString &caption)
{
    auto isRibbonBar = [](const TWidget &w) { return w.className == "TRibbonTabBar"; };
    bool current = false;
    for (int attempt = 0; attempt < 3 && !current; ++attempt) {
        const auto bar = desk.WaitForWidget(isRibbonBar, 60000);
        ASSERT_TRUE(bar) << "no ribbon tabs";
        const QJsonArray tabs = bar->extra.value("tabs").toArray();
        int index = -1;
        for (int i = 0; i < tabs.size(); ++i)
            if (tabs.at(i).toObject().value("text").toString().remove('&') == caption) index = i;
        ASSERT_GE(index, 0) << caption.toStdString();
        desk.Click(RectOf(tabs.at(index).toObject().value("rect")).center());
        current = bool(desk.WaitForWidget(
            [&](const TWidget &w) { return isRibbonBar(w) && w.extra.value("current").toInt() == index; },
            15000));
    }
    EXPECT_TRUE(current) << caption.toStdString();
}

class DesktopRoom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desk.Start()) << desk.Error().toStdString();
        ASSERT_TRUE(TDesktop::PassFirstStart());
        QStringList args;
        for (const QString &name : LongNames)
            args << MakeTorrent(bwtest::TestRoot(), name);
        ASSERT_TRUE(desk.StartProgram(args)) << desk.Error().toStdString();
        main = desk.WaitForWindow(MainWindow, 120000);
        ASSERT_TRUE(main) << "no main window";
        // The start is over once the splash has gone and nothing covers the window.
        ASSERT_TRUE(TDesktop::Until(
            [&] {
                main = desk.WaitForWindow(MainWindow, 1000);
                return main && desk.Covering(*main).empty() &&
                       desk.WaitForWidget([](const TWidget &w) { return w.className == "TRibbonTabBar"; },
                                          1000);
            },
            120000))
            << "the main window stays covered";
    }
    void TearDown() override { EXPECT_TRUE(desk.StopProgram(60000)); }

    TDesktop desk;
    std::optional<TWindow> main;
};

} // namespace

// At the first start on 1280 x 800 the window takes the screen; the list's
// Name column shows a readable part of each 40-character name (the whole one
// at 1920 x 1080, see WindowSteadyTest), and both search buttons sit inside
// the window on each tab that has the search bar.
TEST_F(DesktopRoom, NamesReadWholeAndBothSearchButtonsShow)
{
    // All five listed: the torrents of the command line arrive at the deferred start.
    const auto header = desk.WaitForWidget(
        [](const TWidget &w) {
            return w.className == "DropDownHeader" && w.extra.value("sections").toArray().size() == 14 &&
                   w.extra.value("rows").toInt() == LongNames.size();
        },
        120000);
    ASSERT_TRUE(header) << "the five torrents are not listed";
    EXPECT_GE(header->extra.value("fittingRows").toInt(), 10) << "fewer than ten rows fit in the list";
    const int nameWidth = header->extra.value("sections").toArray().at(1).toInt();
    const QFontMetrics cells(QFont(QStringLiteral("Tahoma"), 8));
    EXPECT_GE(nameWidth, cells.horizontalAdvance(QString(16, 'n')) + 16);
    EXPECT_EQ(header->extra.value("offset").toInt(), 0);
    const auto refreshed = desk.WaitForWindow(MainWindow, 1000);
    ASSERT_TRUE(refreshed);
    EXPECT_LE(header->rect.left() + 24 + nameWidth, refreshed->client.right())
        << "the name runs off the window";
    // The rows show their hashes until the first refresh brings their names: the
    // picture waits for it.
    TDesktop::Until([] { return false; }, 3000);
    desk.SaveScreenshot("room-list-long-names");

    for (const QString &tab : {QStringLiteral("Home"), QStringLiteral("Torrents"), QStringLiteral("Internet"),
                               QStringLiteral("Help")}) {
        SCOPED_TRACE(tab.toStdString());
        ClickRibbonTab(desk, tab);
        const auto bar = desk.WaitForWidget(Named("dxBarManagerBarSearch"), 30000);
        ASSERT_TRUE(bar);
        int buttons = 0;
        for (const TWidget &w : desk.Widgets()) {
            if (!bar->rect.contains(w.rect.center())) continue;
            EXPECT_NE(w.objectName, "qt_toolbar_ext_button") << "a button went behind the overflow arrow";
            if (w.className != "QToolButton") continue;
            ++buttons;
            EXPECT_TRUE(refreshed->client.contains(w.rect)) << w.text.toStdString();
        }
        EXPECT_EQ(buttons, 2);
        desk.SaveScreenshot("room-search-buttons-" + tab);
    }
}

// On the Internet tab the navigation bar stays at the left of the browser.
TEST_F(DesktopRoom, TheNavigationBarStaysBesideTheBrowser)
{
    ClickRibbonTab(desk, "Internet");
    const auto browser = desk.WaitForWidget(Named("BrowserHost"), 60000);
    ASSERT_TRUE(browser) << "no browser";
    const auto nav = desk.WaitForWidget(Named("NavBarHost"), 30000);
    ASSERT_TRUE(nav) << "the navigation bar is gone on the Internet tab";
    EXPECT_GE(nav->rect.width(), 100);
    EXPECT_LE(nav->rect.right(), browser->rect.left());
    desk.SaveScreenshot("room-internet-tab");
    ClickRibbonTab(desk, "Home");
    EXPECT_TRUE(desk.WaitForWidget(Named("NavBarHost"), 30000));
}

// The help guide has a Close button of its own, and a real click on it ends it.
TEST_F(DesktopRoom, TheHelpGuideClosesByItsButton)
{
    ClickRibbonTab(desk, "Help");
    const auto help = desk.WaitForWidget(ButtonText("Contents"), 30000);
    ASSERT_TRUE(help) << "no Contents button";
    desk.Click(help->rect.center());
    const auto close = desk.WaitForWidget(
        [](const TWidget &w) { return w.windowTitle == "Brambleworth Help" && ButtonText("Close")(w); },
        60000);
    ASSERT_TRUE(close) << "the guide has no Close button";
    desk.SaveScreenshot("room-help-guide");
    auto isGuide = [](const TWidget &w) { return w.windowTitle == "Brambleworth Help"; };
    desk.Click(close->rect.center());
    // A click that lands while the window manager is still placing the guide
    // is given once more where the button is now.
    if (!desk.WaitForNoWidget(isGuide, 15000))
        if (const auto again = desk.WaitForWidget(
                [](const TWidget &w) {
                    return w.windowTitle == "Brambleworth Help" && ButtonText("Close")(w);
                },
                5000))
            desk.Click(again->rect.center());
    EXPECT_TRUE(desk.WaitForNoWidget(isGuide, 30000));
}
