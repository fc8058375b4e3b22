// The torrent list and the detail lists in the window: the header drop-downs
// and their menus, the statistics grid following a click in the list, names
// of torrents without metadata, the auto-managed button's two pictures, the
// speed gauges, the file list's pictures and priority words, peer rates, and
// torrent files dropped on the lists.
#include "CommandsArea.h"
#include "DetailPages.h"
#include "DetailWidgets.h"
#include "FakeTray.h"
#include "FileListModel.h"
#include "ImageLists.h"
#include "ListArea.h"
#include "MainForm.h"
#include "Messages.h"
#include "PeerModels.h"
#include "Prompts.h"
#include "TestSupport.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentRecordView.h"
#include "TorrentStatsModel.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "engine/TorrentUnit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QUrl>
#include <QWidgetAction>
#include <cstring>
#include <gtest/gtest.h>

namespace {
// Each test torrent is told apart by one letter, repeated to the forty characters of a hex info
// hash; 'a' gives forty a's.
QString HashOf(char c)
{
    return QString(40, QLatin1Char(c));
}

// Answers every yes/no question with no and shows nothing, so no dialog can stop a test.
class TNoPrompts : public IPrompts
{
public:
    bool AskYesNo(const QString &, const QString &, QWidget *) override { return false; }
    void Inform(const QString &, const QString &, QWidget *) override {}
};

// The record starts zeroed and strncpy copies at most sizeof name - 1 characters, so the last byte
// stays a NUL and a long name is cut, not left unterminated. The name may be empty.
TTorrentStatusRec Status(const char *name, int autoManaged = 1)
{
    TTorrentStatusRec rec{};
    std::strncpy(rec.name, name, sizeof rec.name - 1);
    rec.auto_managed = autoManaged;
    rec.state = 3;
    return rec;
}

// One main form per test, built with a fake tray and no prompts. Each item the form takes in is
// recorded in intake as "kind text".
struct Window
{
    std::unique_ptr<TBrambleworthForm> form;
    TDetailPages *pages = nullptr;
    QStringList intake;

    Window()
    {
        TMainFormServices s;
        s.makeTray = [] { return std::make_unique<TFakeTray>(); };
        s.prompts = std::make_shared<TNoPrompts>();
        // The observer keeps this, so a Window has to stay where it was built for as long as the
        // form lives.
        s.intakeObserver = [this](const QString &kind, const QString &text) { intake << kind + ' ' + text; };
        form = std::make_unique<TBrambleworthForm>(std::move(s));
        pages = form->findChild<TDetailPages *>();
        form->resize(1280, 800);
    }

    void Show()
    {
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Adds a row for the torrent with hash HashOf(c) and returns the TTorrent the list now holds.
    // With rec, the status is set and the row is told changed. Without it, the torrent has no
    // status at all.
    TTorrent *Add(char c, const TTorrentStatusRec *rec = nullptr)
    {
        const QString h = HashOf(c);
        QDir().mkpath(QFileInfo(TTorrent::StartupFileName(h)).absolutePath());
        form->List().AddTorrentRow(
            std::make_unique<TorrentRecordView>(std::make_unique<TTorrent>(h, "/x.torrent")));
        // The row was added just above, so the lookup by hash finds it.
        TTorrent *t = form->List().FindTorrent(h);
        if (rec) {
            t->SetStatus(*rec);
            // As a status reply does: the row is told changed.
            form->List().TorrentModel().TorrentChanged(h);
        }
        return t;
    }

    TorrentListView &List() { return form->List().TorrentView(); }
    GridView *Grid() { return form->findChild<GridView *>("tvTorrents"); }

    // Walks the view's rows in their shown order and maps each one through the proxy to the source
    // model, where the hash is read. Returns the Name cell of the row that matches, or an invalid
    // index when no row does.
    QModelIndex RowOf(char c)
    {
        QAbstractItemModel *m = List().model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (form->List()
                    .TorrentModel()
                    .At(form->List().TorrentProxy().mapToSource(m->index(r, 0)).row())
                    ->Hash() == HashOf(c))
                return m->index(r, TorrentListModel::ColName);
        return {};
    }

    // Replaces the selection with the whole rows of the given torrents.
    void Select(const QList<char> &torrents)
    {
        QItemSelectionModel *sel = List().selectionModel();
        sel->clearSelection();
        for (char c : torrents)
            sel->select(RowOf(c), QItemSelectionModel::Rows | QItemSelectionModel::Select);
    }

    // Hands the job to the form the way an engine reply arrives: its address goes in a
    // WindowMessageEvent, with DeleteOwned<TCustomWorkObject> as the deleter. sendEvent is
    // synchronous, so the form has handled the reply before Deliver returns. Callers create the
    // job with new and keep no pointer to it.
    template <class J> void Deliver(J *job, int msg)
    {
        WindowMessageEvent e(msg, 0, reinterpret_cast<std::uintptr_t>(job), &DeleteOwned<TCustomWorkObject>);
        QCoreApplication::sendEvent(form.get(), &e);
    }

    // A plain press on the drop-down arrow of a header section.
    static void PressDropDown(DropDownHeader *header, int section)
    {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->DropDownRect(section).center());
    }
};

// Waits for a popup menu and closes it again.
bool Opened(QMenu *menu)
{
    // Closing the menu after the wait keeps an open popup from getting in the way of the next
    // step. The result only tells whether the menu showed within five seconds.
    const bool shown = bwtest::WaitFor([&] { return menu->isVisible(); }, 5000);
    menu->close();
    return shown;
}

QImage Picture(const QIcon &icon)
{
    // Icons are drawn at one fixed size, so two of them can be compared as images.
    return icon.pixmap(32, 32).toImage();
}

// Sends a drag-enter and then a drop, both carrying the same URLs at the same point, in the order
// a real drag brings them.
void DropOn(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}
} // namespace

TEST(ListPagesWindow, TheEtaHeaderOpensTheRemainingTimeMenuWhoseChoiceIsTheStoredOption)
{
    Window w;
    w.Show();
    QMenu *eta = w.form->List().PopETA();
    ASSERT_NE(eta, nullptr);
    // The actions are found by object name. Only arrival is asserted non-null before both are
    // used.
    QAction *remaining = w.form->Action("DisplayTimeRemaining1");
    QAction *arrival = w.form->Action("EstimatedTimeofArrival1");
    ASSERT_NE(arrival, nullptr);
    EXPECT_EQ(remaining->text(), "Display Time Remaining");
    EXPECT_EQ(arrival->text(), "Estimated Time of Arrival");
    // At the start the remaining-time choice is checked and is the menu's default.
    EXPECT_TRUE(remaining->isChecked());
    EXPECT_EQ(eta->defaultAction(), remaining);

    Window::PressDropDown(w.List().Header(), TorrentListModel::ColEta);
    EXPECT_TRUE(Opened(eta)) << "the ETA header's drop-down opens nothing";
    // The choice has to reach four places: the two checks, the menu's default, the model's display
    // mode and the stored options.
    arrival->trigger();
    EXPECT_TRUE(arrival->isChecked());
    EXPECT_FALSE(remaining->isChecked());
    EXPECT_EQ(eta->defaultAction(), arrival);
    EXPECT_FALSE(w.form->List().TorrentModel().ShowRemaining());
    EXPECT_FALSE(w.form->Options().DisplayTimeRemaining);
    // Switching back restores the checks, the model and the option.
    remaining->trigger();
    EXPECT_TRUE(remaining->isChecked());
    EXPECT_FALSE(arrival->isChecked());
    EXPECT_TRUE(w.form->List().TorrentModel().ShowRemaining());
    EXPECT_TRUE(w.form->Options().DisplayTimeRemaining);

    // The Name header's drop-down opens the torrent menu.
    Window::PressDropDown(w.List().Header(), TorrentListModel::ColName);
    EXPECT_TRUE(Opened(w.form->Commands().PopTorrents())) << "the Name header's drop-down opens nothing";
}

TEST(ListPagesWindow, AClickInTheListShowsTheTorrentsRowInTheStatisticsGrid)
{
    Window w;
    // All 26 records, named "torrent a" to "torrent z", are built before any address is taken.
    // Pushing more while holding &recs[i] could move the vector's storage.
    std::vector<TTorrentStatusRec> recs;
    const QString letters = "abcdefghijklmnopqrstuvwxyz";
    for (QChar c : letters) {
        const std::string name = "torrent " + std::string(1, c.toLatin1());
        recs.push_back(Status(name.c_str()));
    }
    for (int i = 0; i < letters.size(); ++i)
        w.Add(letters[i].toLatin1(), &recs[size_t(i)]);
    w.Show();
    // The statistics grid sits on the torrents page and has to be visible for the click to reach
    // it.
    w.pages->ShowPage(TDetailPages::PageTorrents);
    QCoreApplication::processEvents();
    GridView *grid = w.Grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->isVisible());
    // The grid's order is its own: sorted by name descending, 'z' comes first.
    w.form->List().TorrentStats().Sort(6, false);

    // Selecting every row first lets the click be seen shrinking the selection to one row.
    grid->selectAll();
    const QModelIndex row = w.RowOf('c');
    w.List().scrollTo(row);
    QTest::mouseClick(w.List().viewport(), Qt::LeftButton, {}, w.List().visualRect(row).center());
    const QModelIndex current = grid->currentIndex();
    ASSERT_TRUE(current.isValid()) << "the grid has no current row";
    // The current row is mapped through the grid's own order, not the list's, and must still be
    // torrent 'c'.
    EXPECT_EQ(w.form->List().TorrentStats().At(current.row())->Hash(), HashOf('c'));
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1) << "the list click left the grid's selection";
    EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(current))) << "the row is out of view";

    // A click off the rows clears the grid's selection and moves nothing.
    grid->selectAll();
    // This point is near the bottom of the viewport, but 26 rows may still reach it. So the check
    // only runs when the point is off every row.
    QTest::mouseClick(w.List().viewport(), Qt::LeftButton, {}, QPoint(10, w.List().viewport()->height() - 2));
    if (!w.List().indexAt(QPoint(10, w.List().viewport()->height() - 2)).isValid())
        EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());

    // On another page the grid is left alone.
    w.pages->ShowPage(TDetailPages::PageInfo);
    // The grid's current row is noted before the click on another page, so any move it makes
    // shows.
    const QModelIndex before = grid->currentIndex();
    const QModelIndex other = w.RowOf('a');
    w.List().scrollTo(other);
    QTest::mouseClick(w.List().viewport(), Qt::LeftButton, {}, w.List().visualRect(other).center());
    EXPECT_EQ(grid->currentIndex(), before);
}

TEST(ListPagesWindow, ATorrentWithoutANameYetShowsItsInfoHashInGrey)
{
    Window w;
    TTorrentStatusRec magnet = Status("");
    magnet.state = 2; // fetching its metadata
    w.Add('m', &magnet);
    w.Add('n'); // no status at all yet
    const QModelIndex m = w.RowOf('m');
    EXPECT_EQ(m.data().toString(), HashOf('m'));
    // A name-less row is drawn in mid grey, RGB 128,128,128, with its hash as the text.
    EXPECT_EQ(m.data(Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(m.siblingAtColumn(TorrentListModel::ColStatus).data().toString(), "dl metadata");
    const QModelIndex n = w.RowOf('n');
    EXPECT_EQ(n.data().toString(), HashOf('n'));
    // A torrent that has never had a status shows "dht lookup" rather than a metadata state.
    EXPECT_EQ(n.siblingAtColumn(TorrentListModel::ColStatus).data().toString(), "dht lookup");

    TorrentStatsModel &stats = w.form->List().TorrentStats();
    QStringList names;
    // Column 6 is read for every row and then sorted, so the check does not depend on the grid's
    // row order.
    for (int r = 0; r < stats.rowCount(); ++r)
        names << stats.index(r, 6).data().toString();
    names.sort();
    EXPECT_EQ(names, QStringList({HashOf('m'), HashOf('n')}));
}

TEST(ListPagesWindow, TheAutoManagedButtonShowsTheSelectedTorrentsState)
{
    Window w; // the window installs the icon theme
    EXPECT_NE(Picture(ImageLists::ImageIcon(141)), Picture(ImageLists::ImageIcon(142)))
        << "the two states share one picture";
    const TTorrentStatusRec managed = Status("managed", 1), manual = Status("manual", 0);
    w.Add('a', &managed);
    w.Add('b', &manual);
    QAction *button = w.form->Action("dxBarLargeButtonAutoManaged");
    w.Select({'a'});
    // The button's picture is read after each selection: 'a' is auto-managed and 'b' is not, so
    // the two images must differ.
    const QImage on = Picture(button->icon());
    w.Select({'b'});
    const QImage off = Picture(button->icon());
    EXPECT_FALSE(on.isNull());
    EXPECT_NE(on, off);
}

TEST(ListPagesWindow, TheSpeedGaugesDrawTheirMaximumAndPosition)
{
    Window w;
    TTorrentStatusRec rec = Status("fast");
    // 1024 * 150 bytes per second is 150 KB/s, and 1024 * 40 is 40 KB/s.
    rec.download_payload_rate = 1024 * 150;
    rec.upload_payload_rate = 1024 * 40;
    w.Add('a', &rec);
    // The changed-status reply is what makes the form move the gauges to the torrents' rates.
    w.Deliver(new TGetChangedStatus({}), WM_CHANGEDSTATUS);
    for (const char *name : {"dxBarProgressItemDownSpeed", "dxBarProgressItemUpSpeed"}) {
        auto *gauge = qobject_cast<QWidgetAction *>(w.form->Action(name));
        ASSERT_NE(gauge, nullptr) << name;
        ASSERT_NE(gauge->defaultWidget(), nullptr) << name;
        // Placed on the ribbon, beside its caption.
        EXPECT_NE(gauge->defaultWidget()->parentWidget(), nullptr) << name;
        auto *bar = gauge->defaultWidget()->findChild<QProgressBar *>();
        ASSERT_NE(bar, nullptr) << name;
        // Traced for the download gauge: 153600 B/s / 1024 = 150, with a maximum of 200 and the
        // caption "D: 150.00 KB/s". The upload gauge gives 40 out of 100.
        if (QByteArray(name).contains("Down")) {
            EXPECT_EQ(bar->maximum(), 200);
            EXPECT_EQ(bar->value(), 150);
            EXPECT_EQ(gauge->text(), "D: 150.00 KB/s");
        } else {
            EXPECT_EQ(bar->maximum(), 100);
            EXPECT_EQ(bar->value(), 40);
        }
    }
}

TEST(ListPagesWindow, TheFileListHasItsMenuDropDownPicturesAndWholePriorityWords)
{
    Window w;
    w.Add('a', nullptr);
    w.Select({'a'});
    w.Show();
    w.pages->ShowPage(TDetailPages::PageFiles);
    auto *files = new TTorrentFiles(HashOf('a'), {});
    for (int p = 0; p < 8; ++p)
        files->Files += QStringLiteral("file%1.bin,%1,1000,500,0,0\r\n").arg(p);
    w.Deliver(files, WM_TORRENTFILES);
    ReportListView *list = w.pages->FileList();
    ASSERT_EQ(list->model()->rowCount(), 8);
    // Pending events run before the pictures and column widths are read.
    QCoreApplication::processEvents();

    const QFontMetrics font(list->font());
    for (int r = 0; r < 8; ++r) {
        const QModelIndex name = list->model()->index(r, FileListModel::ColName);
        EXPECT_FALSE(name.data(Qt::DecorationRole).value<QIcon>().isNull()) << "no picture in row " << r;
        const QString word = list->model()->index(r, FileListModel::ColPriority).data().toString();
        // The Priority column must hold its word plus 8 pixels, so no priority word is shown cut.
        EXPECT_GE(list->columnWidth(FileListModel::ColPriority), font.horizontalAdvance(word) + 8)
            << word.toStdString() << " is cut";
    }
    ASSERT_TRUE(list->Header()->HasDropDown(FileListModel::ColName));
    // The arrow shows, in the captions' colour.
    const QImage header = list->Header()->grab().toImage();
    const QRect arrow = list->Header()->DropDownRect(FileListModel::ColName);
    const QColor ink = list->Header()->palette().color(QPalette::ButtonText);
    // A pixel in the arrow's rectangle counts when its red, green and blue differences from
    // ButtonText add up to under 60. For example, (100,100,100) against (80,80,80) adds up to
    // exactly 60 and does not count.
    int inked = 0;
    for (int y = arrow.top(); y <= arrow.bottom(); ++y)
        for (int x = arrow.left(); x <= arrow.right(); ++x) {
            const QColor c = header.pixelColor(x, y);
            inked += std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                         std::abs(c.blue() - ink.blue()) <
                     60;
        }
    // Eight close pixels are enough to tell a drawn arrow from a bare header.
    EXPECT_GE(inked, 8) << "no arrow on the Name header";
    Window::PressDropDown(list->Header(), FileListModel::ColName);
    EXPECT_TRUE(Opened(w.form->Commands().PopTorrentFiles())) << "the Name header's drop-down opens nothing";
}

TEST(ListPagesWindow, PeerRatesReadAsTheListsRates)
{
    Window w;
    w.Add('a', nullptr);
    w.Select({'a'});
    w.pages->ShowPeersPage(TDetailPages::ConnectedPeersPage);
    auto *job = new TGetConnectedPeers(HashOf('a'), {});
    // The buffer is set up directly, as the engine would fill it, with one peer.
    job->Peers = TEngineBuffer::Allocate(LTF_PEER_INFO_BUFFER_SIZE, true);
    auto *list = job->Peers.As<TPeerInfoList>();
    list->count = 1;
    // Traced: 2336000 / 1048576 = 2.2278, shown as "2.23 MB/s". 106035 / 1024 = 103.549, shown as
    // "103.55 KB/s". 1048576 is exactly "1.00 MB/s". A field left at zero shows "0.00 KB/s".
    list->peers[0].down_speed = 2336000.0f;
    list->peers[0].up_speed = 106035.0f;
    list->peers[0].download_rate_peak = 1048576;
    w.Deliver(job, WM_CONNECTEDPEERS);
    GridView *grid = w.pages->PeersGrid();
    ASSERT_EQ(grid->model()->rowCount(), 1);
    // Columns are found by their header caption, so the check holds whatever the column order. A
    // missing caption gives "(no column)", which fails the comparison.
    auto cell = [&](const char *caption) {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == caption)
                return grid->model()->index(0, c).data().toString();
        return QStringLiteral("(no column)");
    };
    EXPECT_EQ(cell("down speed"), "2.23 MB/s");
    EXPECT_EQ(cell("up speed"), "103.55 KB/s");
    EXPECT_EQ(cell("download rate peak"), "1.00 MB/s");
    EXPECT_EQ(cell("payload down speed"), "0.00 KB/s");
}

TEST(ListPagesWindow, ARightClickInsideASelectionKeepsIt)
{
    Window w;
    const TTorrentStatusRec rec = Status("x");
    for (char c : {'a', 'b', 'c', 'd'})
        w.Add(c, &rec);
    w.Show();
    w.Select({'a', 'b', 'c'});
    const QModelIndex b = w.RowOf('b');
    const QPoint at = w.List().visualRect(b).center();
    // The right click lands on the middle of the three selected rows.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w.List().viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(w.List().viewport(), &menu);
    EXPECT_TRUE(Opened(w.form->Commands().PopTorrents()));
    // The selection keeps all three torrents, and only the current row moves to 'b'.
    EXPECT_EQ(w.form->List().SelectedTorrentHashes().size(), 3);
    EXPECT_EQ(w.List().currentIndex().row(), b.row());
}

TEST(ListPagesWindow, TorrentFilesDroppedOnTheListsAreAdded)
{
    Window w;
    w.Add('a', nullptr);
    w.Select({'a'});
    w.Show();
    // A running session timer is what lets drops through. The 100-second interval keeps it from
    // firing during the test.
    w.form->SessionTimer().start(100000);
    // Only the .torrent file is taken in. The picture is passed over on every list.
    const QList<QUrl> urls = {QUrl::fromLocalFile("/data/one.torrent"),
                              QUrl::fromLocalFile("/data/photo.png")};
    DropOn(w.List().viewport(), urls);
    EXPECT_EQ(w.intake, QStringList({"torrent /data/one.torrent"})) << "a drop on the torrent list";
    w.intake.clear();
    w.pages->ShowPage(TDetailPages::PageFiles);
    DropOn(w.pages->FileList()->viewport(), urls);
    EXPECT_EQ(w.intake, QStringList({"torrent /data/one.torrent"})) << "a drop on the file list";
    w.intake.clear();
    w.pages->ShowPeersPage(TDetailPages::AllPeersPage);
    DropOn(w.pages->AllPeersList()->viewport(), urls);
    EXPECT_EQ(w.intake, QStringList({"torrent /data/one.torrent"})) << "a drop on the peer list";
    // Before the session runs, nothing is added.
    w.intake.clear();
    // With the timer stopped, the same drop is ignored.
    w.form->SessionTimer().stop();
    DropOn(w.List().viewport(), urls);
    EXPECT_TRUE(w.intake.isEmpty());
}
