// The torrent and file commands: which jobs they queue for the selection and
// in what order, the delete question and the removal reply with its files,
// the menus' preparation, the file priorities, rename, open folder and the
// replies that log under their own names.
#include "CommandsFixture.h"
#include "DetailWidgets.h"
#include "FileListModel.h"
#include "Messages.h"

#include <QFileInfo>
#include <QMenu>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {
// The line Describe writes for a job with one hash, with extra appended after a space only when it
// is non-empty. For example, Job("TRemoveTorrent", 'c', "1") gives "TRemoveTorrent " plus forty
// 'c's plus " 1".
QString Job(const char *cls, char hash, const QString &extra = {})
{
    QString s = QLatin1String(cls) + ' ' + HashOf(hash);
    if (!extra.isEmpty()) s += ' ' + extra;
    return s;
}

void MakeTorrentFiles(char c, bool readOnlyResume)
{
    const QString folder = TorrentsFolder();
    QDir().mkpath(folder);
    for (const char *suffix : {".torrent", ".startup", ".fastresume"}) {
        const QString path = folder + HashOf(c) + QLatin1String(suffix);
        // A read-only file left over from an earlier case is made writable before it is removed,
        // so the file can be written again.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // Only the resume file is made read-only, after all three files are written.
    if (readOnlyResume)
        QFile::setPermissions(folder + HashOf(c) + ".fastresume",
                              QFileDevice::ReadOwner | QFileDevice::ReadUser);
}

int TorrentFilesLeft(char c)
{
    int n = 0;
    for (const char *suffix : {".torrent", ".startup", ".fastresume"})
        n += QFileInfo::exists(TorrentsFolder() + HashOf(c) + QLatin1String(suffix));
    return n;
}
} // namespace

// Four rows, with 'c' left out of the selection, so every command must skip 'c' and queue 'd',
// then 'b', then 'a'.
TEST(TorrentCommands, EachQueuesOneJobPerSelectedRowBottomRowFirst)
{
    struct Case
    {
        const char *menu;
        const char *ribbon; // or null
        const char *job;
    };
    const Case cases[] = {
        {"Pause1", "dxBarLargeButtonPauseTorrent", "TPauseTorrent"},
        {"Resume1", "dxBarLargeButtonResumeTorrent", "TResumeTorrent"},
        {"UpQueue1", "dxBarLargeButtonUpQueue", "TQueueUpTorrent"},
        {"DownQueue1", "dxBarLargeButtonDownQueue", "TQueueDownTorrent"},
        {"MoveTopQueue1", nullptr, "TQueueTopTorrent"},
        {"MoveBottomQueue1", nullptr, "TQueueBottomTorrent"},
        {"Reannounce1", nullptr, "TReannounceTorrent"},
        {"Recheck1", nullptr, "TRecheckTorrent"},
        {"ScrapeTracker1", nullptr, "TScrapeTracker"},
        {"ClearError1", nullptr, "TClearError"},
    };
    Window w;
    for (char c : {'a', 'b', 'c', 'd'})
        w.AddPlain(c);
    w.Select({'a', 'b', 'd'});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.menu);
        for (const char *name : {c.menu, c.ribbon}) {
            // Entries with no ribbon button have a null name and are tried only through their menu
            // action.
            if (!name) continue;
            w.queued.clear();
            ASSERT_NE(w.Action(name), nullptr) << name;
            w.Action(name)->trigger();
            EXPECT_EQ(w.queued, QStringList({Job(c.job, 'd'), Job(c.job, 'b'), Job(c.job, 'a')})) << name;
        }
    }
    // Nothing selected: nothing queued.
    w.Select({});
    w.queued.clear();
    // Every menu entry is triggered once with an empty selection.
    for (const Case &c : cases)
        w.Action(c.menu)->trigger();
    EXPECT_TRUE(w.queued.isEmpty());
}

TEST(TorrentCommands, DeleteAsksOnceAndQueuesTheAnswersOptionForEverySelectedRow)
{
    struct Case
    {
        TPromptAnswer answer;
        const char *option; // null: nothing queued
    };
    // Yes asks for option "1", No for "0", and Cancel queues nothing; each answer gets a fresh
    // window and fresh files.
    for (const Case &c : {Case{TPromptAnswer::Yes, "1"}, Case{TPromptAnswer::No, "0"},
                          Case{TPromptAnswer::Cancel, nullptr}}) {
        SCOPED_TRACE(int(c.answer));
        Window w;
        for (char ch : {'a', 'b', 'c'}) {
            w.AddPlain(ch);
            // Torrent 'c' gets a read-only resume file, to check that the removal still deletes
            // it.
            MakeTorrentFiles(ch, ch == 'c');
        }
        w.Select({'a', 'c'});
        w.prompts->answer = c.answer;
        w.Action("Delete1")->trigger();
        // Two selected rows, yet only one question.
        ASSERT_EQ(w.prompts->asked.size(), 1);
        EXPECT_TRUE(w.prompts->asked.first().endsWith(
            "|Do you want to delete downloaded files as well?\n\nYes: delete torrent and downloaded files.\n"
            "No: delete torrent file only.\nCancel: take no action."))
            << w.prompts->asked.first().toStdString();
        // On Cancel, the rows, the files and the enabled delete button all stay as they were.
        if (!c.option) {
            EXPECT_TRUE(w.queued.isEmpty());
            EXPECT_EQ(w.form->List().TorrentModel().rowCount(), 3);
            EXPECT_EQ(TorrentFilesLeft('a'), 3);
            EXPECT_TRUE(w.Action("dxBarLargeButtonDeleteTorrent")->isEnabled());
            continue;
        }
        // Bottom row first: 'c' is queued before 'a', both with the option the answer chose.
        EXPECT_EQ(w.queued,
                  QStringList({Job("TRemoveTorrent", 'c', c.option), Job("TRemoveTorrent", 'a', c.option)}));
        // The buttons go off at once; the rows stay until the engine answers.
        EXPECT_FALSE(w.Action("dxBarLargeButtonDeleteTorrent")->isEnabled());
        EXPECT_EQ(ImageIndex(w.Action("dxBarLargeButtonAutoManaged")), 142);
        // Posted events are pumped until the fake engine's removal replies have taken both
        // selected rows away, leaving only 'b'.
        ASSERT_TRUE(bwtest::WaitFor([&] {
            QCoreApplication::sendPostedEvents();
            return w.form->List().TorrentModel().rowCount() == 1;
        }));
        EXPECT_NE(w.form->List().TorrentModel().Find(HashOf('b')), nullptr);
        EXPECT_EQ(TorrentFilesLeft('a'), 0);
        EXPECT_EQ(TorrentFilesLeft('c'), 0) << "the read-only resume file goes too";
        EXPECT_EQ(TorrentFilesLeft('b'), 3);
        EXPECT_FALSE(LogText().contains("Failed to delete"));
    }
}

TEST(TorrentCommands, AFailedRemovalIsLoggedAndKeepsTheRowAndItsFiles)
{
    Window w;
    w.AddPlain('a');
    MakeTorrentFiles('a', false);
    // A failed reply is logged as "[handler] (class) ErrorClass: ErrorMessage", and neither the
    // row nor its files are touched.
    w.Deliver(Failed(new TRemoveTorrent(HashOf('a'), 0, {})), WM_REMOVETORRENT);
    EXPECT_TRUE(LogText().contains("[WMRemoveTorrent] (TRemoveTorrent) Exception: boom"))
        << LogText().toStdString();
    EXPECT_EQ(w.form->List().TorrentModel().rowCount(), 1);
    EXPECT_EQ(TorrentFilesLeft('a'), 3);

    // A removal whose files are already gone still removes the row.
    QDir(TorrentsFolder()).removeRecursively();
    w.Deliver(new TRemoveTorrent(HashOf('a'), 0, {}), WM_REMOVETORRENT);
    EXPECT_EQ(w.form->List().TorrentModel().rowCount(), 0);
}

TEST(TorrentCommands, AutoManagedTogglesEachTorrentByItsOwnState)
{
    Window w;
    const TTorrentStatusRec managed = Status("m", 1), unmanaged = Status("u", 0);
    w.AddPlain('a', &managed);
    w.AddPlain('b', &unmanaged);
    w.AddPlain('c'); // no status yet: its state is unknown, so it is left alone
    w.Select({'a', 'b', 'c'});
    w.Action("AutoManaged1")->trigger();
    // Each row is toggled from its own status: managed 'a' gets 0 and unmanaged 'b' gets 1, bottom
    // first. Row 'c' has no status and queues nothing.
    EXPECT_EQ(w.queued,
              QStringList({Job("TAutoManagedTorrent", 'b', "1"), Job("TAutoManagedTorrent", 'a', "0")}));
    // The button ends showing the first selected torrent's new state.
    EXPECT_EQ(ImageIndex(w.Action("dxBarLargeButtonAutoManaged")), 142);
    // Nothing has updated 'b''s status since the last toggle, so the ribbon button queues 1 for it
    // again.
    w.Select({'b'});
    w.queued.clear();
    w.Action("dxBarLargeButtonAutoManaged")->trigger();
    EXPECT_EQ(w.queued, QStringList({Job("TAutoManagedTorrent", 'b', "1")}));
    EXPECT_EQ(ImageIndex(w.Action("dxBarLargeButtonAutoManaged")), 141);
}

TEST(TorrentCommands, SequentialFollowsTheCaptionTheMenuShowedForTheFirstSelectedRow)
{
    Window w;
    TTorrentStatusRec sequential = Status();
    sequential.is_sequential_download = 1;
    const TTorrentStatusRec sparse = Status();
    w.AddPlain('a', &sequential);
    w.AddPlain('b', &sparse);
    QAction *entry = w.Action("SequentialDownload1");

    // With sequential 'a' selected, the popup offers "Sparse Download", and triggering it queues 0
    // for 'a'.
    w.Select({'a'});
    w.form->Commands().popTorrentsPopup();
    EXPECT_EQ(entry->text(), "Sparse Download");
    EXPECT_EQ(ImageIndex(entry), 70);
    entry->trigger();
    // With sparse 'b' selected, the caption turns to "Sequential Download", and triggering it
    // queues 1.
    w.Select({'b'});
    w.form->Commands().popTorrentsPopup();
    EXPECT_EQ(entry->text(), "Sequential Download");
    EXPECT_EQ(ImageIndex(entry), 9);
    entry->trigger();
    w.Select({'a', 'b'});
    // The click runs without preparing the popup again, so the caption still says "Sequential
    // Download" from 'b'. It queues 1 for 'a' alone, the first selected row, even though 'a' is
    // already sequential.
    w.form->Commands().SequentialDownload1Click();
    EXPECT_EQ(w.queued, QStringList({Job("TSetSequential", 'a', "0"), Job("TSetSequential", 'b', "1"),
                                     Job("TSetSequential", 'a', "1")}));
}

TEST(TorrentMenu, EntriesFollowTheSelectionAndTheOneTorrentsStatus)
{
    Window w;
    // 'a' is auto-managed at queue place 0 with limits of 351 and 501 KB/s. 'b' is unmanaged at
    // place -1, with 350 KB/s down and 0 up.
    TTorrentStatusRec downloading = Status("d", 1, 0);
    downloading.download_limit = 351 * 1024;
    downloading.upload_limit = 501 * 1024;
    TTorrentStatusRec seeding = Status("s", 0, -1);
    seeding.download_limit = 350 * 1024;
    seeding.upload_limit = 0;
    w.AddPlain('a', &downloading);
    w.AddPlain('b', &seeding);
    const QStringList many = {"OpenFolder1", "MoveStorage1", "Delete1",        "Resume1",    "Pause1",
                              "Reannounce1", "Recheck1",     "ScrapeTracker1", "ClearError1"};
    const QStringList queue = {"MoveTopQueue1", "UpQueue1", "DownQueue1", "MoveBottomQueue1"};
    const QStringList single = {"AutoManaged1", "SequentialDownload1", "SetDownloadLimit1",
                                "SetUploadLimit1"};
    auto enabled = [&](const QStringList &names) {
        QStringList on;
        for (const QString &n : names)
            if (w.form->Action(n)->isEnabled()) on << n;
        return on;
    };
    auto checked = [&](const QStringList &names) {
        QStringList on;
        for (const QString &n : names)
            if (w.form->Action(n)->isChecked()) on << n;
        return on;
    };
    const QStringList downRates = {"Unlimited1", "N1000KBs1", "N500KBs1", "N250KBs1", "N100KBs1",
                                   "N50Kbs1",    "N25KBs1",   "N10KBs1",  "N5KBs1"};
    const QStringList upRates = {"Unlimited2", "N500KBs2", "N250Kbs2", "N100KBs2",
                                 "N50KBs2",    "N25KBs2",  "N10KBs2",  "N5KBs2"};

    // With nothing selected, every torrent entry is off except select-all.
    w.Select({});
    w.form->Commands().popTorrentsPopup();
    EXPECT_TRUE(enabled(many + queue + single).isEmpty());
    EXPECT_TRUE(w.Action("SelectAllTorrents1")->isEnabled());

    // With two rows selected, the entries for many rows and the queue moves are on, and the
    // single-torrent entries are off.
    w.Select({'a', 'b'});
    w.form->Commands().popTorrentsPopup();
    EXPECT_EQ(enabled(many + queue + single), many + queue);

    w.Select({'a'});
    w.form->Commands().popTorrentsPopup();
    EXPECT_EQ(enabled(many + queue + single), many + queue + single);
    EXPECT_EQ(ImageIndex(w.Action("AutoManaged1")), 141);
    // Limits between entries show their own values, never a neighbouring entry.
    EXPECT_EQ(checked(downRates + upRates + QStringList{"OwnDownLimit1", "OwnUpLimit1"}),
              QStringList({"OwnDownLimit1", "OwnUpLimit1"}));
    // 351 * 1024 bytes shows as "351 KB/s", so a KB here is 1024 bytes.
    EXPECT_EQ(w.Action("OwnDownLimit1")->text(), "351 KB/s");
    EXPECT_EQ(w.Action("OwnUpLimit1")->text(), "501 KB/s");

    // A seeding torrent has no queue place: no queue moves, no sequential, no
    // download limit; its upload limit stays open.
    w.Select({'b'});
    w.form->Commands().popTorrentsPopup();
    // Queue place -1 takes away the queue moves, sequential and the download limit.
    EXPECT_EQ(enabled(many + queue + single), many + QStringList({"AutoManaged1", "SetUploadLimit1"}));
    EXPECT_EQ(ImageIndex(w.Action("AutoManaged1")), 142);
    // An upload limit of 0 ticks "Unlimited2". The 350 KB/s download limit matches no listed rate,
    // so it shows in OwnDownLimit1.
    EXPECT_EQ(checked(downRates + upRates + QStringList{"OwnDownLimit1", "OwnUpLimit1"}),
              QStringList({"Unlimited2", "OwnDownLimit1"}));
    EXPECT_EQ(w.Action("OwnDownLimit1")->text(), "350 KB/s");
    // OwnUpLimit1 is hidden because the upload limit matched a listed entry.
    EXPECT_FALSE(w.Action("OwnUpLimit1")->isVisible());

    // A selection with no status shows nothing checked, not the last torrent's.
    w.AddPlain('c');
    w.Select({'c'});
    w.form->Commands().popTorrentsPopup();
    EXPECT_TRUE(checked(downRates + upRates + QStringList{"OwnDownLimit1", "OwnUpLimit1"}).isEmpty());

    // Select-all takes all three rows. Once the model is emptied, the popup turns select-all off.
    w.form->Commands().SelectAllTorrents1Click();
    EXPECT_EQ(w.form->List().SelectedTorrentHashes().size(), 3);
    w.form->List().TorrentModel().Clear();
    w.form->Commands().popTorrentsPopup();
    EXPECT_FALSE(w.Action("SelectAllTorrents1")->isEnabled());
}

TEST(TorrentMenu, TheTickedRateIsTheOneEqualToTheLimit)
{
    struct Case
    {
        int32_t down, up;
        QStringList ticked;
        QString ownDown, ownUp; // shown values, empty when hidden
    };
    // A value equal to a listed rate ticks that rate. Any other value ticks the own entry and
    // shows its value. For example, 20000 bytes / 1024 = 19.53125 shows as "19.53 KB/s", while
    // whole KB values show no decimals. 1024000 is 1000 KB, which is listed for download but not
    // for upload.
    const Case cases[] = {
        {20 * 1024, 25 * 1024, {"N25KBs2", "OwnDownLimit1"}, "20 KB/s", ""},
        {25 * 1024, 20 * 1024, {"N25KBs1", "OwnUpLimit1"}, "", "20 KB/s"},
        {1024000, 1024000, {"N1000KBs1", "OwnUpLimit1"}, "", "1000 KB/s"},
        {-1, 5120, {"Unlimited1", "N5KBs2"}, "", ""},
        {20000, 10240, {"N10KBs2", "OwnDownLimit1"}, "19.53 KB/s", ""},
    };
    const QStringList names = {"Unlimited1", "N1000KBs1", "N500KBs1",      "N250KBs1",   "N100KBs1",
                               "N50Kbs1",    "N25KBs1",   "N10KBs1",       "N5KBs1",     "Unlimited2",
                               "N500KBs2",   "N250Kbs2",  "N100KBs2",      "N50KBs2",    "N25KBs2",
                               "N10KBs2",    "N5KBs2",    "OwnDownLimit1", "OwnUpLimit1"};
    // Each case builds a fresh Window, so the same hash 'a' serves every case.
    char id = 'a';
    for (const Case &c : cases) {
        Window w;
        TTorrentStatusRec rec = Status("d", 1, 0);
        rec.download_limit = c.down;
        rec.upload_limit = c.up;
        w.AddPlain(id, &rec);
        w.Select({id});
        w.form->Commands().popTorrentsPopup();
        QStringList ticked;
        for (const QString &n : names)
            if (w.form->Action(n)->isChecked()) ticked << n;
        EXPECT_EQ(ticked, c.ticked) << c.down << ' ' << c.up;
        QAction *ownDown = w.Action("OwnDownLimit1"), *ownUp = w.Action("OwnUpLimit1");
        // A hidden own entry counts as an empty string, which is what the case expects when the
        // limit is listed.
        EXPECT_EQ(ownDown->isVisible() ? ownDown->text() : QString(), c.ownDown) << c.down;
        EXPECT_EQ(ownUp->isVisible() ? ownUp->text() : QString(), c.ownUp) << c.up;
    }
}

TEST(TorrentCommands, OpenFolderOpensTheTorrentsFolderOnlyWhenItsNameIsAPlainExistingEntry)
{
    Window w;
    const QString save = bwtest::TestRoot() + "/save";
    QDir().mkpath(save + "/movie");
    QDir().mkpath(save + "/sub/deeper");
    {
        QFile f(save + "/single.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The trailing slash is set on the save path here, but the expected opened paths have none.
    AddTorrentParamsObj().save_path = save + "/";
    struct Case
    {
        char hash;
        const char *name; // null: no status yet
        QString opened;
    };
    // Only an existing folder named by the status opens that folder. A missing name, a file, "..",
    // a nested path, an empty name or no status at all opens the save folder itself.
    const Case cases[] = {
        {'a', "movie", save + "/movie"}, {'b', "missing", save}, {'c', "single.bin", save}, {'d', "..", save},
        {'e', "sub/deeper", save},       {'f', "", save},        {'1', nullptr, save},
    };
    for (const Case &c : cases) {
        const TTorrentStatusRec rec = Status(c.name ? c.name : "");
        w.AddPlain(c.hash, c.name ? &rec : nullptr);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hash);
        w.opened.clear();
        w.Select({c.hash});
        w.Action("OpenFolder1")->trigger();
        EXPECT_EQ(w.opened, QStringList{c.opened});
    }
    // Opening the folder is the torrent popup's default action.
    EXPECT_EQ(w.form->Commands().PopTorrents()->defaultAction(), w.Action("OpenFolder1"));
}

TEST(TorrentCommands, AddTorrentAsksForAFileOnlyWhileTheSessionRuns)
{
    Window w;
    const QString file = bwtest::TestRoot() + "/some.torrent";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    w.prompts->fileAnswer = file;
    // While the session timer is stopped, the command neither asks for a file nor adds one.
    w.Action("dxBarLargeButtonAddTorrent")->trigger();
    EXPECT_TRUE(w.prompts->asked.isEmpty());
    EXPECT_TRUE(w.intake.isEmpty());

    // Starting the session timer is what lets the command ask.
    w.form->SessionTimer().start(100000);
    w.Action("dxBarLargeButtonAddTorrent")->trigger();
    ASSERT_EQ(w.prompts->asked.size(), 1);
    EXPECT_TRUE(w.prompts->asked.first().endsWith("|Torrent File (*.torrent)|torrent"));
    EXPECT_EQ(w.intake, QStringList{"torrent " + file});

    // A name that is no file adds nothing.
    w.prompts->fileAnswer = bwtest::TestRoot() + "/gone.torrent";
    w.Action("dxBarLargeButtonAddTorrent")->trigger();
    EXPECT_EQ(w.intake.size(), 1);
    // The timer is stopped again before the window goes.
    w.form->SessionTimer().stop();
}

TEST(TorrentCommands, MoveStorageOnlyTellsItIsNotThereYet)
{
    Window w;
    w.AddPlain('a');
    w.Select({'a'});
    w.Action("MoveStorage1")->trigger();
    // Nothing is queued; a single tray balloon is the only result.
    EXPECT_TRUE(w.queued.isEmpty());
    ASSERT_EQ(w.tray->balloons.size(), 1);
    EXPECT_EQ(w.tray->balloons.first().title, "Under Construction");
    EXPECT_EQ(w.tray->balloons.first().text, "Feature not yet implemented...");
}

TEST(TorrentReplies, AnErrorIsLoggedUnderItsOwnHandlersName)
{
    Window w;
    w.AddPlain('a');
    const QString h = HashOf('a');
    struct Case
    {
        TCustomWorkObject *job;
        int msg;
        const char *line;
    };
    // Handler names are not the job class names; for example, WM_DOWNLOADLIMIT logs under
    // "[WMDownloadLimit]" with class "(TDownLimitTorrent)".
    const Case cases[] = {
        {Failed(new TQueueUpTorrent(h, {})), WM_QUEUEUP, "[WMQueueUp] (TQueueUpTorrent) Exception: boom"},
        {Failed(new TQueueDownTorrent(h, {})), WM_QUEUEDOWN,
         "[WMQueueDown] (TQueueDownTorrent) Exception: boom"},
        {Failed(new TPauseTorrent(h, {})), WM_PAUSETORRENT,
         "[WMPauseTorrent] (TPauseTorrent) Exception: boom"},
        {Failed(new TResumeTorrent(h, {})), WM_RESUMETORRENT,
         "[WMResumeTorrent] (TResumeTorrent) Exception: boom"},
        {Failed(new TSetFilePriority(h, 0, 1, {})), WM_SETFILEPRIORITY,
         "[WMSetFilePriority] (TSetFilePriority) Exception: boom"},
        {Failed(new TRenameFile(h, "n", 0, {})), WM_RENAMEFILE,
         "[WMRenameFile] (TRenameFile) Exception: boom"},
        {Failed(new TDownLimitTorrent(h, 1, {})), WM_DOWNLOADLIMIT,
         "[WMDownloadLimit] (TDownLimitTorrent) Exception: boom"},
        {Failed(new TUpLimitTorrent(h, 1, {})), WM_UPLOADLIMIT,
         "[WMUploadLimit] (TUpLimitTorrent) Exception: boom"},
    };
    for (const Case &c : cases)
        w.Deliver(c.job, c.msg);
    const QString log = LogText();
    for (const Case &c : cases)
        EXPECT_TRUE(log.contains(QLatin1String(c.line))) << c.line;
    // Failed replies leave the row in the list.
    EXPECT_EQ(w.form->List().TorrentModel().rowCount(), 1);
}

TEST(TorrentReplies, AResumeReleasesATorrentTheThreatDialogStopped)
{
    Window w;
    TTorrent *held = w.AddRecord('a');
    TTorrent *ignored = w.AddRecord('b');
    // A ThreatState of 1 is cleared to 0 by a resume reply, while 2 is left as it is.
    held->ThreatState = 1;
    ignored->ThreatState = 2;
    w.Deliver(new TResumeTorrent(HashOf('a'), {}), WM_RESUMETORRENT);
    w.Deliver(new TResumeTorrent(HashOf('b'), {}), WM_RESUMETORRENT);
    EXPECT_EQ(held->ThreatState, 0);
    EXPECT_EQ(ignored->ThreatState, 2);
}

// ---------------------------------------------------------------------------
// Files

namespace {
// The torrent shown on the files page with three files: "one" not wanted,
// "two" at priority 1 and "three" at 5.
void ShowFiles(Window &w)
{
    // The fields are name, priority, size and then three zeros, so the files are at priorities 0,
    // 1 and 5.
    commandstest::ShowFiles(w, "one,0,10,0,0,0\r\ntwo,1,10,0,0,0\r\nthree,5,10,0,0,0\r\n");
}

QString Checks(Window &w)
{
    FileListModel *m = w.Pages()->Files();
    QString s;
    for (int r = 0; r < m->rowCount(); ++r)
        s += m->data(m->index(r, 0), Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? 'x' : '-';
    return s;
}
} // namespace

TEST(FileCommands, APriorityTicksTheBoxFirstWhenItChangesThenSetsThePriority)
{
    // The entry at index p sets priority p, from DoNotDownload1 at 0 to MaximumPriority1 at 7.
    const char *entries[] = {"DoNotDownload1",  "NormalPriority1",   "HigherThanNormal1", "LowerThanMedium1",
                             "MediumPriority1", "HigherThanMedium1", "LowerThanMaximum1", "MaximumPriority1"};
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        Window w;
        ShowFiles(w);
        SelectFiles(w, {0, 2});
        w.Action(entries[p])->trigger();
        const QString h = HashOf('a');
        QStringList want;
        // Bottom row first: "three" (ticked at 5), then "one" (not ticked).
        if (p == 0) want << "TSetFilePriority " + h + " 2 0";
        want << "TSetFilePriority " + h + " 2 " + QString::number(p);
        if (p != 0) want << "TSetFilePriority " + h + " 0 1";
        want << "TSetFilePriority " + h + " 0 " + QString::number(p);
        EXPECT_EQ(w.queued, want);
        // Row 1 is not selected, so it keeps its box and priority "1".
        EXPECT_EQ(Checks(w), p == 0 ? "-x-" : "xxx");
        FileListModel *m = w.Pages()->Files();
        EXPECT_EQ(m->File(0).Priority, QString::number(p));
        EXPECT_EQ(m->File(1).Priority, "1");
        EXPECT_EQ(m->File(2).Priority, QString::number(p));
    }
}

TEST(FileCommands, TheMenuFollowsTheFileSelection)
{
    Window w;
    ShowFiles(w);
    const QStringList family = {"DoNotDownload1",    "NormalPriority1", "HigherThanNormal1",
                                "LowerThanMedium1",  "MediumPriority1", "HigherThanMedium1",
                                "LowerThanMaximum1", "MaximumPriority1"};
    struct Case
    {
        QList<int> rows;
        bool family, rename;
    };
    // With no file selected, every entry is off. With one file, all entries are on, rename
    // included. With two files, rename alone is off, and play follows the priority entries.
    for (const Case &c : {Case{{}, false, false}, Case{{1}, true, true}, Case{{0, 1}, true, false}}) {
        SelectFiles(w, c.rows);
        w.form->Commands().popTorrentFilesPopup();
        for (const QString &n : family)
            EXPECT_EQ(w.form->Action(n)->isEnabled(), c.family) << n.toStdString();
        EXPECT_EQ(w.Action("RenameFile1")->isEnabled(), c.rename);
        EXPECT_EQ(w.Action("PlayMedia1")->isEnabled(), c.family);
    }
    // DoNotDownload1 is the files popup's default action.
    EXPECT_EQ(w.form->Commands().PopTorrentFiles()->defaultAction(), w.Action("DoNotDownload1"));
}

TEST(FileCommands, RenameQueuesOnlyAChangedNonEmptyName)
{
    struct Case
    {
        bool ok;
        QString entered;
        bool queues;
    };
    // Same name, a declined prompt and whitespace only queue nothing; a change of case or a new
    // name queues one rename.
    const Case cases[] = {
        {true, "two", false}, {true, "Two", true},       {false, "other", false},
        {true, "  ", false},  {true, "other.bin", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entered.toStdString());
        Window w;
        ShowFiles(w);
        SelectFiles(w, {1});
        w.prompts->textOk = c.ok;
        w.prompts->textAnswer = c.entered;
        w.Action("RenameFile1")->trigger();
        // The prompt offers the current name "two", whatever is entered.
        EXPECT_EQ(w.prompts->asked, QStringList{"text|Rename File...|Enter new name:|two"});
        EXPECT_EQ(w.queued,
                  c.queues ? QStringList{"TRenameFile " + HashOf('a') + " 1 " + c.entered} : QStringList());
    }
}

TEST(FileCommands, ASuccessfulRenameReadsTheFilesAgainWhileTheirPageIsOpen)
{
    Window w;
    ShowFiles(w);
    // A successful rename reply asks for the file list again while the files page is shown.
    w.Deliver(new TRenameFile(HashOf('a'), "new", 1, {}), WM_RENAMEFILE);
    EXPECT_EQ(w.queued, QStringList{"TTorrentFiles " + HashOf('a')});
    w.queued.clear();
    w.Pages()->ShowPage(TDetailPages::PageInfo);
    // With the info page shown instead, the same reply queues nothing.
    w.Deliver(new TRenameFile(HashOf('a'), "new", 1, {}), WM_RENAMEFILE);
    EXPECT_TRUE(w.queued.isEmpty());
}
