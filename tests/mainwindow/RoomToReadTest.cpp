// Room for what users read: whole torrent names at the window's first-start
// size, tables of many columns that scroll sideways, the search buttons on
// every tab that has them, the navigation bar beside the browser, and the
// status bar's download text.
#include "BrowserRules.h"
#include "CommandsFixture.h"
#include "DetailWidgets.h"
#include "GlobalUnit.h"
#include "NavBarArea.h"
#include "NavigationBar.h"
#include "RibbonArea.h"
#include "RibbonStatusBar.h"
#include "RibbonWidget.h"
#include "WebArea.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QToolBar>

using namespace commandstest;

namespace {

using Tab = TRibbonWidget::Tab;

struct RoomWindow : Window
{
    RoomWindow() { Global().SetTerminating(false); }
    TRibbonWidget &Ribbon() const { return form->Ribbon().Widget(); }
    void ShowAt(int width, int height)
    {
        form->resize(width, height);
        form->show();
        ASSERT_TRUE(bwtest::WaitFor([&] { return form->SessionTimer().isActive(); }));
        form->SessionTimer().stop();
        QApplication::processEvents();
    }
    QWidget *Named(const char *name) const { return form->findChild<QWidget *>(QLatin1String(name)); }
};

// Five names of 40 characters, as torrents are usually named.
const char *const LongNames[] = {
    "Debian-12.5.0-amd64-DVD-1-with-firmware1", "ubuntu-24.04.1-desktop-amd64-netinst.iso",
    "Big.Buck.Bunny.2008.1080p.BluRay.x264-BB", "archlinux-2024.12.01-x86_64-install-disk",
    "Sintel.2010.Open.Movie.4K.UHD.HDR10.mkv1"};

// At the window's design size each name reads whole beside every column;
// in a window of 1280 x 800 the columns through "Up" stay in sight and the
// names keep a readable part, the whole one in their tips. Ten rows show
// with the detail pages open.
TEST(RoomToRead, LongNamesReadWholeWithTenRowsShown)
{
    for (QSize size : {QSize(1500, 900), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        RoomWindow w;
        w.ShowAt(size.width(), size.height());
        for (int i = 0; i < 20; ++i) {
            const TTorrentStatusRec s = Status(LongNames[i % 5], 1, i);
            w.AddPlain(char('a' + i), &s);
        }
        QApplication::processEvents();
        TorrentListView &view = w.form->List().TorrentView();
        QHeaderView *header = view.header();
        const int name = TorrentListModel::ColName;
        const bool whole = size.width() >= 1500;
        const int lastInSight = whole ? TorrentListModel::ColumnCount - 1 : TorrentListModel::ColUp;
        ASSERT_TRUE(view.isVisible());
        EXPECT_LE(header->sectionViewportPosition(lastInSight) + header->sectionSize(lastInSight),
                  view.viewport()->width());
        EXPECT_GE(header->sectionSize(name), view.NameReadableWidth());
        int visible = 0;
        for (int r = 0; r < view.model()->rowCount(); ++r) {
            const QModelIndex i = view.model()->index(r, name);
            EXPECT_EQ(i.data().toString().size(), 40);
            EXPECT_EQ(i.data(Qt::ToolTipRole).toString(), i.data().toString());
            if (whole) EXPECT_LE(view.sizeHintForIndex(i).width(), header->sectionSize(name)) << r;
            if (view.viewport()->rect().contains(view.visualRect(i))) ++visible;
        }
        EXPECT_GE(visible, 10);
    }
}

// The peers, session and statistics tables size their columns to caption
// and values and scroll sideways instead of squeezing them.
TEST(RoomToRead, TablesOfManyColumnsFitTheirColumns)
{
    RoomWindow w;
    w.ShowAt(1000, 700);
    for (const char *name : {"tvTorrentPeers", "tvSession", "tvTorrents"}) {
        auto *grid = w.form->findChild<GridView *>(QLatin1String(name));
        ASSERT_NE(grid, nullptr) << name;
        EXPECT_TRUE(grid->FitColumns()) << name;
        EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive) << name;
        EXPECT_NE(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
    }
}

// Both buttons of the search bar lie inside the ribbon on each tab that has
// the bar, at the window's design width.
TEST(RoomToRead, BothSearchButtonsShowOnEveryTabThatHasThem)
{
    RoomWindow w;
    w.ShowAt(1000, 700);
    QToolBar *bar = w.form->Web().SearchBar();
    ASSERT_NE(bar, nullptr);
    for (int tab : TRibbonWidget::SearchBarTabs()) {
        w.Ribbon().SetCurrentTab(tab);
        QApplication::processEvents();
        QString widths;
        for (TRibbonGroup *g : w.Ribbon().Groups(tab))
            widths += QStringLiteral("%1: %2 (at least %3, wants %4); ")
                          .arg(g->Caption())
                          .arg(g->width())
                          .arg(g->minimumSizeHint().width())
                          .arg(g->sizeHint().width());
        SCOPED_TRACE(widths.toStdString());
        for (const char *name : {"dxBarButtonSearch", "dxBarLargeButtonEngines"}) {
            QWidget *button = bar->widgetForAction(w.Action(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isVisible()) << "tab " << tab << " " << name;
            const QRect at(button->mapTo(&w.Ribbon(), QPoint()), button->size());
            EXPECT_TRUE(w.Ribbon().rect().contains(at)) << "tab " << tab << " " << name;
            EXPECT_TRUE(bar->rect().contains(QRect(button->mapTo(bar, QPoint()), button->size())))
                << "tab " << tab << " " << name;
        }
    }
}

// The navigation bar stays beside the browser on the Internet tab, and its
// links still lead to the torrents and the session from there.
TEST(RoomToRead, TheNavigationBarStaysBesideTheBrowser)
{
    RoomWindow w;
    w.ShowAt(1000, 700);
    QWidget *nav = w.Named("NavBarHost");
    QWidget *browser = w.form->BrowserHost();
    ASSERT_NE(nav, nullptr);
    const struct
    {
        int group, link, tab;
        const char *shown;
    } links[] = {{1, 0, Tab::TabSession, "TorrentListHost"}, {2, 1, Tab::TabTorrents, "TorrentListHost"}};
    for (const auto &l : links) {
        w.Ribbon().SetCurrentTab(Tab::TabInternet);
        QApplication::processEvents();
        EXPECT_TRUE(browser->isVisible());
        EXPECT_TRUE(nav->isVisible());
        EXPECT_GT(nav->width(), 100);
        EXPECT_LE(nav->mapToGlobal(QPoint(nav->width(), 0)).x(), browser->mapToGlobal(QPoint()).x());
        w.form->Navigation().NavBar().ClickLink(l.group, l.link);
        QApplication::processEvents();
        EXPECT_EQ(w.Ribbon().CurrentTab(), l.tab) << l.group;
        EXPECT_TRUE(w.Named(l.shown)->isVisible()) << l.group;
        EXPECT_TRUE(nav->isVisible()) << l.group;
    }
}

// A text longer than its panel, such as a download's progress, ends in an
// ellipsis with the whole text in the panel's tip.
TEST(RoomToRead, TheStatusBarsTextFitsItsPanel)
{
    RoomWindow w;
    w.ShowAt(1000, 700);
    TRibbonStatusBar &status = w.form->Ribbon().StatusBar();
    auto *label = status.findChild<QLabel *>(QStringLiteral("StatusHint"));
    ASSERT_NE(label, nullptr);
    const QString longText = DownloadStatusText(6114770944, 1024, 1000) + QString(60, 'x');
    status.SetHint(longText);
    EXPECT_EQ(status.Hint(), longText);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(label->toolTip(), longText);
    status.SetHint(QStringLiteral("Saving \"a.zip\""));
    EXPECT_EQ(label->text(), QStringLiteral("Saving \"a.zip\""));
    EXPECT_TRUE(label->toolTip().isEmpty());
}

} // namespace
