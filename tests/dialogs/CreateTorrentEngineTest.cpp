// The create-torrent window over the real engine: real files in, a real
// .torrent out, read back by libtorrent itself and seeded from where the
// window says its data lies; cancel and failures leave nothing behind.
#include "CreateTorrentFixture.h"
#include "Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/version.hpp>

#include <atomic>
#include <memory>

namespace lt = libtorrent;

namespace {

// Holds the real engine at its first piece report until the test lets it go,
// so a test can act while a creation surely runs; then the window's own
// callback answers again, so an abort set meanwhile is seen by the engine.
namespace gate {
TCreateTorrentCallback windowPiece = nullptr;
std::atomic<bool> reached{false}, released{false}, held{false};

void Piece(int32_t a, int32_t b, int32_t *abort)
{
    windowPiece(a, b, abort);
    if (*abort || held.exchange(true)) return;
    reached = true;
    QDeadlineTimer limit(120000); // never hang a broken test forever
    while (!released && !limit.hasExpired())
        QThread::msleep(5);
    windowPiece(a, b, abort);
}

int32_t Create(TCreateTorrentCallback piece, TCreateTorrentCallback file, const char *s, int32_t sl,
               const char *t, int32_t tl, const char *u, int32_t ul, const char *d, int32_t dl, const char *c,
               int32_t cl, const char *p, int32_t pl, const char *n, int32_t nl, int32_t pieceKB,
               int32_t priv, const char *creator)
{
    windowPiece = piece;
    return ::CreateNewTorrent(&Piece, file, s, sl, t, tl, u, ul, d, dl, c, cl, p, pl, n, nl, pieceKB, priv,
                              creator);
}
} // namespace gate

// Records the progress messages the window receives.
class TProgressRecorder : public QObject
{
public:
    struct Message
    {
        int msg;
        int32_t a, b;
    };
    QList<Message> messages;

    int Count(int msg) const
    {
        return int(
            std::count_if(messages.begin(), messages.end(), [&](const Message &m) { return m.msg == msg; }));
    }
    const Message *LastOf(int msg) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->msg == msg) return &*it;
        return nullptr;
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Type(WM_PIECEPROGRESS) || e->type() == QEvent::Type(WM_FILEPROGRESS)) {
            auto *m = static_cast<WindowMessageEvent *>(e);
            messages.append({int(e->type()), int32_t(uint32_t(m->WParam())), int32_t(uint32_t(m->LParam()))});
        }
        return false;
    }
};

std::string Hex(const lt::sha1_hash &h)
{
    return QByteArray(h.data(), int(h.size())).toHex().toStdString();
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A libtorrent session on loopback with nothing that looks for peers.
lt::session_params LoopbackSessionParams()
{
    lt::settings_pack pack;
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    return lt::session_params(pack);
}

// Adds the torrent running, with its data in saveFolder; an invalid handle
// (and a test failure) when libtorrent refuses it.
lt::torrent_handle AddToSeed(lt::session &session, std::shared_ptr<lt::torrent_info> ti,
                             const QString &saveFolder)
{
    lt::add_torrent_params atp;
    atp.ti = std::move(ti);
    atp.save_path = saveFolder.toStdString();
    atp.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    lt::error_code ec;
    lt::torrent_handle h = session.add_torrent(atp, ec);
    EXPECT_FALSE(ec) << ec.message();
    return h;
}

bool SeedsSoon(const lt::torrent_handle &h)
{
    const bool seeding = bwtest::WaitFor([&] { return h.status().is_seeding; }, 60000);
    EXPECT_TRUE(seeding) << "state " << int(h.status().state) << " progress " << h.status().progress;
    return seeding;
}

class CreateTorrentEngineTest : public CreateTorrentTest
{
protected:
    void SetUp() override
    {
        CreateTorrentTest::SetUp();
        ASSERT_TRUE(RealEngineLinked());
        src = root + QStringLiteral("/src");
        out = root + QStringLiteral("/out");
        QDir().mkpath(src);
        QDir().mkpath(out);
    }

    void UseGate()
    {
        gate::reached = gate::released = gate::held = false;
        table = EngineApi();
        table.CreateNewTorrent = &gate::Create;
        SetEngineApi(&table);
    }

    // Opens the window with sources, the torrent path and the options; the
    // progress recorder watches it.
    void Prepare(const QStringList &files, const QStringList &folders, const QString &torrent)
    {
        Open();
        form->installEventFilter(&recorder);
        for (const QString &f : files)
            AddFile(f);
        for (const QString &d : folders)
            AddFolder(d);
        ASSERT_EQ(form->SourceList().size(), files.size() + folders.size());
        form->cxTextEditTorrentSaveAs->setText(torrent);
    }

    void CreateAndWait()
    {
        form->BtnCreate->click();
        ASSERT_TRUE(WaitGone(form, 120000));
    }

    QString src, out;
    TLibTorrentFlatApi table{};
    TProgressRecorder recorder;
};

const char kFailure[] = "Create New Torrent|Failure! File in use or aborted by user.";
const char kSuccess[] = "Create New Torrent|Torrent file was created successfully...";

TEST_F(CreateTorrentEngineTest, FilesAndFoldersBecomeTorrentsThatSeedFromWhereTheyLie)
{
    const QString one =
        MakeFile(src + QString::fromUtf8("/single/clip \xc3\xbc.bin"), Pattern(3 * 1024 * 1024 + 17, 1));
    MakeFile(src + QStringLiteral("/tree/album/a.bin"), Pattern(200000, 2));
    MakeFile(src + QStringLiteral("/tree/album/deeper/b.bin"), Pattern(70000, 3));
    MakeFile(src + QStringLiteral("/tree/album/.hidden"), Pattern(5, 4));
    const QString m1 = MakeFile(src + QStringLiteral("/multi/x.bin"), Pattern(40000, 5));
    const QString m2 = MakeFile(src + QStringLiteral("/multi/y/z.bin"), Pattern(90000, 6));

    struct Case
    {
        QString label;
        QStringList files, folders;
        int pieceIndex;
        std::string name;
        int numFiles;
        std::int64_t size;
        QString seedFolder;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("file"),
         {one},
         {},
         1,
         "clip \xc3\xbc.bin",
         1,
         3 * 1024 * 1024 + 17,
         src + QStringLiteral("/single/")},
        {QStringLiteral("folder"),
         {},
         {src + QStringLiteral("/tree/album")},
         0,
         "album",
         3,
         270005,
         src + QStringLiteral("/tree/")},
        {QStringLiteral("multi"),
         {m1},
         {src + QStringLiteral("/multi/y")},
         2,
         "multi",
         2,
         130000,
         src + QLatin1Char('/')},
    };

    lt::session session{LoopbackSessionParams()};

    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        host.added.clear();
        host.balloons.clear();
        recorder.messages.clear();
        const QString torrent = out + QLatin1Char('/') + c.label + QStringLiteral(".torrent");
        Prepare(c.files, c.folders, torrent);
        form->cxMemoTrackers->setPlainText(
            QStringLiteral("http://127.0.0.1:9/announce\nudp://127.0.0.1:9/announce\n"));
        form->cxMemoUrlSeeds->setPlainText(QStringLiteral("http://127.0.0.1:9/seed/"));
        form->cxMemoComments->setPlainText(QStringLiteral("made here \"%s\"\n"));
        form->cxComboBoxPieceSize->setCurrentIndex(c.pieceIndex);
        form->cxCheckBoxStartSeeding->setChecked(true);
        form->cxCheckBoxMakeMagnet->setChecked(true);
        CreateAndWait();
        EXPECT_EQ(host.balloons.value(1), QString::fromLatin1(kSuccess));

        // libtorrent reads the file back as what was asked for.
        lt::error_code ec;
        auto ti = std::make_shared<lt::torrent_info>(torrent.toStdString(), ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(ti->name(), c.name);
        EXPECT_EQ(ti->num_files(), c.numFiles);
        EXPECT_EQ(ti->total_size(), c.size);
        if (c.pieceIndex > 0) {
            EXPECT_EQ(ti->piece_length(), (16 << (c.pieceIndex - 1)) * 1024);
        }
        EXPECT_EQ(ti->comment(), "made here \"%s\"");
        // Names the libtorrent the program runs with.
        EXPECT_EQ(QString::fromStdString(ti->creator()).section(QLatin1Char(' '), 1),
                  QStringLiteral("libtorrent/") + QString::fromLatin1(lt::version()));
        ASSERT_EQ(ti->trackers().size(), 2u);
        EXPECT_EQ(ti->trackers()[0].url, "http://127.0.0.1:9/announce");
        EXPECT_EQ(ti->trackers()[1].url, "udp://127.0.0.1:9/announce");
        EXPECT_FALSE(ti->priv());

        // Progress came back: one report per file, the last piece report is the whole.
        EXPECT_EQ(recorder.Count(WM_FILEPROGRESS), c.numFiles);
        const TProgressRecorder::Message *last = recorder.LastOf(WM_PIECEPROGRESS);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->a, ti->num_pieces());
        EXPECT_EQ(last->b, ti->num_pieces());

        // The magnet text file beside it holds the link of this very torrent.
        const QByteArray magnet = ReadAll(out + QLatin1Char('/') + c.label + QStringLiteral(".magnet.txt"));
        ASSERT_TRUE(magnet.endsWith("\r\n"));
        const QByteArray link = magnet.chopped(2);
        EXPECT_FALSE(link.contains('\n'));
        EXPECT_EQ(link.toStdString(), lt::make_magnet_uri(*ti));
        lt::add_torrent_params fromLink = lt::parse_magnet_uri(link.toStdString(), ec);
        ASSERT_FALSE(ec);
        EXPECT_EQ(Hex(fromLink.info_hashes.v1), Hex(ti->info_hashes().v1));

        // Handed to the intake, and libtorrent finds every byte where the window says.
        ASSERT_EQ(host.added.size(), 1);
        EXPECT_EQ(host.added[0].first, torrent);
        EXPECT_EQ(host.added[0].second, c.seedFolder);
        lt::torrent_handle h = AddToSeed(session, ti, host.added[0].second);
        ASSERT_TRUE(h.is_valid());
        SeedsSoon(h);
        session.remove_torrent(h);
    }
}

// The "..." dialog fills in the name; several items seeded where they lie must
// still be found there, whole, by the engine that adds the new torrent.
TEST_F(CreateTorrentEngineTest, SeveralSourcesWithANameSeedWholeFromWhereTheyLie)
{
    const QString m1 = MakeFile(src + QStringLiteral("/pair/x.bin"), Pattern(300000, 7));
    const QString folder = src + QStringLiteral("/pair/y");
    MakeFile(folder + QStringLiteral("/z.bin"), Pattern(90000, 8));
    const QString torrent = out + QStringLiteral("/my pair.torrent");
    Prepare({m1}, {folder}, QString());
    prompts->saves.push_back(torrent);
    form->SpeedButtonSaveAsClick();
    ASSERT_EQ(form->cxTextEditName->text(), QStringLiteral("my pair"));
    form->cxCheckBoxStartSeeding->setChecked(true);
    CreateAndWait();

    lt::error_code ec;
    auto ti = std::make_shared<lt::torrent_info>(torrent.toStdString(), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(ti->name(), "pair"); // the folder the items lie in
    ASSERT_EQ(host.added.size(), 1);
    EXPECT_EQ(host.added[0].second, src + QLatin1Char('/'));

    lt::session session{LoopbackSessionParams()};
    lt::torrent_handle h = AddToSeed(session, ti, host.added[0].second);
    ASSERT_TRUE(h.is_valid());
    // Every piece is found on the first check: seeding, with nothing missing.
    SeedsSoon(h);
    const lt::torrent_status st = h.status();
    EXPECT_FALSE(st.errc) << st.errc.message();
    EXPECT_EQ(st.num_pieces, ti->num_pieces());
    EXPECT_FLOAT_EQ(st.progress, 1.0f);
}

TEST_F(CreateTorrentEngineTest, WithoutTheBoxesOnlyTheTorrentIsWritten)
{
    const QString file = MakeFile(src + QStringLiteral("/plain.bin"), Pattern(50000, 7));
    const QString torrent = out + QStringLiteral("/plain.torrent");
    Prepare({file}, {}, torrent);
    form->cxCheckBoxPrivateTorrent->setChecked(true);
    CreateAndWait();
    EXPECT_EQ(FilesBelow(out), QStringList{torrent});
    EXPECT_TRUE(host.added.isEmpty());
    lt::error_code ec;
    lt::torrent_info ti(torrent.toStdString(), ec);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(ti.priv());
}

TEST_F(CreateTorrentEngineTest, TheMagnetBoxIsReadWhenTheCreationEnds)
{
    UseGate();
    const QString file = MakeFile(src + QStringLiteral("/late.bin"), Pattern(300000, 8));
    Prepare({file}, {}, out + QStringLiteral("/late.torrent"));
    form->BtnCreate->click();
    ASSERT_TRUE(bwtest::WaitFor([] { return gate::reached.load(); }, 60000));
    form->cxCheckBoxMakeMagnet->setChecked(true);
    gate::released = true;
    ASSERT_TRUE(WaitGone(form, 120000));
    const QByteArray magnet = ReadAll(out + QStringLiteral("/late.magnet.txt"));
    EXPECT_TRUE(magnet.startsWith("magnet:?xt=urn:btih:")) << magnet.toStdString();
}

TEST_F(CreateTorrentEngineTest, CancelLeavesNothingBehind)
{
    UseGate();
    const QString file = MakeFile(src + QStringLiteral("/big.bin"), Pattern(2 * 1024 * 1024, 9));
    Prepare({file}, {}, out + QStringLiteral("/cancelled.torrent"));
    form->cxCheckBoxStartSeeding->setChecked(true);
    form->cxCheckBoxMakeMagnet->setChecked(true);
    form->BtnCreate->click();
    ASSERT_TRUE(bwtest::WaitFor([] { return gate::reached.load(); }, 60000));
    // The window's progress arrives while the engine works.
    EXPECT_TRUE(bwtest::WaitFor([&] { return recorder.Count(WM_PIECEPROGRESS) > 0; }));
    form->BtnCancel->click();
    gate::released = true;
    ASSERT_TRUE(WaitGone(form, 120000));
    EXPECT_EQ(host.balloons.value(1), QString::fromLatin1(kFailure));
    EXPECT_TRUE(host.added.isEmpty());
    EXPECT_EQ(FilesBelow(out), QStringList());
}

TEST_F(CreateTorrentEngineTest, FailuresAreReportedAndLeaveNothingBehind)
{
    const QString blocker = MakeFile(out + QStringLiteral("/not-a-folder"), "x");
    const QString existing = MakeFile(out + QStringLiteral("/existing.torrent"), "old content");
    struct Case
    {
        QString label;
        QString torrent;
        bool deleteSource;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("source gone"), out + QStringLiteral("/gone.torrent"), true},
        {QStringLiteral("output below a file"), blocker + QStringLiteral("/x.torrent"), false},
        {QStringLiteral("existing output kept"), existing, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        host.balloons.clear();
        const QString file = MakeFile(src + QStringLiteral("/data.bin"), Pattern(40000, 10));
        Prepare({file}, {}, c.torrent);
        form->cxCheckBoxStartSeeding->setChecked(true);
        form->cxCheckBoxMakeMagnet->setChecked(true);
        if (c.deleteSource) {
            ASSERT_TRUE(QFile::remove(file));
        }
        CreateAndWait();
        EXPECT_EQ(host.balloons,
                  (QStringList{QStringLiteral("Create New Torrent|Please wait while processing files..."),
                               QString::fromLatin1(kFailure)}));
        EXPECT_TRUE(host.added.isEmpty());
        EXPECT_EQ(FilesBelow(out), (QStringList{existing, blocker}));
        EXPECT_EQ(ReadAll(existing), QByteArray("old content"));
        EXPECT_EQ(ReadAll(blocker), QByteArray("x"));
    }
}

} // namespace
