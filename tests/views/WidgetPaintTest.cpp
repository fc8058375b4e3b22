/*
 * Tests for the view widgets. Most tests grab the painted widget as an image and check pixels.
 * PiecesBar and PiecesPanel turn a pieces map into coloured columns. The torrent list draws a
 * progress cell, turns header clicks into stats sort requests, sizes the name column by a width
 * rule and reacts to the Delete key. Context menus follow the row under the pointer or the current
 * row. GridView and ReportListView fit columns to their content or let one spring column take the
 * remaining width.
 */
#include "DetailWidgets.h"
#include "FileListModel.h"
#include "PeerModels.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "ViewsCommon.h"
#include "ViewsFixtures.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace views_test;

namespace {
// Zeroes the map, so progress is 0 unless a test sets it, then gives column 0 one colour and every
// other column another.
std::unique_ptr<TPiecesRec> Map(qint32 first, qint32 rest)
{
    auto m = std::make_unique<TPiecesRec>();
    std::memset(m.get(), 0, sizeof *m);
    for (int i = 0; i < LTF_PIECES_COLUMNS; ++i)
        m->colours[i] = i == 0 ? first : rest;
    return m;
}

// Converted to RGB32 so each pixel can be compared with its alpha masked off.
QImage Grab(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool AllWhite(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return false;
    return true;
}
} // namespace

// A first column of 0 or LTF_COLOUR_EMPTY_BAR marks the whole map as empty, so the red columns
// after it are not painted.
TEST(PiecesBar, EmptyMarkersLeaveTheBarWhite)
{
    PiecesBar bar;
    bar.resize(300, 21);
    for (qint32 first : {qint32(0), qint32(LTF_COLOUR_EMPTY_BAR)}) {
        bar.SetPieces(*Map(first, 0x0000FF));
        EXPECT_TRUE(AllWhite(Grab(bar))) << std::hex << first;
    }
}

// Colours arrive in Windows BGR order and are painted as RGB; at a width of 300 each map column
// lands on its own pixel column, which is why pixels 10 to 12 match columns 10 to 12.
TEST(PiecesBar, ColumnsArePaintedInRgbAndWhiteOrZeroIsBackground)
{
    PiecesBar bar;
    bar.resize(300, 21);
    auto map = Map(0x0000FF, 0x0000FF); // red in Windows order
    map->colours[10] = 0xFFFFFF;
    map->colours[11] = 0;        // the engine left it untouched
    map->colours[12] = 0xFF0000; // blue
    bar.SetPieces(*map);
    const QImage img = Grab(bar);
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.pixel(299, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.pixel(10, 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.pixel(11, 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.pixel(12, 5) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(PiecesBar::RequestWidth(300), 300);
    // The requested width is the bar width clamped to the range 1 to 4096.
    EXPECT_EQ(PiecesBar::RequestWidth(9000), 4096);
    EXPECT_EQ(PiecesBar::RequestWidth(0), 1);
}

TEST(PiecesBar, HidingThePanelClearsBarAndProgress)
{
    PiecesPanel panel;
    panel.resize(300, 60);
    panel.show();
    auto map = Map(0x0000FF, 0x0000FF);
    map->progress = 0.42f;
    panel.SetPieces(*map);
    // Progress 0.42 shows on the bar as 42.
    EXPECT_EQ(panel.Progress()->value(), 42);
    EXPECT_TRUE(panel.Bar()->HasMap());
    // Hiding and then showing again must drop both the map and the progress value.
    panel.hide();
    panel.show();
    EXPECT_EQ(panel.Progress()->value(), 0);
    EXPECT_TRUE(AllWhite(Grab(*panel.Bar())));
}

TEST(TorrentListPainting, ProgressCellHasFrameAndFill)
{
    TorrentListModel model;
    TorrentListProxy proxy;
    proxy.setSourceModel(&model);
    TTorrentStatusRec s = Status("x");
    s.progress = 0.5f;
    model.Add(Torrent(1, s));
    TorrentListView view;
    view.SetModels(&model, &proxy);
    view.resize(900, 200);
    view.show();
    const QRect cell = view.visualRect(proxy.index(0, TorrentListModel::ColProgress));
    ASSERT_TRUE(cell.isValid());
    const QImage img = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int y = cell.center().y();
    // The frame at the text rectangle's right edge, the fill over the left half.
    const QRect text(cell.left() + 1, cell.top(), cell.width() - 2, cell.height());
    EXPECT_EQ(img.pixel(text.right(), y) & 0xFFFFFF, 0xC0C0C0u);
    // The fill starts 2 pixels left of the text rectangle over a width 2 pixels wider; the point 3
    // pixels past its end must not carry the fill colour.
    const int fillRight = text.left() - 2 + TorrentListDelegate::FillWidth(0.5, text.width() + 2);
    EXPECT_EQ(img.pixel(text.left() + 3, cell.top() + 2) & 0xFFFFFF, 0xD2D2FFu);
    EXPECT_NE(img.pixel(fillRight + 3, cell.top() + 2) & 0xFFFFFF, 0xD2D2FFu);
    // Half of 65 is 32.5, and the width comes back as 32.
    EXPECT_EQ(TorrentListDelegate::FillWidth(0.5, 65), 32);
}

TEST(TorrentListHeader, PlainLeftClickSortsAndModifiedClickDoesNot)
{
    TorrentListModel model;
    TorrentListProxy proxy;
    proxy.setSourceModel(&model);
    for (int i = 1; i <= 3; ++i) {
        TTorrentStatusRec s = Status();
        // Download rates of 9, 8 and 7, so torrent 3 is the slowest.
        s.download_payload_rate = float(10 - i);
        model.Add(Torrent(i, s));
    }
    TorrentListView view;
    view.SetModels(&model, &proxy);
    view.resize(900, 200);
    view.show();
    QSignalSpy stats(&view, &TorrentListView::statsSortRequested);
    QHeaderView *h = view.header();
    const QPoint down(h->sectionViewportPosition(TorrentListModel::ColDown) + 10, h->height() / 2);
    // A shift-click and a right-click on the same header section must not ask for a stats sort.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::ShiftModifier, down);
    EXPECT_EQ(stats.count(), 0);
    QTest::mouseClick(h->viewport(), Qt::RightButton, Qt::NoModifier, down);
    EXPECT_EQ(stats.count(), 0);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, down);
    ASSERT_EQ(stats.count(), 1);
    // The list's Down column maps to stats column 21, the download rate column.
    EXPECT_EQ(stats[0][0].toInt(), 21);
    EXPECT_TRUE(stats[0][1].toBool());
    // The list proxy sorts too: ascending puts source row 2, the torrent at rate 7, first.
    EXPECT_EQ(proxy.mapToSource(proxy.index(0, 0)).row(), 2); // slowest first
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, down);
    ASSERT_EQ(stats.count(), 2);
    // A second click on the same section flips the order to descending.
    EXPECT_FALSE(stats[1][1].toBool());

    const QPoint started(h->sectionViewportPosition(TorrentListModel::ColStarted) + 10, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, started);
    ASSERT_EQ(stats.count(), 3);
    // Started has no matching stats column, so -1 is requested.
    EXPECT_EQ(stats[2][0].toInt(), -1);
}

TEST(TorrentListView, NameWidthRuleAndDeleteKey)
{
    TorrentListModel model;
    TorrentListProxy proxy;
    proxy.setSourceModel(&model);
    model.Add(Torrent(1));
    TorrentListView view;
    view.SetModels(&model, &proxy);
    QHeaderView *h = view.header();
    // Name has room for 40 characters where that fits beside every other
    // column; with less room it narrows, down to 16 characters, so that the
    // columns through "Up" stay in sight, and the later ones scroll sideways.
    const int name = TorrentListModel::ColName;
    // Measured in the view's font, minimum is at least 40 characters wide and readable at least
    // 16.
    const int minimum = view.NameMinimumWidth();
    const int readable = view.NameReadableWidth();
    EXPECT_GE(minimum, QFontMetrics(view.font()).horizontalAdvance(QString(40, 'n')));
    EXPECT_GE(readable, QFontMetrics(view.font()).horizontalAdvance(QString(16, 'n')));
    int others = 0, throughUp = 0;
    for (int c = 0; c < h->count(); ++c) {
        if (c == name) continue;
        others += h->sectionSize(c);
        if (c <= TorrentListModel::ColUp) throughUp += h->sectionSize(c);
    }
    const struct
    {
        int width, nameWidth;
    } narrow[] = {{300, readable},
                  {throughUp + readable, readable},
                  {throughUp + readable + 50, readable + 50},
                  {others + minimum - 1, minimum}};
    for (const auto &c : narrow) {
        view.ApplyNameWidthRule(c.width);
        EXPECT_EQ(h->sectionResizeMode(name), QHeaderView::Interactive) << c.width;
        EXPECT_EQ(h->sectionSize(name), c.nameWidth) << c.width;
        if (c.width >= throughUp + readable)
            EXPECT_LE(h->sectionPosition(TorrentListModel::ColUp) + h->sectionSize(TorrentListModel::ColUp),
                      c.width)
                << "Up out of sight at " << c.width;
    }
    // Once every other column plus minimum fits, the name column switches to Stretch.
    for (int width : {others + minimum, 1600}) {
        view.ApplyNameWidthRule(width);
        EXPECT_EQ(h->sectionResizeMode(name), QHeaderView::Stretch) << width;
    }

    view.resize(900, 200);
    view.show();
    QSignalSpy del(&view, &TorrentListView::deleteRequested);
    QTest::keyClick(&view, Qt::Key_Delete);
    // Delete with nothing selected emits nothing; with one row selected it emits once.
    EXPECT_EQ(del.count(), 0);
    view.setCurrentIndex(proxy.index(0, 0));
    view.selectionModel()->select(proxy.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(del.count(), 1);
}

namespace {
// A right-click near the top edge of the second row of three selects that row (a pointer read
// through the wrong widget lands a header height higher); the menu key acts on the current row.
template <class View> void ExpectMenusActOnTheirRow(View &view)
{
    view.resize(900, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAbstractItemModel *model = view.model();
    ASSERT_GE(model->rowCount(), 3);
    ASSERT_GT(view.header()->height(), 4);
    QSignalSpy menu(&view, &View::contextMenuRequested);
    view.setCurrentIndex(model->index(0, 0));

    // A point 2 pixels below the top of row 1, in viewport coordinates; a view that read the
    // pointer through itself instead of its viewport would be a header height higher and land in
    // row 0.
    const QPoint at = view.visualRect(model->index(1, 0)).topLeft() + QPoint(4, 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &click);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(view.currentIndex().row(), 1);
    const QModelIndexList rows = view.selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().row(), 1);
    // The signal carries the global position of the click.
    EXPECT_EQ(menu.last().first().toPoint(), view.viewport()->mapToGlobal(at));

    view.setCurrentIndex(model->index(2, 0));
    // The keyboard event's own position is ignored; the menu opens at the center of the current
    // row.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), view.mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(&view, &key);
    ASSERT_EQ(menu.count(), 2);
    const QModelIndexList keyed = view.selectionModel()->selectedRows();
    ASSERT_EQ(keyed.size(), 1);
    EXPECT_EQ(keyed.first().row(), 2);
    EXPECT_EQ(menu.last().first().toPoint(),
              view.viewport()->mapToGlobal(view.visualRect(model->index(2, 0)).center()));
}
} // namespace

TEST(ContextMenus, TorrentListActsOnTheRowUnderThePointer)
{
    TorrentListModel model;
    TorrentListProxy proxy;
    proxy.setSourceModel(&model);
    for (int i = 1; i <= 3; ++i)
        model.Add(Torrent(i));
    TorrentListView view;
    view.SetModels(&model, &proxy);
    ExpectMenusActOnTheirRow(view);
}

TEST(ContextMenus, FileListActsOnTheRowUnderThePointer)
{
    FileListModel files;
    // Three file lines give three rows.
    files.SetFileList(QString(40, 'a'), "a,1,1,1,1,1\nb,1,1,1,1,1\nc,1,1,1,1,1\n");
    // Name is the spring column; 316 and 504 are passed to SpringColumnWidth as its second and
    // third arguments.
    ReportListView fileView(FileListModel::ColName, 316, 504);
    fileView.setModel(&files);
    ExpectMenusActOnTheirRow(fileView);
}

TEST(GridView, SpringWidthRule)
{
    // The spring column gets the total width minus the second argument, but never less than the
    // first: 820 - 504 = 316, 821 gives 317, 900 - 564 = 336.
    EXPECT_EQ(SpringColumnWidth(820, 316, 504), 316);
    EXPECT_EQ(SpringColumnWidth(821, 316, 504), 317);
    EXPECT_EQ(SpringColumnWidth(820, 256, 564), 256);
    EXPECT_EQ(SpringColumnWidth(900, 256, 564), 336);
}

// A grid of many columns sizes each to its caption and widest value and
// scrolls sideways; values that grow widen their column, a new set of rows
// fits afresh.
TEST(GridView, ColumnsFitCaptionAndValuesAndScrollSideways)
{
    QStandardItemModel model(3, 20);
    for (int c = 0; c < 20; ++c) {
        model.setHorizontalHeaderItem(c, new QStandardItem(QStringLiteral("Caption of column %1").arg(c)));
        for (int r = 0; r < 3; ++r)
            model.setItem(r, c, new QStandardItem(c == 3 ? QStringLiteral("a value far wider than its caption")
                                                         : QStringLiteral("%1").arg(r)));
    }
    // A subclass used only to reach the protected sizeHintForColumn.
    struct : GridView
    {
        using GridView::sizeHintForColumn;
    } grid;
    grid.resize(500, 200);
    grid.SetFitColumns(true);
    grid.setModel(&model);
    grid.show();
    QApplication::processEvents();
    QHeaderView *h = grid.horizontalHeader();
    auto fits = [&](int c) {
        // A column fits when it is at least as wide as both its caption's hint and its widest
        // value's hint.
        return h->sectionSize(c) >= std::max(h->sectionSizeHint(c), grid.sizeHintForColumn(c));
    };
    for (int c = 0; c < 20; ++c)
        EXPECT_TRUE(fits(c)) << c;
    // Column 3 holds the long value in each row, so it must end up wider than column 2.
    EXPECT_GT(h->sectionSize(3), h->sectionSize(2));
    EXPECT_GT(grid.horizontalScrollBar()->maximum(), 0);

    const int before = h->sectionSize(5);
    model.item(1, 5)->setText(QStringLiteral("a value that grew while it was shown"));
    QApplication::processEvents();
    EXPECT_GT(h->sectionSize(5), before);
    EXPECT_TRUE(fits(5));

    QStandardItemModel narrow(1, 20);
    grid.setModel(&narrow);
    QApplication::processEvents();
    // Setting a new model fits its columns afresh, so column 3 loses the width its long values
    // gave it.
    EXPECT_LT(h->sectionSize(3), before);
}

// A grid that fits its columns reads only the changed rows in view, once a
// refresh: none while it is hidden, then those in view once it is shown, and
// a value that grew in a row out of view widens its column when that row
// scrolls into view.
TEST(GridView, FitsFromTheChangedRowsInViewOnly)
{
    struct CountingModel : QAbstractTableModel
    {
        // Enough rows that reading all of them on each refresh shows up clearly in rowsRead.
        int rows = 10000;
        mutable QSet<int> rowsRead;
        QString wide;
        int rowCount(const QModelIndex & = {}) const override { return rows; }
        int columnCount(const QModelIndex & = {}) const override { return 4; }
        QVariant data(const QModelIndex &index, int role) const override
        {
            if (role != Qt::DisplayRole) return {};
            rowsRead.insert(index.row());
            return index.row() == rows - 1 && index.column() == 2 && !wide.isEmpty()
                       ? wide
                       : QStringLiteral("12.5 KB/s");
        }
        void ChangeAll() { emit dataChanged(index(0, 0), index(rows - 1, 3)); }
    } model;
    GridView grid;
    grid.resize(400, 200);
    grid.SetFitColumns(true);
    grid.setModel(&model);
    QApplication::processEvents();
    model.ChangeAll();
    QApplication::processEvents();
    // Nothing may be read while the grid is hidden.
    EXPECT_TRUE(model.rowsRead.isEmpty()) << model.rowsRead.size() << " rows read while hidden";

    grid.show();
    QApplication::processEvents();
    const int inView = grid.rowAt(grid.viewport()->height() - 1) + 1;
    ASSERT_GT(inView, 1);
    model.rowsRead.clear();
    // Two changes before events are processed still read at most the rows in view plus one.
    model.ChangeAll();
    model.ChangeAll();
    QApplication::processEvents();
    EXPECT_FALSE(model.rowsRead.isEmpty());
    EXPECT_LE(model.rowsRead.size(), inView + 1) << "rows read for one refresh";

    const int before = grid.horizontalHeader()->sectionSize(2);
    model.wide = QStringLiteral("a value far wider than the others");
    model.ChangeAll();
    QApplication::processEvents();
    // The wide value is in the last row, out of view, so column 2 keeps its width until that row
    // scrolls in.
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(2), before) << "the row is out of view";
    grid.scrollToBottom();
    QApplication::processEvents();
    EXPECT_GT(grid.horizontalHeader()->sectionSize(2), before);
}

TEST(ReportListView, SpringColumnsFollowTheListWidth)
{
    FileListModel files;
    files.SetFileList(QString(40, 'a'), "a,1,1,1,1,1\n");
    ReportListView fileView(FileListModel::ColName, 316, 504);
    fileView.setModel(&files);
    fileView.SetColumnWidths(&FileListModel::DefaultWidth);
    // At 820 the file view's spring column gets its first argument, 316; at 1000 it gets 1000 -
    // 504 = 496, while the other columns keep their default widths, such as 80 for priority.
    fileView.ApplySpringRule(820);
    EXPECT_EQ(fileView.header()->sectionSize(0), 316);
    fileView.ApplySpringRule(1000);
    EXPECT_EQ(fileView.header()->sectionSize(0), 496);
    EXPECT_EQ(fileView.header()->sectionSize(FileListModel::ColPriority), 80);

    AllPeersModel peers;
    ReportListView peerView(AllPeersModel::ColAddress, 256, 564);
    peerView.setModel(&peers);
    peerView.SetColumnWidths(&AllPeersModel::DefaultWidth);
    peerView.ApplySpringRule(820);
    EXPECT_EQ(peerView.header()->sectionSize(AllPeersModel::ColAddress), 256);
    peerView.ApplySpringRule(821);
    // The peer view uses 256 and 564: 821 - 564 = 257.
    EXPECT_EQ(peerView.header()->sectionSize(AllPeersModel::ColAddress), 257);
}

TEST(GridView, EmptyGridPaintsItsText)
{
    ConnectedPeersModel peers;
    GridView grid;
    grid.setModel(&peers);
    grid.resize(400, 200);
    grid.show();
    const QImage img = grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The background colour is taken near the bottom-left corner, away from the text.
    const QRgb background = img.pixel(2, img.height() - 2);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < img.width(); ++x)
            inked += img.pixel(x, y) != background;
    // More than 20 pixels differing from the background in the top 40 rows show that the empty
    // text was drawn.
    EXPECT_GT(inked, 20);
    EXPECT_EQ(GridView::EmptyText(), "<no data to display>");
}
