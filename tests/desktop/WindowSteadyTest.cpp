// The main window as a user meets it on today's screens under a window
// manager: the list's columns through "Up" in sight with names readable at
// 1280 x 800 and 1920 x 1080, one native window from the start to the first
// page view of the browser, and a window that keeps its size and place
// through a tab change, full screen and back, and a trip to the tray.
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

constexpr int ColName = 1;
constexpr int ColUp = 10;

std::string Str(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Starts the program on a screen of size with the five long-named torrents
// and waits until its start is over: the main window shown, uncovered.
std::optional<TWindow> StartOn(TDesktop &desk, QSize size, bool tray = false)
{
    desk.SetScreenSize(size);
    if (!desk.Start()) {
        ADD_FAILURE() << desk.Error().toStdString();
        return std::nullopt;
    }
    if (tray) EXPECT_TRUE(desk.OwnSystemTray());
    EXPECT_TRUE(TDesktop::PassFirstStart());
    QStringList args;
    for (const QString &name : LongNames)
        args << MakeTorrent(bwtest::TestRoot(), name);
    if (!desk.StartProgram(args)) {
        ADD_FAILURE() << desk.Error().toStdString();
        return std::nullopt;
    }
    std::optional<TWindow> main;
    const bool started = TDesktop::Until(
        [&] {
            main = desk.WaitForWindow(MainWindow, 1000);
            return main && desk.Covering(*main).empty() &&
                   desk.WaitForWidget([](const TWidget &w) { return w.className == "TRibbonTabBar"; }, 1000);
        },
        120000);
    if (!started) {
        ADD_FAILURE() << "the main window never showed uncovered";
        return std::nullopt;
    }
    return desk.WaitForSettledWindow(QStringLiteral("Brambleworth "), 60000) ? desk.WaitForWindow(MainWindow, 1000)
                                                                              : std::nullopt;
}

// Clicks the ribbon tab captioned caption with the real pointer and waits until it is current.
bool ClickRibbonTab(TDesktop &desk, const QString &caption)
{
    auto isRibbonBar = [](const TWidget &w) { return w.className == "TRibbonTabBar"; };
    const auto bar = desk.WaitForWidget(isRibbonBar, 60000);
    if (!bar) return false;
    const QJsonArray tabs = bar->extra.value("tabs").toArray();
    int index = -1;
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs.at(i).toObject().value("text").toString().remove('&') == caption) index = i;
    if (index < 0) return false;
    desk.Click(RectOf(tabs.at(index).toObject().value("rect")).center());
    return bool(desk.WaitForWidget(
        [&](const TWidget &w) { return isRibbonBar(w) && w.extra.value("current").toInt() == index; }, 15000));
}

// The window's client area once it has been where it is for a moment (a
// window manager answers moves and state changes in steps).
QRect SteadyClient(TDesktop &desk)
{
    QRect last;
    int same = 0;
    TDesktop::Until(
        [&] {
            const auto w = desk.WaitForWindow(MainWindow, 1000);
            const QRect now = w ? w->client : QRect();
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 25;
        },
        15000);
    return last;
}

} // namespace

// On both screens the list shows every column from "#" through "Up" without
// scrolling sideways, and the names are readable: whole at 1920 x 1080, at
// 1280 x 800 as much as fits (at least 16 characters), whole in their tips.
TEST(DesktopWindowFit, TheColumnsThroughUpShowAndNamesRead)
{
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        TDesktop desk;
        const auto main = StartOn(desk, size);
        ASSERT_TRUE(main);
        const auto header = desk.WaitForWidget(
            [](const TWidget &w) {
                return w.className == "DropDownHeader" && w.extra.value("sections").toArray().size() == 14 &&
                       w.extra.value("rows").toInt() == LongNames.size();
            },
            120000);
        ASSERT_TRUE(header) << "the five torrents are not listed";
        EXPECT_EQ(header->extra.value("offset").toInt(), 0);
        const QJsonArray sections = header->extra.value("sections").toArray();
        const QRect inSight = header->rect.intersected(main->client).intersected(QRect(QPoint(0, 0), size));
        int right = header->rect.left();
        for (int c = 0; c <= ColUp; ++c)
            right += sections.at(c).toInt();
        EXPECT_LE(right, inSight.right() + 1) << "the columns through Up run off the list";
        const QFontMetrics cells(QFont(QStringLiteral("Tahoma"), 8));
        const int name = sections.at(ColName).toInt();
        if (size.width() >= 1920) {
            for (const QString &n : LongNames)
                EXPECT_GE(name, cells.horizontalAdvance(n) + 16) << n.toStdString();
            int all = header->rect.left();
            for (const QJsonValue &s : sections)
                all += s.toInt();
            EXPECT_LE(all, inSight.right() + 1) << "not every column shows at 1920 x 1080";
        } else {
            EXPECT_GE(name, cells.horizontalAdvance(QString(16, 'n')) + 16);
        }
        TDesktop::Until([] { return false; }, 3000); // the names replace the hashes at the first refresh
        desk.SaveScreenshot(QStringLiteral("window-fit-list-%1x%2").arg(size.width()).arg(size.height()));
        EXPECT_TRUE(desk.StopProgram(60000));
    }
}

// The first page view of the browser remakes nothing: the main window keeps
// its X window and its place.
TEST(DesktopWindowFit, TheFirstPageViewKeepsTheNativeWindow)
{
    TDesktop desk;
    const auto main = StartOn(desk, QSize(1920, 1080));
    ASSERT_TRUE(main);
    const QRect before = SteadyClient(desk);
    ASSERT_TRUE(ClickRibbonTab(desk, QStringLiteral("Internet")));
    ASSERT_TRUE(desk.WaitForWidget(Named("BrowserHost"), 60000)) << "no browser";
    ASSERT_TRUE(desk.WaitForWidget([](const TWidget &w) { return w.className.contains("WebEngine"); }, 60000))
        << "no page view";
    const QRect after = SteadyClient(desk);
    const auto now = desk.WaitForWindow(MainWindow, 1000);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->id, main->id) << "the native window was made anew";
    EXPECT_EQ(after, before) << Str(before) << " became " << Str(after);
    desk.SaveScreenshot("window-fit-first-page-view");
    EXPECT_TRUE(desk.StopProgram(60000));
}

// The window keeps its size and place through the Session tab's first
// opening, full screen and back (the navigation bar as wide as before), and
// a trip to the tray and back, maximised or not.
TEST(DesktopWindowFit, TheWindowKeepsItsPlace)
{
    TDesktop desk;
    const auto main = StartOn(desk, QSize(1920, 1080), true);
    ASSERT_TRUE(main);
    const QRect first = SteadyClient(desk);

    ASSERT_TRUE(ClickRibbonTab(desk, QStringLiteral("Session")));
    EXPECT_EQ(SteadyClient(desk), first) << "the Session tab changed the window";

    const auto nav = desk.WaitForWidget(Named("NavBarHost"), 30000);
    ASSERT_TRUE(nav);
    for (const char *caption : {"Full Screen", "Original Size"}) {
        const auto button = desk.WaitForWidget(
            [&](const TWidget &w) { return w.objectName == "hotFullScreen" && w.text == caption; }, 30000);
        ASSERT_TRUE(button) << caption;
        desk.Click(button->rect.center());
        ASSERT_TRUE(desk.WaitForWidget(
            [&](const TWidget &w) { return w.objectName == "hotFullScreen" && w.text != caption; }, 30000))
            << caption;
    }
    EXPECT_EQ(SteadyClient(desk), first) << "full screen and back changed the window";
    const auto navAfter = desk.WaitForWidget(Named("NavBarHost"), 30000);
    ASSERT_TRUE(navAfter);
    EXPECT_EQ(navAfter->rect.width(), nav->rect.width()) << "the navigation bar came back narrower";

    // To the tray by the frame's close button (the window goes to the tray
    // on close), back by a second start.
    const auto toTrayAndBack = [&] {
        const auto w = desk.WaitForWindow(MainWindow, 1000);
        ASSERT_TRUE(w);
        desk.Click(QPoint(w->outer.right() - 9, w->outer.top() + (w->client.top() - w->outer.top()) / 2));
        ASSERT_TRUE(TDesktop::Until([&] { return !desk.WaitForWindow(MainWindow, 200); }, 30000))
            << "the window did not go to the tray";
        ASSERT_TRUE(desk.StartAgain());
        ASSERT_TRUE(desk.WaitForWindow(MainWindow, 30000)) << "the window did not come back";
    };
    for (int trip = 0; trip < 2; ++trip) {
        SCOPED_TRACE(trip);
        toTrayAndBack();
        EXPECT_EQ(SteadyClient(desk), first) << "a trip to the tray moved the window";
    }

    // Maximised by a double click on the title, it comes back maximised.
    const auto w = desk.WaitForWindow(MainWindow, 1000);
    ASSERT_TRUE(w);
    const QPoint title(w->outer.center().x(), w->outer.top() + (w->client.top() - w->outer.top()) / 2);
    desk.Click(title);
    desk.Click(title);
    ASSERT_TRUE(TDesktop::Until(
        [&] {
            const auto m = desk.WaitForWindow(MainWindow, 200);
            return m && m->states.contains("_NET_WM_STATE_MAXIMIZED_VERT");
        },
        30000))
        << "openbox did not maximise the window";
    const QRect maximised = SteadyClient(desk);
    toTrayAndBack();
    EXPECT_TRUE(TDesktop::Until(
        [&] {
            const auto m = desk.WaitForWindow(MainWindow, 200);
            return m && m->states.contains("_NET_WM_STATE_MAXIMIZED_VERT");
        },
        30000))
        << "the tray un-maximised the window";
    EXPECT_EQ(SteadyClient(desk), maximised);
    desk.SaveScreenshot("window-fit-back-from-the-tray");
    EXPECT_TRUE(desk.StopProgram(60000));
}
