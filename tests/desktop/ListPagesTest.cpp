// The torrent list and the file list as a user meets them with the real
// pointer: the headers' drop-down arrows open their menus (the remaining-time
// menu's choice sticks), and a right click inside a selection of several rows
// keeps them all selected, so the menu's command acts on each of them.
#include "Desktop.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace bwdesktop;

namespace {

// The row rectangles a view reports: row number to its first cell.
QMap<int, QRect> Rows(const TWidget &view)
{
    QMap<int, QRect> rows;
    for (const QJsonValue &v : view.extra.value("rowRects").toArray()) {
        const QJsonArray a = v.toArray();
        rows[a.at(0).toInt()] = QRect(a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt(), a.at(4).toInt());
    }
    return rows;
}

// The point on a header section's drop-down arrow (the section's last 14 pixels).
QPoint DropDownPoint(const TWidget &header, int section)
{
    const QJsonArray sizes = header.extra.value("sections").toArray();
    int x = header.rect.left() - header.extra.value("offset").toInt();
    for (int i = 0; i < section; ++i)
        x += sizes.at(i).toInt();
    return QPoint(x + sizes.at(section).toInt() - 6, header.rect.center().y());
}

std::optional<TWidget> Menu(TDesktop &desk, const QString &name, int timeoutMs = 15000)
{
    return desk.WaitForWidget([&](const TWidget &w) { return w.topLevel && w.objectName == name; },
                              timeoutMs);
}

QJsonObject Entry(const TWidget &menu, const QString &text)
{
    for (const QJsonValue &v : menu.extra.value("actions").toArray())
        if (v.toObject().value("text").toString().remove('&') == text) return v.toObject();
    return {};
}

// The view of that name and, inside it, its header.
std::optional<TWidget> View(TDesktop &desk, const QString &name,
                            const std::function<bool(const TWidget &)> &also, int timeoutMs = 60000)
{
    return desk.WaitForWidget([&](const TWidget &w) { return w.objectName == name && also(w); }, timeoutMs);
}

std::optional<TWidget> HeaderOf(TDesktop &desk, const TWidget &view)
{
    return desk.WaitForWidget(
        [&](const TWidget &w) {
            return w.className == "DropDownHeader" && view.rect.contains(w.rect.center()) &&
                   w.extra.contains("sections");
        },
        30000);
}

// Clicks a header section's arrow until its menu shows. A section beyond the
// list's right edge is first scrolled into sight with the list's scroll bar,
// as a user would; a click that lands while the window is still being placed
// is given again where the header is now.
std::optional<TWidget> OpenFromHeader(TDesktop &desk, const TWidget &view, int section, const QString &menu)
{
    auto headerOf = [&] { return HeaderOf(desk, view); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto header = headerOf();
        if (!header) return std::nullopt;
        for (int page = 0; page < 10 && !header->rect.contains(DropDownPoint(*header, section)); ++page) {
            const auto bar = desk.WaitForWidget(
                [&](const TWidget &w) {
                    return w.className == "QScrollBar" && w.rect.width() > w.rect.height() &&
                           view.rect.contains(w.rect.center());
                },
                5000);
            if (!bar) break;
            const int before = header->extra.value("offset").toInt();
            const bool right = DropDownPoint(*header, section).x() > header->rect.right();
            desk.Click(QPoint(right ? bar->rect.right() - bar->rect.height() - 4
                                    : bar->rect.left() + bar->rect.height() + 4,
                              bar->rect.center().y()));
            TDesktop::Until(
                [&] {
                    header = headerOf();
                    return header && header->extra.value("offset").toInt() != before;
                },
                3000);
            if (!header) return std::nullopt;
        }
        desk.Click(DropDownPoint(*header, section));
        if (auto opened = Menu(desk, menu, 10000)) return opened;
    }
    desk.SaveScreenshot("list-pages-no-" + menu);
    return std::nullopt;
}

class DesktopListPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desk.Start()) << desk.Error().toStdString();
        ASSERT_TRUE(TDesktop::PassFirstStart());
        QStringList args;
        for (const QString &name : {"alpha", "bravo", "charlie", "delta"})
            args << MakeTorrent(bwtest::TestRoot(), name, 1);
        args << MakeTorrent(bwtest::TestRoot(), "echo-files", 4);
        listLog = QDir(bwtest::TestRoot()).filePath("list.log");
        ASSERT_TRUE(desk.StartProgram(args, {{"BRAMBLEWORTH_TEST_LIST_LOG", listLog}}))
            << desk.Error().toStdString();
        ASSERT_TRUE(desk.WaitForWindow(MainWindow, 120000)) << "no main window";
        ASSERT_TRUE(TDesktop::Until(
            [&] {
                const auto main = desk.WaitForWindow(MainWindow, 1000);
                return main && desk.Covering(*main).empty();
            },
            120000))
            << "the main window stays covered";
        list = View(
            desk, "ELVTorrents", [](const TWidget &w) { return Rows(w).size() == 5; }, 120000);
        ASSERT_TRUE(list) << "the five torrents are not listed";
    }
    void TearDown() override { EXPECT_TRUE(desk.StopProgram(60000)); }

    // The status texts of the rows as the list last wrote them.
    QStringList Statuses()
    {
        QFile f(listLog);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
            out << line.split('\t').value(1 + 6); // hash, then the columns; "Status" is the seventh
        return out;
    }

    TDesktop desk;
    std::optional<TWidget> list;
    QString listLog;
};

} // namespace

// The ETA header's arrow opens the remaining-time menu; the choice is ticked
// and made the default when the menu opens again. The Name header's arrow
// opens the torrent menu.
TEST_F(DesktopListPages, TheHeaderArrowsOpenTheirMenus)
{
    auto eta = OpenFromHeader(desk, *list, 8, "popETA");
    ASSERT_TRUE(eta) << "the ETA header's arrow opens no menu";
    desk.SaveScreenshot("list-pages-eta-menu");
    const QJsonObject arrival = Entry(*eta, "Estimated Time of Arrival");
    ASSERT_FALSE(arrival.isEmpty());
    EXPECT_TRUE(Entry(*eta, "Display Time Remaining").value("checked").toBool());
    desk.Click(RectOf(arrival.value("rect")).center());
    ASSERT_TRUE(
        desk.WaitForNoWidget([](const TWidget &w) { return w.topLevel && w.objectName == "popETA"; }, 15000));
    eta = OpenFromHeader(desk, *list, 8, "popETA");
    ASSERT_TRUE(eta);
    EXPECT_TRUE(Entry(*eta, "Estimated Time of Arrival").value("checked").toBool());
    EXPECT_TRUE(Entry(*eta, "Estimated Time of Arrival").value("default").toBool());
    EXPECT_FALSE(Entry(*eta, "Display Time Remaining").value("checked").toBool());
    desk.Key("Escape");
    ASSERT_TRUE(
        desk.WaitForNoWidget([](const TWidget &w) { return w.topLevel && w.objectName == "popETA"; }, 15000));

    const auto torrents = OpenFromHeader(desk, *list, 1, "popTorrents");
    ASSERT_TRUE(torrents) << "the Name header's arrow opens no menu";
    EXPECT_FALSE(Entry(*torrents, "Open Folder").isEmpty());
    desk.SaveScreenshot("list-pages-name-menu");
    desk.Key("Escape");

    // The speed gauges' bars sit on the Session tab beside their captions.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        const auto tabs = desk.WaitForWidget(Named("RibbonTabs"), 30000);
        ASSERT_TRUE(tabs);
        for (const QJsonValue &t : tabs->extra.value("tabs").toArray())
            if (t.toObject().value("text").toString().remove('&') == "Session")
                desk.Click(RectOf(t.toObject().value("rect")).center());
        shown = bool(desk.WaitForWidget(Named("dxBarProgressItemDownSpeedBar"), 10000));
    }
    EXPECT_TRUE(shown) << "no download gauge on the Session tab";
    EXPECT_TRUE(desk.WaitForWidget(Named("dxBarProgressItemUpSpeedBar"), 10000)) << "no upload gauge";
    desk.SaveScreenshot("list-pages-gauges");
}

// Three rows selected with a drag stay selected through a right click on
// the middle one, and the menu's "Stop Torrent" stops all three. In the file
// list the same, and its Name header's arrow opens the files menu.
TEST_F(DesktopListPages, ARightClickInsideASelectionKeepsEveryRow)
{
    QMap<int, QRect> rows = Rows(*list);
    desk.Drag(rows[0].center(), rows[2].center(), 10);
    list = View(
        desk, "ELVTorrents", [](const TWidget &w) { return w.extra.value("selectedRows").toInt() == 3; },
        15000);
    ASSERT_TRUE(list) << "the drag did not select three rows";
    desk.Click(rows[1].center(), 3);
    const auto menu = Menu(desk, "popTorrents");
    ASSERT_TRUE(menu) << "no torrent menu";
    desk.SaveScreenshot("list-pages-right-click-selection");
    list = View(
        desk, "ELVTorrents", [](const TWidget &) { return true; }, 15000);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->extra.value("selectedRows").toInt(), 3) << "the right click collapsed the selection";
    const QJsonObject stop = Entry(*menu, "Stop Torrent");
    ASSERT_FALSE(stop.isEmpty());
    desk.Click(RectOf(stop.value("rect")).center());
    EXPECT_TRUE(TDesktop::Until([&] { return Statuses().count("stopped") == 3; }, 60000))
        << Statuses().join(',').toStdString();

    // The file list of the torrent of four files.
    int echo = -1;
    rows = Rows(*View(desk, "ELVTorrents", [](const TWidget &) { return true; }));
    for (int attempt = 0; attempt < 5 && echo < 0; ++attempt) {
        // The rows are in the list's order; the torrent of four files shows its files.
        for (auto it = rows.begin(); it != rows.end() && echo < 0; ++it) {
            desk.Click(it.value().center());
            desk.WaitForWidget(Named("ELVTorrents"), 5000);
            const auto bar = desk.WaitForWidget(
                [](const TWidget &w) {
                    if (w.className != "TGuardedTabBar") return false;
                    for (const QJsonValue &t : w.extra.value("tabs").toArray())
                        if (t.toObject().value("text").toString() == "Torrent Files") return true;
                    return false;
                },
                15000);
            ASSERT_TRUE(bar) << "no detail pages";
            for (const QJsonValue &t : bar->extra.value("tabs").toArray())
                if (t.toObject().value("text").toString() == "Torrent Files")
                    desk.Click(RectOf(t.toObject().value("rect")).center());
            if (View(
                    desk, "ELVFiles", [](const TWidget &w) { return Rows(w).size() == 4; }, 10000))
                echo = it.key();
        }
    }
    ASSERT_GE(echo, 0) << "no row shows the four files";
    auto files = View(desk, "ELVFiles", [](const TWidget &w) { return Rows(w).size() == 4; });
    ASSERT_TRUE(files);
    const QMap<int, QRect> fileRows = Rows(*files);
    desk.Drag(fileRows[0].center() + QPoint(40, 0), fileRows[2].center() + QPoint(40, 0), 10);
    ASSERT_TRUE(View(
        desk, "ELVFiles", [](const TWidget &w) { return w.extra.value("selectedRows").toInt() == 3; }, 15000))
        << "the drag did not select three files";
    desk.Click(fileRows[1].center() + QPoint(40, 0), 3);
    ASSERT_TRUE(Menu(desk, "popTorrentFiles")) << "no files menu";
    desk.SaveScreenshot("list-pages-file-selection");
    files = View(
        desk, "ELVFiles", [](const TWidget &) { return true; }, 15000);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->extra.value("selectedRows").toInt(), 3) << "the right click collapsed the selection";
    desk.Key("Escape");
    ASSERT_TRUE(desk.WaitForNoWidget(
        [](const TWidget &w) { return w.topLevel && w.objectName == "popTorrentFiles"; }, 15000));

    EXPECT_TRUE(OpenFromHeader(desk, *files, 0, "popTorrentFiles"))
        << "the file list's Name arrow opens no menu";
    desk.SaveScreenshot("list-pages-files-menu");
    desk.Key("Escape");
}
