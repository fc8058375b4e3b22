// The create-torrent window over a scripted engine: the source list rules, the
// texts handed to the engine, the torrent-file choice, the single window, and
// what Cancel and closing do while a creation runs.
#include "CreateTorrentFixture.h"
#include "ErrorLogUnit.h"
#include "Messages.h"
#include "SpecialFolders.h"
#include "VendorService.h"
#include "VerInfoUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <libtorrent/version.hpp>
#include <mutex>

namespace {

// A CreateNewTorrent that records what it was given and, while told to hold,
// keeps reporting progress until the window aborts it or the test releases it.
namespace fake {
// One engine call as received: each text copied by its given length, plus the integer options.
// terminated turns false if any text pointer was null or lacked a zero byte right after its
// length.
struct TCall
{
    QByteArray sources, trackers, urlSeeds, dhtNodes, comments, path, name, creator;
    // -1 stays in place until a call stores real values.
    int32_t pieceKB = -1, isPrivate = -1;
    bool terminated = true;
};
// Guards last, which the creation thread writes and the test thread reads through Last.
std::mutex lock;
TCall last;
// calls counts engine entries. hold keeps Create reporting progress, and release lets a held call
// finish. running says the engine was entered, and sawAbort says the window's abort flag ended the
// call.
std::atomic<int> calls{0};
std::atomic<bool> hold{false}, release{false}, running{false}, sawAbort{false};

// Copies exactly len bytes. The check on p[len] reads the byte just past the text, which is where
// the caller's terminating zero must sit.
QByteArray Text(const char *p, int32_t len, bool &terminated)
{
    if (!p) {
        terminated = false;
        return {};
    }
    terminated = terminated && p[len] == '\0';
    return QByteArray(p, len);
}

// Stands in for the engine's CreateNewTorrent. It records the call and calls the file callback
// once. While held, it calls the piece callback every 10 ms until the window sets abort through a
// callback, the test releases it, or two minutes pass. Unless aborted, it then reports the last
// piece and returns 1; an aborted call returns 0.
int32_t Create(TCreateTorrentCallback piece, TCreateTorrentCallback file, const char *s, int32_t sl,
               const char *t, int32_t tl, const char *u, int32_t ul, const char *d, int32_t dl, const char *c,
               int32_t cl, const char *p, int32_t pl, const char *n, int32_t nl, int32_t pieceKB,
               int32_t priv, const char *creator)
{
    {
        std::lock_guard g(lock);
        TCall call;
        call.sources = Text(s, sl, call.terminated);
        call.trackers = Text(t, tl, call.terminated);
        call.urlSeeds = Text(u, ul, call.terminated);
        call.dhtNodes = Text(d, dl, call.terminated);
        call.comments = Text(c, cl, call.terminated);
        call.path = Text(p, pl, call.terminated);
        call.name = Text(n, nl, call.terminated);
        call.creator = QByteArray(creator);
        call.pieceKB = pieceKB;
        call.isPrivate = priv;
        last = call;
    }
    // Counted only after last is stored, so a test that sees the count rise finds the matching
    // record in Last.
    ++calls;
    int32_t abort = 0;
    file(1, 10, &abort);
    // StartCreation waits on this flag, so by the time it returns the engine has been entered and
    // the creation thread is running.
    running = true;
    QDeadlineTimer limit(120000); // never hang a broken test forever
    while (hold && !release && !abort && !limit.hasExpired()) {
        piece(0, 10, &abort);
        QThread::msleep(10);
    }
    // A released or unheld run reports the final piece, 10 of 10, before returning success.
    if (!abort) piece(10, 10, &abort);
    sawAbort = abort != 0;
    return abort ? 0 : 1;
}

// Returns a copy taken under the lock, so the caller never sees a record half written.
TCall Last()
{
    std::lock_guard g(lock);
    return last;
}
} // namespace fake

class CreateTorrentFormTest : public CreateTorrentTest
{
protected:
    // The fake's flags are globals shared by every test in the process, so each one is reset here.
    // The installed table is a default one with only CreateNewTorrent replaced. a.bin sits in p,
    // and dir1's only file lies three folders down.
    void SetUp() override
    {
        CreateTorrentTest::SetUp();
        fake::calls = 0;
        fake::hold = fake::release = fake::running = fake::sawAbort = false;
        table = EngineApi();
        table.CreateNewTorrent = &fake::Create;
        SetEngineApi(&table);
        p = root + QStringLiteral("/p");
        fileA = MakeFile(p + QStringLiteral("/a.bin"), "aaaa");
        dir1 = p + QStringLiteral("/dir1");
        MakeFile(dir1 + QStringLiteral("/l1/l2/l3/deep.bin"), "deep");
    }

    // Sources and a path, then Create; waits until the engine was called.
    void StartCreation(const QString &saveAs = QString())
    {
        // Adds a.bin only when nothing is listed, so a test may list its own sources first.
        if (form->SourceList().isEmpty()) AddFile(fileA);
        form->cxTextEditTorrentSaveAs->setText(saveAs.isEmpty() ? root + QStringLiteral("/out.torrent")
                                                                : saveAs);
        form->BtnCreate->click();
        // Waits until the engine has been entered. With hold set, the creation is still running
        // when this returns.
        ASSERT_TRUE(bwtest::WaitFor([] { return fake::running.load(); }, 30000));
    }

    // A member, so it outlives every call the window makes until TearDown clears the pointer.
    TLibTorrentFlatApi table{};
    QString p, fileA, dir1;
};

// Balloon records as the host stores them: title and text joined by a bar.
const char kFailure[] = "Create New Torrent|Failure! File in use or aborted by user.";
const char kSuccess[] = "Create New Torrent|Torrent file was created successfully...";
const char kWait[] = "Create New Torrent|Please wait while processing files...";

// Each step adds one item, then checks the list, the selected entry and the single message. After
// a.bin and dir1 settle on parent p, every item from another folder is refused, including a folder
// differing only in letter case.
TEST_F(CreateTorrentFormTest, SourcesMustShareOneParentAndHoldFiles)
{
    MakeFile(root + QStringLiteral("/q/b.bin"), "b");
    MakeFile(root + QStringLiteral("/P/c.bin"), "c");
    MakeFile(p + QStringLiteral("/A.bin"), "A");
    QDir().mkpath(p + QStringLiteral("/emptytree/e1/e2"));
    Open();
    const QString same =
        QStringLiteral("When adding multiple items, they must all share the same parent folder!");
    const QString empty = QStringLiteral("The folder or its subfolders do not contain any files!");

    struct Step
    {
        bool folder;
        QString path;
        QStringList listAfter;
        QString selectedAfter;
        QString message;
    };
    const QString a = fileA, A = p + QStringLiteral("/A.bin");
    const std::vector<Step> steps = {
        {false, a, {a}, a, {}},
        // A folder whose only file lies three levels down joins a file of the same parent.
        {true, dir1, {a, dir1}, dir1, {}},
        {false, root + QStringLiteral("/q/b.bin"), {a, dir1}, dir1, same},
        {true, root + QStringLiteral("/q"), {a, dir1}, dir1, same},
        // Letter case makes another folder here.
        {false, root + QStringLiteral("/P/c.bin"), {a, dir1}, dir1, same},
        {true, p + QStringLiteral("/emptytree"), {a, dir1}, dir1, empty},
        // The same file again leaves one entry and selects it...
        {false, a, {a, dir1}, a, {}},
        // ...while a file whose name differs only in letter case is another file.
        {false, A, {a, dir1, A}, A, {}},
        // A folder chosen with a trailing slash is the same folder.
        {true, dir1 + QLatin1Char('/'), {a, dir1, A}, dir1, {}},
    };
    // informed is cleared before each step, so the expected message belongs to that step alone.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.path.toStdString());
        prompts->informed.clear();
        if (s.folder)
            AddFolder(s.path);
        else
            AddFile(s.path);
        EXPECT_EQ(form->SourceList(), s.listAfter);
        EXPECT_EQ(form->cxComboBoxSource->currentText(), s.selectedAfter);
        EXPECT_EQ(prompts->informed, s.message.isEmpty() ? QStringList() : QStringList{s.message});
    }
    // A cancelled picker changes nothing.
    form->BtnAddFileClick();
    form->BtnAddFolderClick();
    // Both queues are empty, so both pickers come back cancelled; the three entries a, dir1 and A
    // remain.
    EXPECT_EQ(form->SourceList().size(), 3);
}

// A tree counts as non-empty only when a regular file is reachable without following a link. A
// hidden file counts. A folder holding only links, a folder with a link loop, and a missing folder
// all count as empty.
TEST_F(CreateTorrentFormTest, FolderTreeIsEmptyOnlyWithoutAnyRegularFile)
{
    const QString t = root + QStringLiteral("/trees");
    QDir().mkpath(t + QStringLiteral("/bare"));
    QDir().mkpath(t + QStringLiteral("/nested/a/b/c"));
    MakeFile(t + QStringLiteral("/hidden/.dotfile"), "x");
    MakeFile(t + QStringLiteral("/deep/a/b/c/f.txt"), "x");
    MakeFile(t + QStringLiteral("/outside.txt"), "x");
    QDir().mkpath(t + QStringLiteral("/links"));
    QFile::link(t + QStringLiteral("/outside.txt"), t + QStringLiteral("/links/file-link"));
    QFile::link(t + QStringLiteral("/deep"), t + QStringLiteral("/links/folder-link"));
    QDir().mkpath(t + QStringLiteral("/loop/sub"));
    // back points at loop itself, so a walk that followed links here would never end.
    QFile::link(t + QStringLiteral("/loop"), t + QStringLiteral("/loop/sub/back"));

    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("bare"), true},
        {QStringLiteral("nested"), true},
        {QStringLiteral("hidden"), false},
        {QStringLiteral("deep"), false},
        // The engine takes regular files only and follows no link.
        {QStringLiteral("links"), true},
        {QStringLiteral("loop"), true},
        {QStringLiteral("missing"), true},
    };
    for (const auto &[name, isEmpty] : cases)
        EXPECT_EQ(TCreateTorrentForm::IsFolderTreeEmpty(t + QLatin1Char('/') + name), isEmpty)
            << name.toStdString();
}

// After dir1 is added, the next folder picker starts in dir1's parent, p with a trailing slash.
// The queued empty answer then cancels that picker.
TEST_F(CreateTorrentFormTest, FolderPickerStartsInTheLastAddedFoldersParent)
{
    Open();
    AddFolder(dir1);
    prompts->folders.push_back(QString());
    form->BtnAddFolderClick();
    EXPECT_EQ(prompts->lastFolderStart, p + QLatin1Char('/'));
}

// Index 0 is auto detect. Indexes 1 to 9 double from 16 KB, so index 5 gives 16×2⁴ = 256 KB. Any
// index outside 0 to 9 also gives 0.
TEST_F(CreateTorrentFormTest, PieceSizeItemsAndEngineTexts)
{
    const std::vector<std::pair<int, int>> sizes = {{0, 0},    {1, 16},   {2, 32},  {3, 64},
                                                    {4, 128},  {5, 256},  {6, 512}, {7, 1024},
                                                    {8, 2048}, {9, 4096}, {10, 0},  {-1, 0}};
    for (const auto &[index, kb] : sizes)
        EXPECT_EQ(TCreateTorrentForm::PieceSizeKBForIndex(index), kb) << index;

    // EngineText turns CRLF into LF and drops trailing line breaks and trailing blanks. Leading
    // blanks and blank lines between text lines are kept, so "  x \t\n" becomes "  x".
    const std::vector<std::pair<QString, QString>> texts = {
        {QStringLiteral("a\nb\n"), QStringLiteral("a\nb")},
        {QStringLiteral("a\r\nb\r\n\r\n"), QStringLiteral("a\nb")},
        {QStringLiteral("  x \t\n"), QStringLiteral("  x")},
        {QStringLiteral("a\n\nb"), QStringLiteral("a\n\nb")},
        {QString(), QString()},
    };
    for (const auto &[in, out] : texts)
        EXPECT_EQ(TCreateTorrentForm::EngineText(in), out) << in.toStdString();

    // The libtorrent the program is built with, not a version it never used.
    EXPECT_EQ(TCreateTorrentThread::CreatorText(QStringLiteral("2.5.7.11")),
              QByteArray("Brambleworth/2.5.7.11 libtorrent/" LIBTORRENT_VERSION));
    EXPECT_EQ(TCreateTorrentThread::CreatorText(QString()),
              QByteArray("Brambleworth/0.0.0.0 libtorrent/" LIBTORRENT_VERSION));
    // Pins the build to the libtorrent 2 series.
    EXPECT_EQ(QByteArray(LIBTORRENT_VERSION).left(2), QByteArray("2."));

    // Only a final .torrent is replaced. Dots in folder names or earlier in the file name are
    // kept, and a name without that suffix simply gets .magnet.txt appended.
    EXPECT_EQ(TCreateTorrentForm::MagnetFileNameFor(QStringLiteral("/d/x.torrent")),
              QStringLiteral("/d/x.magnet.txt"));
    EXPECT_EQ(TCreateTorrentForm::MagnetFileNameFor(QStringLiteral("/d.e/x.y.torrent")),
              QStringLiteral("/d.e/x.y.magnet.txt"));
    EXPECT_EQ(TCreateTorrentForm::MagnetFileNameFor(QStringLiteral("/d.e/noext")),
              QStringLiteral("/d.e/noext.magnet.txt"));
}

// The texts include format directives, shell syntax, escapes and non-ASCII letters. The engine
// must receive them byte for byte as UTF-8, each with its length and a terminating zero, and
// trimmed only at the end.
TEST_F(CreateTorrentFormTest, CreatePassesEveryTextAsDataWithItsLength)
{
    struct Case
    {
        int pieceIndex;
        int32_t pieceKB;
        bool isPrivate;
    };
    // Covers both ends of the piece-size list together with both privacy settings.
    for (const Case &c : {Case{0, 0, false}, Case{9, 4096, true}}) {
        SCOPED_TRACE(c.pieceIndex);
        Open();
        AddFile(fileA);
        AddFolder(dir1);
        form->cxMemoTrackers->setPlainText(QStringLiteral("a\nb\n"));
        form->cxMemoUrlSeeds->setPlainText(QStringLiteral("http://127.0.0.1/%s%n\n"));
        form->cxMemoDhtNodes->setPlainText(QStringLiteral("127.0.0.1:6881  \n\n"));
        form->cxMemoComments->setPlainText(QStringLiteral("$(rm -rf ~) `x` %d \\n ünï\n"));
        form->cxTextEditName->setText(QStringLiteral("My name \t"));
        form->cxComboBoxPieceSize->setCurrentIndex(c.pieceIndex);
        form->cxCheckBoxPrivateTorrent->setChecked(c.isPrivate);
        // The save path is relative and ends in blanks. It must be trimmed and resolved against
        // the current folder, which is root.
        QDir::setCurrent(root);
        form->cxTextEditTorrentSaveAs->setText(QStringLiteral("rel.torrent  "));
        const int before = fake::calls;
        form->BtnCreate->click();
        // Without hold the fake returns at once, so the window finishes and deletes itself.
        ASSERT_TRUE(WaitGone(form));
        ASSERT_EQ(fake::calls, before + 1);

        const fake::TCall call = fake::Last();
        EXPECT_TRUE(call.terminated);
        EXPECT_EQ(call.sources, (fileA + QLatin1Char('\n') + dir1).toUtf8());
        EXPECT_EQ(call.trackers, QByteArray("a\nb"));
        // Checks the length on its own: the count passed with the text excludes the trailing
        // newline.
        EXPECT_EQ(call.trackers.size(), 3);
        EXPECT_EQ(call.urlSeeds, QByteArray("http://127.0.0.1/%s%n"));
        EXPECT_EQ(call.dhtNodes, QByteArray("127.0.0.1:6881"));
        EXPECT_EQ(call.comments, QStringLiteral("$(rm -rf ~) `x` %d \\n ünï").toUtf8());
        EXPECT_EQ(call.name, QByteArray("My name"));
        EXPECT_EQ(call.path, (root + QStringLiteral("/rel.torrent")).toUtf8());
        EXPECT_EQ(call.pieceKB, c.pieceKB);
        EXPECT_EQ(call.isPrivate, c.isPrivate ? 1 : 0);

        // The creator text carries the program's four version numbers.
        const QString creator = QString::fromUtf8(call.creator);
        const auto m = QRegularExpression(QStringLiteral("^Brambleworth/(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+) "
                                                         "libtorrent/") +
                                          QRegularExpression::escape(QStringLiteral(LIBTORRENT_VERSION)) +
                                          QStringLiteral("$"))
                           .match(creator);
        ASSERT_TRUE(m.hasMatch()) << creator.toStdString();
        // Each of the four captured numbers must equal the matching part of the program version.
        // value gives an empty string, and so 0, for a missing part.
        const QStringList version = TVerInfoRes::ProgramVersion().split(QLatin1Char('.'));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(m.captured(i + 1).toInt(), version.value(i).toInt());
        // A successful run shows the wait balloon and then the success balloon. They are cleared
        // so the next case starts fresh.
        EXPECT_EQ(host.balloons, (QStringList{kWait, kSuccess}));
        host.balloons.clear();
    }
}

// Three cases, each refused with the same message: no source, an empty path, and a path of blanks
// only. Each refusal starts no thread, leaves Create enabled and shows no balloon.
TEST_F(CreateTorrentFormTest, CreateNeedsSourcesAndAPath)
{
    const QString message = QStringLiteral("Source files and a torrent filename must be selected first...");
    struct Case
    {
        bool withSource;
        QString path;
    };
    for (const Case &c : {Case{false, root + QStringLiteral("/x.torrent")}, Case{true, QString()},
                          Case{true, QStringLiteral("  \t")}}) {
        Open();
        // Open returns the window left from the previous case, so Reset clears its sources and
        // path first.
        form->ButtonResetClick();
        if (c.withSource) AddFile(fileA);
        form->cxTextEditTorrentSaveAs->setText(c.path);
        prompts->informed.clear();
        form->BtnCreate->click();
        EXPECT_EQ(prompts->informed, QStringList{message});
        EXPECT_EQ(CreateTorrentThread(), nullptr);
        EXPECT_TRUE(form->BtnCreate->isEnabled());
        EXPECT_TRUE(host.balloons.isEmpty());
    }
    EXPECT_EQ(fake::calls, 0);
}

// A save path equal to a listed source is refused before any thread starts, and the source keeps
// its bytes.
TEST_F(CreateTorrentFormTest, TheTorrentFileNeverReplacesASource)
{
    Open();
    AddFile(fileA);
    form->cxTextEditTorrentSaveAs->setText(fileA);
    form->BtnCreate->click();
    EXPECT_EQ(prompts->informed,
              QStringList{QStringLiteral("The torrent file cannot replace one of its own source files!")});
    EXPECT_EQ(CreateTorrentThread(), nullptr);
    QFile f(fileA);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("aaaa"));
}

// Names with LF, CR or a trailing space are refused, and so is a folder whose name ends in a tab.
// Each refusal leaves the list empty. A blank inside a name is accepted.
TEST_F(CreateTorrentFormTest, SourceNamesTheEngineWouldReadAsOtherNamesAreRefused)
{
    const QString message = QStringLiteral(
        "Items whose names contain line breaks or end in a blank cannot be added to a torrent!");
    Open();
    for (const QString &name :
         {QStringLiteral("two\nlines.bin"), QStringLiteral("cr\r.bin"), QStringLiteral("a.bin ")}) {
        SCOPED_TRACE(name.toStdString());
        prompts->informed.clear();
        AddFile(MakeFile(p + QLatin1Char('/') + name, "x"));
        EXPECT_TRUE(form->SourceList().isEmpty());
        EXPECT_EQ(prompts->informed, QStringList{message});
    }
    prompts->informed.clear();
    const QString folder = p + QStringLiteral("/folder\t");
    MakeFile(folder + QStringLiteral("/f.bin"), "x");
    AddFolder(folder);
    EXPECT_TRUE(form->SourceList().isEmpty());
    EXPECT_EQ(prompts->informed, QStringList{message});
    // Blanks inside a name are fine.
    AddFile(MakeFile(p + QStringLiteral("/with blank.bin"), "x"));
    EXPECT_EQ(form->SourceList(), QStringList{p + QStringLiteral("/with blank.bin")});
}

// The expected initial paths join docs and the name directly, so the documents folder must come
// with a trailing separator. Only the last extension is dropped: movie.part1.mkv suggests
// movie.part1.torrent, and a folder suggests its own name.
TEST_F(CreateTorrentFormTest, TorrentFileChoiceSuggestsANameAndAsksBeforeOverwriting)
{
    const QString docs = SpecialFolder(CSIDL_PERSONAL);
    MakeFile(p + QStringLiteral("/movie.part1.mkv"), "m");
    Open();

    // Nothing to suggest yet: the documents folder alone.
    form->SpeedButtonSaveAsClick();
    EXPECT_EQ(prompts->lastSaveInitial, docs);
    EXPECT_EQ(prompts->lastSaveFilter, QStringLiteral("Torrent Files (*.torrent);;All Files (*)"));
    EXPECT_EQ(prompts->lastSaveSuffix, QStringLiteral("torrent"));

    AddFile(p + QStringLiteral("/movie.part1.mkv"));
    form->SpeedButtonSaveAsClick();
    EXPECT_EQ(prompts->lastSaveInitial, docs + QStringLiteral("movie.part1.torrent"));

    form->ButtonResetClick();
    AddFolder(dir1);
    const QString fresh = root + QStringLiteral("/fresh.v2.torrent");
    // A path that does not exist is taken without a question. The name field becomes the file name
    // minus its final .torrent, which gives fresh.v2.
    prompts->saves.push_back(fresh);
    form->SpeedButtonSaveAsClick();
    EXPECT_EQ(prompts->lastSaveInitial, docs + QStringLiteral("dir1.torrent"));
    EXPECT_TRUE(prompts->confirmed.isEmpty());
    EXPECT_EQ(form->cxTextEditTorrentSaveAs->text(), fresh);
    EXPECT_EQ(form->cxTextEditName->text(), QStringLiteral("fresh.v2"));

    const QString existing = MakeFile(root + QStringLiteral("/old.torrent"), "keep");
    const QString question =
        QStringLiteral("Torrent already exists at that location. Overwrite existing file?");
    // A refused overwrite leaves both the path and the name as they were.
    prompts->confirmAnswer = false;
    prompts->saves.push_back(existing);
    form->SpeedButtonSaveAsClick();
    EXPECT_EQ(prompts->confirmed, QStringList{question});
    EXPECT_EQ(form->cxTextEditTorrentSaveAs->text(), fresh);
    EXPECT_EQ(form->cxTextEditName->text(), QStringLiteral("fresh.v2"));

    prompts->confirmAnswer = true;
    prompts->saves.push_back(existing);
    form->SpeedButtonSaveAsClick();
    EXPECT_EQ(form->cxTextEditTorrentSaveAs->text(), existing);
    EXPECT_EQ(form->cxTextEditName->text(), QStringLiteral("old"));
    // Choosing touches no file.
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));

    form->ButtonResetClick();
    EXPECT_TRUE(form->SourceList().isEmpty());
    EXPECT_TRUE(form->cxComboBoxSource->currentText().isEmpty());
    EXPECT_TRUE(form->cxTextEditTorrentSaveAs->text().isEmpty());
    EXPECT_TRUE(form->cxTextEditName->text().isEmpty());
}

// Button1 replaces the tracker text, old line included, with exactly two lines: an http announce
// and then a udp announce on port 80.
TEST_F(CreateTorrentFormTest, OpenTrackerButtonsFillTrackersAndPointToTheService)
{
    Open();
    form->cxMemoTrackers->setPlainText(QStringLiteral("http://127.0.0.1:1/old"));
    form->Button1->click();
    const QStringList lines = form->cxMemoTrackers->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("http://")) &&
                lines[0].endsWith(QStringLiteral("/announce")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("udp://")) &&
                lines[1].endsWith(QStringLiteral(":80/announce")));

    // The page about the service is on the vendor's site: with none configured, that is said.
    form->cxLabel7Click();
    EXPECT_EQ(prompts->informed,
              QStringList{QStringLiteral("The page about OBT is on Brambleworth's web service, "
                                         "and no web service is configured for Brambleworth.")});
    EXPECT_TRUE(host.navigated.isEmpty());

    // With a root configured, the label shows a balloon and navigates to a page under that root.
    // No new message is added to the one from before.
    ASSERT_TRUE(VendorService::SetRoot(QStringLiteral("http://127.0.0.1:9/")));
    form->cxLabel7Click();
    EXPECT_EQ(host.balloons,
              QStringList{QStringLiteral("Brambleworth|On OBT's site, read the \"Usage lmitations\"...")});
    EXPECT_EQ(host.navigated, QStringList{QStringLiteral("http://127.0.0.1:9/obt.asp")});
    EXPECT_EQ(prompts->informed.size(), 1);
}

// The engine names a single item's torrent after the item and several items'
// after the name given, or their folder; seeded where they lie, their top
// folder must be that folder. The field says when it is not used.
TEST_F(CreateTorrentFormTest, TheNameFieldIsUsedOnlyWhereTheTorrentTakesTheName)
{
    MakeFile(p + QStringLiteral("/b.bin"), "b");
    const QString single = QStringLiteral("Not used: a single item keeps its own name (a.bin).");
    const QString seeded = QStringLiteral("Not used with Start Seeding: the items are seeded where they lie, "
                                          "so the torrent takes the name of their folder (p).");
    struct Case
    {
        const char *label;
        QStringList files;
        bool seed;
        bool used;
        QString note;
        QByteArray engineName;
    };
    const std::vector<Case> cases = {
        {"one file", {fileA}, false, false, single, "a.bin"},
        {"one file seeded", {fileA}, true, false, single, "a.bin"},
        {"two files", {fileA, p + QStringLiteral("/b.bin")}, false, true, QString(), "My torrent"},
        {"two files seeded", {fileA, p + QStringLiteral("/b.bin")}, true, false, seeded, "p"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        host.added.clear();
        Open();
        EXPECT_TRUE(form->NameIsUsed()); // nothing listed yet: the name may be typed first
        EXPECT_TRUE(form->cxTextEditName->isEnabled());
        // Events are processed before the size is taken, so the later comparison sees only changes
        // caused by the note.
        QApplication::processEvents();
        const QSize size = form->size();
        form->cxTextEditName->setText(QStringLiteral("My torrent"));
        for (const QString &f : c.files)
            AddFile(f);
        form->cxCheckBoxStartSeeding->setChecked(c.seed);
        EXPECT_EQ(form->NameIsUsed(), c.used);
        EXPECT_EQ(form->cxTextEditName->isEnabled(), c.used);
        EXPECT_EQ(form->NameNote->isVisibleTo(form), !c.note.isEmpty());
        EXPECT_EQ(form->NameNote->toolTip(), c.note); // whole, where the line cuts it
        QApplication::processEvents();
        EXPECT_EQ(form->size(), size) << "the note's room is kept while it is hidden";
        form->cxTextEditTorrentSaveAs->setText(root + QStringLiteral("/n.torrent"));
        form->BtnCreate->click();
        ASSERT_TRUE(WaitGone(form));
        // A single file keeps its own name and two files take the typed name. Two seeded files
        // take the name of their folder, p.
        EXPECT_EQ(fake::Last().name, c.engineName);
        // Seeding is queued from the folder holding the data. For one file that is p/. For several
        // it is root/, because their torrent folder is p itself.
        if (c.seed) {
            ASSERT_EQ(host.added.size(), 1);
            EXPECT_EQ(host.added[0].second,
                      c.files.size() > 1 ? root + QLatin1Char('/') : p + QLatin1Char('/'));
        }
    }
    // Unticking the box gives the field back.
    Open();
    AddFile(fileA);
    AddFile(p + QStringLiteral("/b.bin"));
    form->cxCheckBoxStartSeeding->setChecked(true);
    EXPECT_FALSE(form->cxTextEditName->isEnabled());
    form->cxCheckBoxStartSeeding->setChecked(false);
    EXPECT_TRUE(form->cxTextEditName->isEnabled());
    EXPECT_FALSE(form->NameNote->isVisibleTo(form));
    form->ButtonResetClick();
    EXPECT_TRUE(form->cxTextEditName->isEnabled());
}

TEST_F(CreateTorrentFormTest, ATypedSourcePathIsTheSourceWhenItExistsAndRefusedWhenNot)
{
    MakeFile(root + QStringLiteral("/q/other.bin"), "o");
    const QString missing = p + QStringLiteral("/nowhere.bin");
    struct Case
    {
        const char *label;
        QStringList listed;
        QString typed;
        QString informed;   // empty: none
        QByteArray sources; // empty: nothing created
    };
    const std::vector<Case> cases = {
        {"a file", {}, fileA, {}, fileA.toUtf8()},
        {"a folder with a slash", {}, dir1 + QLatin1Char('/'), {}, dir1.toUtf8()},
        {"beside a listed one", {fileA}, dir1, {}, (fileA + QLatin1Char('\n') + dir1).toUtf8()},
        {"missing", {}, missing, QStringLiteral("The source \"%1\" does not exist!").arg(missing), {}},
        {"another parent",
         {fileA},
         root + QStringLiteral("/q/other.bin"),
         QStringLiteral("When adding multiple items, they must all share the same parent folder!"),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        prompts->informed.clear();
        const int before = fake::calls;
        Open();
        for (const QString &f : c.listed)
            AddFile(f);
        // Text typed into the source box, without pressing Add, is taken as a source when Create
        // is pressed.
        form->cxComboBoxSource->setEditText(c.typed);
        form->cxTextEditTorrentSaveAs->setText(root + QStringLiteral("/typed.torrent"));
        form->BtnCreate->click();
        // An empty expected sources value means the window must refuse and stay open. Cancel then
        // closes it so the next case opens a new one.
        if (c.sources.isEmpty()) {
            EXPECT_EQ(prompts->informed, QStringList{c.informed});
            EXPECT_EQ(fake::calls, before);
            ASSERT_NE(CreateTorrentForm(), nullptr); // still editing
            EXPECT_TRUE(form->BtnCreate->isEnabled());
            form->BtnCancel->click();
            ASSERT_TRUE(WaitGone(form));
        } else {
            ASSERT_TRUE(WaitGone(form));
            EXPECT_TRUE(prompts->informed.isEmpty()) << prompts->informed.join('|').toStdString();
            ASSERT_EQ(fake::calls, before + 1);
            EXPECT_EQ(fake::Last().sources, c.sources);
        }
    }
}

TEST_F(CreateTorrentFormTest, OneWindowOpensOnlyWhileASessionRuns)
{
    host.sessionRunning = false;
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(CreateTorrentForm(), nullptr);

    host.sessionRunning = true;
    TCreateTorrentForm *first = Open();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Create New Torrent..."));
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(first->cxComboBoxPieceSize->currentText(), QStringLiteral("(auto detect)"));
    // A hidden window is shown again by Open and not replaced.
    first->hide();
    EXPECT_EQ(Open(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(CreateTorrentForm(), first);

    // Closed with nothing running, it frees itself and a new one can open.
    QPointer<TCreateTorrentForm> old = first;
    // close drops the registered window at once, while the deletion itself is deferred.
    old->close();
    EXPECT_EQ(CreateTorrentForm(), nullptr);
    ASSERT_TRUE(WaitGone(old));
    TCreateTorrentForm *second = Open();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(CreateTorrentForm(), second);

    // Cancel with nothing running closes it too.
    QPointer<TCreateTorrentForm> guard = second;
    second->BtnCancel->click();
    EXPECT_EQ(CreateTorrentForm(), nullptr);
    EXPECT_TRUE(WaitGone(guard));
}

TEST_F(CreateTorrentFormTest, CreationLocksTheInputsButNotMagnetBoxOrCancel)
{
    fake::hold = true;
    Open();
    form->cxCheckBoxStartSeeding->setChecked(true);
    // The scripted engine writes no file, so the link cannot be made: no text file.
    form->cxCheckBoxMakeMagnet->setChecked(true);
    StartCreation();
    // Every input that changes the torrent is disabled while the engine runs.
    for (QWidget *w : std::initializer_list<QWidget *>{
             form->cxComboBoxSource, form->cxMemoTrackers, form->cxMemoUrlSeeds, form->cxMemoDhtNodes,
             form->cxMemoComments, form->cxComboBoxPieceSize, form->cxCheckBoxStartSeeding,
             form->cxCheckBoxPrivateTorrent, form->cxTextEditTorrentSaveAs, form->SpeedButtonSaveAs,
             form->cxTextEditName, form->ButtonReset, form->BtnAddFile, form->BtnAddFolder, form->BtnCreate})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    // The magnet box, the tracker button, the service label and Cancel stay usable.
    for (QWidget *w : std::initializer_list<QWidget *>{form->cxCheckBoxMakeMagnet, form->Button1,
                                                       form->cxLabel7, form->BtnCancel})
        EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_NE(CreateTorrentThread(), nullptr);
    // A second Create while one runs starts nothing.
    form->BtnCreateClick();

    // Releasing lets the held call finish. calls staying at 1 shows that the second Create started
    // nothing.
    fake::release = true;
    ASSERT_TRUE(WaitGone(form));
    EXPECT_EQ(fake::calls, 1);
    EXPECT_EQ(CreateTorrentThread(), nullptr);
    EXPECT_EQ(CreateTorrentForm(), nullptr);
    EXPECT_EQ(host.balloons, (QStringList{kWait, kSuccess}));
    ASSERT_EQ(host.added.size(), 1);
    EXPECT_EQ(host.added[0].first, root + QStringLiteral("/out.torrent"));
    // Seeding starts from the single file's parent folder.
    EXPECT_EQ(host.added[0].second, p + QLatin1Char('/'));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/out.magnet.txt")));
}

// The window keeps its size through a creation, so its buttons stay under
// the pointer that pressed Create.
TEST_F(CreateTorrentFormTest, TheWindowKeepsItsSizeWhileCreating)
{
    fake::hold = true;
    Open();
    AddFile(fileA);
    QApplication::processEvents();
    const QSize before = form->size();
    const QPoint create = form->BtnCreate->mapTo(form, QPoint());
    StartCreation();
    // One file message and one piece message are posted here, on top of those the fake's thread
    // sends through its callbacks.
    PostWindowMessage(form, WM_FILEPROGRESS, 1, 1234);
    PostWindowMessage(form, WM_PIECEPROGRESS, 3, 40);
    // The creation's own thread posts progress too: let every message in.
    bwtest::WaitFor([] { return false; }, 500);
    // After the half-second pause, any remaining posted events are handled before the sizes and
    // button position are compared.
    QApplication::processEvents();
    EXPECT_EQ(form->size(), before);
    EXPECT_EQ(form->BtnCreate->mapTo(form, QPoint()), create);
    fake::release = true;
    ASSERT_TRUE(WaitGone(form));
}

TEST_F(CreateTorrentFormTest, CancelDuringCreationAbortsAtTheNextCallback)
{
    fake::hold = true;
    Open();
    form->cxCheckBoxStartSeeding->setChecked(true);
    form->cxCheckBoxMakeMagnet->setChecked(true);
    StartCreation();
    form->BtnCancel->click();
    // Once pressed, Cancel disables itself and raises the abort flag, which the fake reads through
    // its next callback.
    EXPECT_FALSE(form->BtnCancel->isEnabled());
    EXPECT_TRUE(CreateTorrentAbortFlag());
    ASSERT_TRUE(WaitGone(form));
    EXPECT_TRUE(fake::sawAbort);
    // An aborted run shows the failure balloon, queues no seeding and writes no magnet text.
    EXPECT_EQ(host.balloons, (QStringList{kWait, kFailure}));
    EXPECT_TRUE(host.added.isEmpty());
    EXPECT_EQ(CreateTorrentThread(), nullptr);
    EXPECT_EQ(CreateTorrentForm(), nullptr);
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/out.magnet.txt")));
}

TEST_F(CreateTorrentFormTest, ClosingDuringCreationHidesAtOnceAndFreesAtTheEnd)
{
    fake::hold = true;
    Open();
    StartCreation();
    // Closing during a run only hides the window. It stays alive, with its check timer active,
    // until the run ends.
    form->close();
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->BtnCancel->isEnabled());
    EXPECT_TRUE(form->CheckThreadTimer.isActive());
    // Still the one window: opening again shows it.
    EXPECT_EQ(Open(), CreateTorrentForm());
    EXPECT_TRUE(form->isVisible());
    // Calling the timer handler hides the window again, because the close is still pending. The
    // run then ends aborted with the failure balloon, and the window is freed.
    form->CheckThreadTimerTimer();
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(WaitGone(form));
    EXPECT_TRUE(fake::sawAbort);
    EXPECT_EQ(host.balloons, (QStringList{kWait, kFailure}));
    EXPECT_EQ(CreateTorrentForm(), nullptr);
}

TEST_F(CreateTorrentFormTest, ExitStopsARunningCreationAndFreesTheWindow)
{
    fake::hold = true;
    Open();
    form->cxCheckBoxStartSeeding->setChecked(true);
    StartCreation();
    // Returns only after the run has stopped and the window is deleted, so the checks that follow
    // need no wait.
    CloseCreateTorrentForm();
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(fake::sawAbort);
    EXPECT_EQ(CreateTorrentForm(), nullptr);
    EXPECT_EQ(CreateTorrentThread(), nullptr);
    EXPECT_TRUE(host.added.isEmpty());
    // Nothing is left to arrive later.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(host.balloons, QStringList{kWait});
    CloseCreateTorrentForm(); // nothing open: nothing happens
}

TEST_F(CreateTorrentFormTest, SeedingIsQueuedOnlyWhenAskedFromWhereTheDataLies)
{
    MakeFile(p + QStringLiteral("/b.bin"), "b");
    struct Case
    {
        QStringList files, folders;
        bool seed;
        QString folder;
    };
    const std::vector<Case> cases = {
        {{fileA}, {}, true, p + QLatin1Char('/')},
        {{}, {dir1}, true, p + QLatin1Char('/')},
        // Several sources become one folder named like their parent.
        {{fileA, p + QStringLiteral("/b.bin")}, {}, true, root + QLatin1Char('/')},
        {{fileA}, {}, false, {}},
    };
    // Each case opens a new window, because the previous one deletes itself after its creation.
    for (const Case &c : cases) {
        host.added.clear();
        Open();
        for (const QString &f : c.files)
            AddFile(f);
        for (const QString &d : c.folders)
            AddFolder(d);
        form->cxCheckBoxStartSeeding->setChecked(c.seed);
        form->cxTextEditTorrentSaveAs->setText(root + QStringLiteral("/s.torrent"));
        form->BtnCreate->click();
        ASSERT_TRUE(WaitGone(form));
        if (c.seed) {
            ASSERT_EQ(host.added.size(), 1);
            EXPECT_EQ(host.added[0].first, root + QStringLiteral("/s.torrent"));
            EXPECT_EQ(host.added[0].second, c.folder);
        } else {
            EXPECT_TRUE(host.added.isEmpty());
        }
    }
}

// With CreateNewTorrent null, the creation thread logs an engine-missing error, and the run ends
// like an aborted one: a failure balloon and no seeding.
TEST_F(CreateTorrentFormTest, AnEngineThatIsMissingIsLoggedAndReportedAsFailure)
{
    table.CreateNewTorrent = nullptr;
    Open();
    form->cxCheckBoxStartSeeding->setChecked(true);
    AddFile(fileA);
    form->cxTextEditTorrentSaveAs->setText(root + QStringLiteral("/out.torrent"));
    form->BtnCreate->click();
    ASSERT_TRUE(WaitGone(form));
    EXPECT_EQ(host.balloons, (QStringList{kWait, kFailure}));
    EXPECT_TRUE(host.added.isEmpty());
    // The error is read back from the program's error log file.
    QFile log(ErrorLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(
        "[TCreateTorrentThread] EEngineMissing: The torrent engine library is not loaded"));
}

// A piece message sets the bar's value and maximum from its two arguments and writes both to the
// status panels. A file message changes only the panels, so the bar keeps 3 of 40.
TEST_F(CreateTorrentFormTest, ProgressMessagesFillTheStatusBar)
{
    Open();
    PostWindowMessage(form, WM_PIECEPROGRESS, 3, 40);
    ASSERT_TRUE(bwtest::WaitFor([&] { return form->cxProgressBar1->value() == 3; }));
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Piece: 3"));
    EXPECT_EQ(form->StatusPanel1->text(), QStringLiteral("# Pieces: 40"));
    EXPECT_EQ(form->cxProgressBar1->maximum(), 40);

    PostWindowMessage(form, WM_FILEPROGRESS, 2, 1234);
    ASSERT_TRUE(bwtest::WaitFor([&] { return form->StatusPanel0->text() == QStringLiteral("File: 2"); }));
    EXPECT_EQ(form->StatusPanel1->text(), QStringLiteral("Size: 1234 KB"));
    EXPECT_EQ(form->cxProgressBar1->value(), 3);
    EXPECT_EQ(form->cxProgressBar1->maximum(), 40);
}

} // namespace
