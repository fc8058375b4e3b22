// Torrents entering the window: what an argument asks for, what an open macro
// names, and what an add reply leaves in the list.
#include "CommandLine.h"
#include "Messages.h"
#include "ReplyDispatch.h"
#include "TorrentListModel.h"
#include "TorrentStatsModel.h"
#include "WindowFixture.h"
#include "WindowFolders.h"
#include "engine/TorrentJobsUnit.h"
#include "engine/TorrentUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace windowtest;

// ClassifyArgument returns the kind and writes the extracted text; text starts as "left over" so
// each case also proves it is overwritten, with an empty string when the kind is None.
TEST(Intake, ArgumentClassification)
{
    struct Case
    {
        QString arg;
        TArgumentKind kind;
        QString text;
    };
    const QString magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";
    // In order: the .torrent ending is case-sensitive, surrounding quotes are stripped with
    // doubled quotes undone, a URL with a query still counts, a btih magnet passes in any case but
    // btmh does not, switches and empty input are None, and file URLs are percent-decoded before
    // the ending check, accepting only an empty or localhost host and refusing %00, forms without
    // // and other endings.
    const Case cases[] = {
        {"x.torrent", TArgumentKind::TorrentFile, "x.torrent"},
        {"X.TORRENT", TArgumentKind::None, ""},
        {"\"/a b/x.torrent\"", TArgumentKind::TorrentFile, "/a b/x.torrent"},
        {"\"/a \"\"b\"\"/x.torrent\"", TArgumentKind::TorrentFile, "/a \"b\"/x.torrent"},
        {"http://h/get.torrent?id=1", TArgumentKind::TorrentFile, "http://h/get.torrent?id=1"},
        {"/data/my.torrents/x.torrent", TArgumentKind::TorrentFile, "/data/my.torrents/x.torrent"},
        {magnet, TArgumentKind::MagnetLink, magnet},
        {magnet.toUpper(), TArgumentKind::MagnetLink, magnet.toUpper()},
        {"\"" + magnet + "\"", TArgumentKind::MagnetLink, magnet},
        {"magnet:?xt=urn:btmh:1220abcd", TArgumentKind::None, ""},
        {"-HIDE", TArgumentKind::None, ""},
        {"/UPDATE", TArgumentKind::None, ""},
        {"", TArgumentKind::None, ""},
        {"file:///home/u/My%20Files/x%C3%A9.torrent", TArgumentKind::TorrentFile,
         "/home/u/My Files/x\u00e9.torrent"},
        {"\"file:///a/b.torrent\"", TArgumentKind::TorrentFile, "/a/b.torrent"},
        {"FILE://localhost/a/b.torrent", TArgumentKind::TorrentFile, "/a/b.torrent"},
        {"file:///a/x%2Etorrent", TArgumentKind::TorrentFile, "/a/x.torrent"},
        {"file://other.host/a/b.torrent", TArgumentKind::None, ""},
        {"file:b.torrent", TArgumentKind::None, ""},
        {"file:/a/b.torrent", TArgumentKind::None, ""},
        {"file:///a/b%00.torrent", TArgumentKind::None, ""},
        {"file:///a/readme.txt", TArgumentKind::None, ""},
    };
    for (const Case &c : cases) {
        QString text = "left over";
        EXPECT_EQ(ClassifyArgument(c.arg, text), c.kind) << c.arg.toStdString();
        EXPECT_EQ(text, c.text) << c.arg.toStdString();
    }
    // Switches match after a slash or a dash in any case; a double dash or a bare word does not
    // count.
    EXPECT_TRUE(HasSwitch({"a", "/hide"}, "HIDE"));
    EXPECT_TRUE(HasSwitch({"-Update"}, "UPDATE"));
    EXPECT_FALSE(HasSwitch({"--HIDE", "HIDE"}, "HIDE"));
}

TEST(Intake, OpenMacroParsing)
{
    struct Case
    {
        QStringList lines;
        QStringList paths;
    };
    // Only a quoted Open argument counts; the ending matches in any case and the path keeps its
    // case, a bare .torrent is refused, b.torrent.part is cut back to b.torrent, and other lines
    // are skipped with order kept.
    const Case cases[] = {
        {{"[Open(\"/a/b.torrent\")]"}, {"/a/b.torrent"}},
        {{"[Open(\"/a/B.Torrent\")]"}, {"/a/B.Torrent"}},
        {{"[Open(/a/b.torrent)]"}, {}},
        {{"[Close(\"/a/b.torrent\")]"}, {}},
        {{"[Open(\".torrent\")]"}, {}},
        {{"[Open(\"/data/my.torrents/x.torrent\")]"}, {"/data/my.torrents/x.torrent"}},
        {{"[Open(\"/a/b.torrent.part\")]"}, {"/a/b.torrent"}},
        {{"[Open(\"/a/x.torrent\")]", "junk", "[Open(\"/a/y.torrent\")]"}, {"/a/x.torrent", "/a/y.torrent"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DdeOpenPaths(c.lines), c.paths) << c.lines.join('|').toStdString();
}

namespace {
// An add job as the worker returns it; a non-empty error marks it failed, and the failed cases
// pass an empty hash.
TAddTorrent *Added(const QString &file, const QString &hash, const QString &error = {})
{
    auto *job = new TAddTorrent(file, TAddTorrentParamsRec{}, nullptr);
    job->Hash = hash;
    if (!error.isEmpty()) {
        job->ErrorClass = "Exception";
        job->ErrorMessage = error;
    }
    return job;
}
} // namespace

TEST(Intake, AddRepliesMakeOneRowAndRecordOrNothing)
{
    TSettingsObjects objects;
    Fixture f;
    TBrambleworthForm form(f.Services());
    // Routes a finished job through ReplyTo for msg and calls Deliver before anything is checked.
    auto post = [&](int msg, TCustomWorkObject *job) {
        ReplyTo(&form, msg)(job);
        Deliver();
    };
    const QString h1(40, '1'), h2(40, '2'), h3(40, '3');

    post(WM_ADDTORRENT,
         Added("/t/bad.torrent", {}, "TAddTorrent.DoWork: duplicate or invalid torrent /t/bad.torrent)"));
    // A failed add is logged with handler, job class and error class and adds nothing: no row in
    // either model and no recent file.
    EXPECT_TRUE(LogText().contains("[WMAddTorrent] (TAddTorrent) Exception: TAddTorrent.DoWork: duplicate or "
                                   "invalid torrent /t/bad.torrent)"));
    EXPECT_EQ(form.List().TorrentModel().rowCount(), 0);
    EXPECT_EQ(form.List().TorrentStats().rowCount(), 0);
    EXPECT_TRUE(form.Intake().RecentFiles().isEmpty());

    post(WM_ADDTORRENT, Added("/t/one.torrent", h1));
    post(WM_ADDTORRENT, Added("/t/one.torrent", h1)); // the engine's answer to a duplicate it accepts
    // The same hash answered twice still makes a single row.
    ASSERT_EQ(form.List().TorrentModel().rowCount(), 1);
    EXPECT_EQ(form.List().TorrentStats().rowCount(), 1);
    TTorrent *t = form.List().FindTorrent(h1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Source(), "/t/one.torrent");
    // A new row has no status yet, yet its start-up file is already on disk.
    EXPECT_EQ(t->Status(), nullptr) << "no status before the first reply";
    EXPECT_TRUE(QFile::exists(TTorrent::StartupFileName(h1)));
    // Until its first status the row shows what it knows.
    const QStringList row = form.List().ListRowTexts().at(0).split('\t');
    EXPECT_EQ(row.at(0), h1);
    EXPECT_EQ(row.at(1 + TorrentListModel::ColName), h1);
    EXPECT_EQ(row.at(1 + TorrentListModel::ColStatus), "dht lookup");
    EXPECT_EQ(row.at(1 + TorrentListModel::ColProgress), "");
    EXPECT_EQ(form.Intake().RecentFiles(), QStringList{"/t/one.torrent"});

    // Saved torrents re-added at start and magnets stay out of the recent files.
    post(WM_ADDTORRENT, Added(TorrentsFolder() + h2 + ".torrent", h2));
    // A magnet keeps its link as its source.
    auto *magnet = new TAddMagnet("magnet:?xt=urn:btih:" + h3, TAddTorrentParamsRec{}, nullptr);
    magnet->Hash = h3;
    post(WM_ADDMAGNET, magnet);
    EXPECT_EQ(form.List().TorrentModel().rowCount(), 3);
    EXPECT_EQ(form.Intake().RecentFiles(), QStringList{"/t/one.torrent"});
    EXPECT_EQ(form.List().FindTorrent(h3)->Source(), "magnet:?xt=urn:btih:" + h3);
    EXPECT_EQ(form.List().FindTorrent(QString(40, '9')), nullptr);
}

TEST(Intake, AnUnreadableStartupFileLeavesTheListConsistent)
{
    TSettingsObjects objects;
    Fixture f;
    TBrambleworthForm form(f.Services());
    const QString h(40, 'e');
    // A folder where the start-up file should be: neither readable nor writable as a file.
    QDir().mkpath(TTorrent::StartupFileName(h));
    EngineReply (&form)(Added("/t/e.torrent", h));
    Deliver();
    // The failed add leaves neither model with a row and is logged under the add handler.
    EXPECT_EQ(form.List().TorrentModel().rowCount(), 0);
    EXPECT_EQ(form.List().TorrentStats().rowCount(), 0);
    EXPECT_TRUE(LogText().contains("[WMAddTorrent]"));
    // The next add still works.
    EngineReply (&form)(Added("/t/f.torrent", QString(40, 'f')));
    Deliver();
    // One row, so the failure left nothing in the way of the next add.
    EXPECT_EQ(form.List().TorrentModel().rowCount(), 1);
}

TEST(Intake, SavedTorrentsComeBackWholeAndInTheOrderTheyWereAnswered)
{
    TSettingsObjects objects;
    Fixture f;
    TBrambleworthForm form(f.Services());
    auto post = [&](TCustomWorkObject *job) {
        ReplyTo(&form, WM_ADDTORRENT)(job);
        Deliver();
    };
    const QString saved = TorrentsFolder();
    const QString a(40, 'a'), b(40, 'b'), c(40, 'c'), d(40, 'd');
    post(Added(saved + a + ".torrent", a));
    post(Added(saved + a + ".torrent", a)); // the engine's answer to a duplicate it accepts
    post(Added(saved + b + ".torrent", b));
    // A torrent of the user's own is listed at once, behind those answered before it.
    post(Added("/t/c.torrent", c));
    // a's duplicate made no row, so a, b and c give three.
    EXPECT_EQ(form.List().TorrentModel().rowCount(), 3);
    post(Added(saved + d + ".torrent", d));
    post(Added(saved + d + ".torrent", d));

    TorrentListModel &model = form.List().TorrentModel();
    // d's replies are held, so the count reaches four only later; processing events afterwards
    // shows the duplicate made no fifth row.
    ASSERT_TRUE(bwtest::WaitFor([&] { return model.rowCount() == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_LT(model.RowOf(a), model.RowOf(b));
    EXPECT_LT(model.RowOf(b), model.RowOf(c));
    EXPECT_LT(model.RowOf(c), model.RowOf(d));
    for (const QString &h : {a, b, d})
        EXPECT_EQ(form.List().FindTorrent(h)->Source(), saved + h + ".torrent");
    EXPECT_EQ(form.Intake().RecentFiles(), QStringList{"/t/c.torrent"});
}

TEST(Intake, ABatchOfSavedTorrentsIsListedInItsOrderInOneInsertionAndEachFailureIsLogged)
{
    TSettingsObjects objects;
    Fixture f;
    TBrambleworthForm form(f.Services());
    TorrentListModel &model = form.List().TorrentModel();
    const QString saved = TorrentsFolder();
    const QString a(40, 'a'), b(40, 'b'), c(40, 'c'), d(40, 'd');
    QFile::remove(TTorrent::StartupFileName(b)); // left by another test of this program
    // A row answered singly before the batch stays ahead of it.
    ReplyTo(&form, WM_ADDTORRENT)(Added(saved + d + ".torrent", d));
    Deliver();
    // Saved rows answered singly are held a moment, to be listed together.
    ASSERT_TRUE(bwtest::WaitFor([&] { return model.rowCount() == 1; }));

    // Five results: c, one failed parse, a whose start-up file could not be read, b, and c again;
    // the Started values must reach the rows unchanged.
    std::vector<std::unique_ptr<TAddTorrent>> items;
    items.emplace_back(Added(saved + c + ".torrent", c));
    items.back()->Started = 45300.25;
    items.emplace_back(
        Added(saved + "broken.torrent", {},
              "TAddTorrent.DoWork: duplicate or invalid torrent " + saved + "broken.torrent)"));
    items.emplace_back(Added(saved + a + ".torrent", a));
    items.back()->StartupError = "Cannot open file \"x.startup\". Permission denied";
    items.emplace_back(Added(saved + b + ".torrent", b));
    items.back()->Started = 45301.5;
    items.emplace_back(Added(saved + c + ".torrent", c)); // a duplicate the engine accepts
    items.back()->Started = 45300.25;
    int insertions = 0;
    // Counts rowsInserted signals to show the batch lands in a single insertion.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    ReplyTo(&form, WM_ADDTORRENTS)(new TAddTorrents(std::move(items), nullptr));
    Deliver();

    // Three rows: the failed one and a are dropped and c's duplicate adds none; d stays first,
    // then c and b in batch order.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(insertions, 1);
    EXPECT_EQ(model.RowOf(d), 0);
    EXPECT_EQ(model.RowOf(c), 1);
    EXPECT_EQ(model.RowOf(b), 2);
    EXPECT_EQ(form.List().FindTorrent(a), nullptr);
    EXPECT_EQ(form.List().TorrentStats().rowCount(), 3);
    EXPECT_DOUBLE_EQ(form.List().FindTorrent(c)->Started, 45300.25);
    EXPECT_DOUBLE_EQ(form.List().FindTorrent(b)->Started, 45301.5);
    EXPECT_EQ(form.List().FindTorrent(b)->Source(), saved + b + ".torrent");
    EXPECT_FALSE(QFile::exists(TTorrent::StartupFileName(b))) << "the worker has read or written it already";
    EXPECT_TRUE(LogText().contains("[WMAddTorrent] (TAddTorrent) Exception: TAddTorrent.DoWork: duplicate or "
                                   "invalid torrent " +
                                   saved + "broken.torrent)"));
    // A start-up error is logged without a job class, unlike the failed parse above.
    EXPECT_TRUE(
        LogText().contains("[WMAddTorrent] Exception: Cannot open file \"x.startup\". Permission denied"));
    // All sources are saved files, so the recent list stays empty.
    EXPECT_TRUE(form.Intake().RecentFiles().isEmpty());
}
